@echo off
rem The weekly run, for Task Scheduler: korven -d, then teblon, with all
rem that they print appended to weekly.log in the nodelist directory.
rem korven is tried again while it fails, as for a nodediff that arrives
rem late; a failed run of korven keeps only whole steps, so a try costs nothing.
rem
rem   weekly.bat ["nodelist directory" [tries [seconds between tries]]]
rem
rem Without a directory TAVO names it; 12 tries an hour apart unless given.
rem The exit status is korven's last one, or teblon's (255: a damaged list).
setlocal
if not "%~1"=="" set "TAVO=%~1"
if "%TAVO%"=="" (
    echo weekly.bat: no nodelist directory: name it, or set TAVO 1>&2
    exit /b 1
)
set "TRIES=12"
if not "%~2"=="" set "TRIES=%~2"
set "PAUSE=3600"
if not "%~3"=="" set "PAUSE=%~3"
set "LOG=%TAVO%\weekly.log"
set TRY=0
:try
set /a TRY+=1
>>"%LOG%" echo ==== %DATE% %TIME% korven, try %TRY% of %TRIES%
"%~dp0korven.exe" -d >>"%LOG%" 2>&1
if not errorlevel 1 goto check
if %TRY% geq %TRIES% exit /b 1
rem ping waits a second between its echoes, in a task as in a console.
set /a PINGS=PAUSE+1
ping -n %PINGS% 127.0.0.1 >nul
goto try
:check
>>"%LOG%" echo ==== %DATE% %TIME% teblon
"%~dp0teblon.exe" >>"%LOG%" 2>&1
exit /b %ERRORLEVEL%
