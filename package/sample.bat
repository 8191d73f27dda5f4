@echo off
rem Runs the sample: copies the invented network's nodelist.067 and
rem nodediff.074 into a scratch folder, turns them into next week's
rem nodelist.074 with korven and checks it with teblon. The scratch folder
rem is removed at the end; the exit status is korven's, or teblon's.
setlocal
set "SUITE=%~dp0"
set "TAVO=%TEMP%\nodelist-sample-%RANDOM%"
mkdir "%TAVO%"
copy /y "%SUITE%sample\nodelist.067" "%TAVO%" >nul
copy /y "%SUITE%sample\nodediff.074" "%TAVO%" >nul
if not exist "%TAVO%\nodediff.074" (
    echo sample.bat: the sample could not be copied to %TAVO% 1>&2
    exit /b 1
)
echo nodelist directory (removed afterwards): %TAVO%
dir /b "%TAVO%"
"%SUITE%korven.exe"
if errorlevel 1 goto end
"%SUITE%teblon.exe"
:end
set STATUS=%ERRORLEVEL%
dir /b "%TAVO%"
rmdir /s /q "%TAVO%"
exit /b %STATUS%
