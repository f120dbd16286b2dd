@ECHO OFF
REM START.BAT: korval's start-up loop for DOS and Windows.  Run it in the
REM board's folder, where KORVAL.INI lives: it shows the menu, runs the
REM chosen item through KV.BAT and shows the menu again, until korval
REM fails.  KV.BAT is removed before each round, so that a round in which
REM korval writes none (a first run) runs nothing.  On Windows a command
REM that fails is named with its item and exit status, and the menu comes
REM back after 5 seconds, or at once on a key.
IF "%OS%"=="Windows_NT" SETLOCAL
IF "%OS%"=="Windows_NT" CALL :NTSETUP
:MENU
REM KV.BAT\NUL is there when KV.BAT is a folder, which DEL would empty.
IF NOT EXIST KV.BAT\NUL IF EXIST KV.BAT DEL KV.BAT
IF NOT EXIST KV.BAT\NUL IF EXIST KV.BAT GOTO STALE
KORVAL
IF ERRORLEVEL 3 GOTO FAILED
IF ERRORLEVEL 2 GOTO BADINI
IF ERRORLEVEL 1 GOTO NOBATCH
IF NOT EXIST KV.BAT GOTO MENU
IF "%OS%"=="Windows_NT" GOTO NTCALL
CALL KV.BAT
GOTO MENU
:NTCALL
REM The command, and KORVAL.INI as korval ended with it, for naming the
REM item of a command that fails.
SET "KV_COMMAND="
FOR /F "usebackq skip=2 delims=" %%L IN ("KV.BAT") DO SET "KV_COMMAND=%%L"
IF DEFINED KV_SCRATCH DEL "%KV_SCRATCH%\KORVAL.INI" 2>NUL
IF DEFINED KV_SCRATCH COPY /Y KORVAL.INI "%KV_SCRATCH%\KORVAL.INI" >NUL 2>NUL
CALL KV.BAT
IF NOT "%ERRORLEVEL%"=="0" CALL :NAMEFAIL %ERRORLEVEL%
GOTO MENU
:STALE
ECHO START.BAT: cannot remove the KV.BAT left from before; stopping
REM DOS keeps the last exit code; Windows ends with 1.
IF "%OS%"=="Windows_NT" CALL :CLEANUP & EXIT /B 1
GOTO END
:FAILED
ECHO START.BAT: korval failed (exit code 3 or above); stopping
GOTO END
:BADINI
ECHO START.BAT: KORVAL.INI cannot be used or saved (exit code 2); stopping
GOTO END
:NOBATCH
ECHO START.BAT: korval could not write KV.BAT (exit code 1); stopping
:END
IF "%OS%"=="Windows_NT" CALL :CLEANUP & EXIT /B %ERRORLEVEL%
GOTO DONE

REM Windows only from here.  The scratch folder where korval is run on the
REM copy of KORVAL.INI; the korval that KORVAL above runs; the wait.
:NTSETUP
SET "KV_SCRATCH=%TEMP%\KORVAL-%RANDOM%"
MD "%KV_SCRATCH%" 2>NUL
IF NOT EXIST "%KV_SCRATCH%\" SET "KV_SCRATCH="
SET "KV_KORVAL="
FOR %%K IN (KORVAL.EXE) DO SET "KV_KORVAL=%%~$PATH:K"
IF EXIST KORVAL.EXE SET "KV_KORVAL=%CD%\KORVAL.EXE"
REM KORVAL_LOOP_WAIT, the seconds of the wait, is there for the tests.
SET KV_WAIT=5
IF DEFINED KORVAL_LOOP_WAIT SET KV_WAIT=%KORVAL_LOOP_WAIT%
SET /A KV_PINGS=KV_WAIT+1
GOTO :EOF

:CLEANUP
IF DEFINED KV_SCRATCH RD /S /Q "%KV_SCRATCH%" 2>NUL
GOTO :EOF

REM Names the failed command with its items, those whose command korval
REM writes when that digit is typed, and its exit status (%1), then waits.
REM TIMEOUT (which a key ends) is not everywhere; PING waits as long.
:NAMEFAIL
SET "KV_STATUS=%1"
SET "KV_ITEMS="
IF NOT DEFINED KV_KORVAL GOTO NAMED
IF NOT EXIST "%KV_SCRATCH%\KORVAL.INI" GOTO NAMED
REM korval runs only in the scratch folder, never on the board's own files.
PUSHD "%KV_SCRATCH%"
IF /I "%CD%"=="%KV_SCRATCH%" FOR %%D IN (1 2 3 4 5 6 7 8 9) DO CALL :PROBE %%D
POPD
:NAMED
SET "KV_WHO=the chosen item"
IF DEFINED KV_ITEMS SET "KV_WHO=item %KV_ITEMS%"
SETLOCAL ENABLEDELAYEDEXPANSION
ECHO START.BAT: !KV_WHO! (!KV_COMMAND!) ended with exit status %KV_STATUS%
ENDLOCAL
TIMEOUT /T %KV_WAIT% >NUL 2>NUL || PING -n %KV_PINGS% 127.0.0.1 >NUL
GOTO :EOF

REM Adds %1 to KV_ITEMS when korval, typed that digit, writes the command.
REM The values are compared once expanded, so no character in them counts.
:PROBE
DEL KV.BAT 2>NUL
ECHO %1| "%KV_KORVAL%" >NUL 2>NUL
SET "KV_PROBED="
IF EXIST KV.BAT FOR /F "usebackq skip=2 delims=" %%L IN ("KV.BAT") DO SET "KV_PROBED=%%L"
SETLOCAL ENABLEDELAYEDEXPANSION
SET KV_SAME=
IF DEFINED KV_PROBED IF "!KV_PROBED!"=="!KV_COMMAND!" SET KV_SAME=1
ENDLOCAL & SET KV_SAME=%KV_SAME%
IF NOT DEFINED KV_SAME GOTO :EOF
IF DEFINED KV_ITEMS SET "KV_ITEMS=%KV_ITEMS% or %1"
IF NOT DEFINED KV_ITEMS SET "KV_ITEMS=%1"
GOTO :EOF
:DONE
