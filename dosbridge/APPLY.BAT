@ECHO OFF
REM APPLY.BAT NODE DROPFILE: the membership-application door for one node,
REM run by the BBS with the node's number and the drop file it wrote. The
REM programs are in C:\APPLY, the forms collect in C:\APPLY\APPLYS.TXT and
REM each node's records go to C:\APPLY\NODEn.
IF "%2"=="" GOTO USAGE
C:\APPLY\APPLYBRG.EXE %2 C:\APPLY\NODE%1 %1
IF NOT ERRORLEVEL 1 GOTO DOOR
ECHO APPLY.BAT: no door for node %1: APPLYBRG refused (see above)
GOTO END
:USAGE
ECHO Usage: APPLY NODE DROPFILE
C:\APPLY\APPLYBRG.EXE
GOTO END
:DOOR
SET SYSTEM=C:\APPLY\NODE%1
SET APPLY_REMOTE=fossil
C:
CD \APPLY
C:\APPLY\APPLYDOR.EXE %1
:END
