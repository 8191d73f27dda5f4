@echo off
rem The weekly run, for Task Scheduler: korven -d, then teblon, with all
rem that they print appended to weekly.log in the nodelist directory.
rem korven is tried again while it fails, as for a nodediff that arrives
rem late; a failed run of korven keeps only whole steps, so a try costs nothing.
rem A run that put its new list in place and could not delete what it used
rem up is done: teblon checks the new list, and the next run deletes the
rem rest first and says so.
rem
rem   weekly.bat ["nodelist directory" [tries [seconds between tries
rem              [list base name [nodediff base name]]]]]
rem
rem Without a directory TAVO names it; 12 tries an hour apart unless given;
rem the base names, such as fsxnet and fsxdiff, else TAVO_LIST and TAVO_DIFF
rem or FidoNet's. The exit status is korven's last one, or teblon's (255: a
rem damaged list); 1 with a line on the console for a folder that is missing.
setlocal
if not "%~1"=="" set "TAVO=%~1"
if "%TAVO%"=="" (
    echo weekly.bat: no nodelist directory: name it, or set TAVO 1>&2
    exit /b 1
)
rem A folder that is gone, or on a drive that is offline, gets no log.
if not exist "%TAVO%\" (
    echo weekly.bat: the nodelist directory %TAVO% is missing or offline 1>&2
    exit /b 1
)
set "TRIES=12"
if not "%~2"=="" set "TRIES=%~2"
set "PAUSE=3600"
if not "%~3"=="" set "PAUSE=%~3"
if not "%~4"=="" set "TAVO_LIST=%~4"
if not "%~5"=="" set "TAVO_DIFF=%~5"
set "LOG=%TAVO%\weekly.log"
set TRY=0
:try
set /a TRY+=1
>>"%LOG%" echo ==== %DATE% %TIME% korven %TAVO_LIST%, try %TRY% of %TRIES%
"%~dp0korven.exe" -d >>"%LOG%" 2>&1
if not errorlevel 1 goto check
rem A committed record: the new list is in place, only deletions are left.
rem Its state line reads "commit", after the line that says the record's
rem form (an older korven's has none); no other line of a record is that.
set "COMMITTED="
if exist "%TAVO%\.korven.rec" for /f "usebackq delims=" %%L in ("%TAVO%\.korven.rec") do if "%%L"=="commit" set "COMMITTED=1"
if defined COMMITTED goto check
if %TRY% geq %TRIES% exit /b 1
rem ping waits a second between its echoes, in a task as in a console.
set /a PINGS=PAUSE+1
ping -n %PINGS% 127.0.0.1 >nul
goto try
:check
>>"%LOG%" echo ==== %DATE% %TIME% teblon %TAVO_LIST%
"%~dp0teblon.exe" >>"%LOG%" 2>&1
exit /b %ERRORLEVEL%
