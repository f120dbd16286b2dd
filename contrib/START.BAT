@ECHO OFF
REM START.BAT: korval's start-up loop for DOS and Windows.  Run it in the
REM board's folder, where KORVAL.INI lives: it shows the menu, runs the
REM chosen item through KV.BAT and shows the menu again, until korval
REM fails.  KV.BAT is removed before each round, so that a round in which
REM korval writes none (a first run) runs nothing.
:MENU
REM KV.BAT\NUL is there when KV.BAT is a folder, which DEL would empty.
IF NOT EXIST KV.BAT\NUL IF EXIST KV.BAT DEL KV.BAT
IF NOT EXIST KV.BAT\NUL IF EXIST KV.BAT GOTO STALE
KORVAL
IF ERRORLEVEL 3 GOTO FAILED
IF ERRORLEVEL 2 GOTO BADINI
IF ERRORLEVEL 1 GOTO NOBATCH
IF EXIST KV.BAT CALL KV.BAT
GOTO MENU
:STALE
ECHO START.BAT: cannot remove the KV.BAT left from before; stopping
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
