@echo off
rem The Start menu's sync shortcut runs this: it syncs the data folder beside it with the office
rem database and salesman code of routesales.ini ([Office] Database, Salesman) and keeps the
rem window open, so that the salesman reads the outcome. Plain ASCII: cmd reads it in the OEM
rem code page. scripts/windows-package installs it with CR LF line ends.
rem The tool writes UTF-8: code page 65001 shows its Bulgarian lines as they are.
chcp 65001 >nul
"%~dp0routesales-data.exe" sync "%~dp0data"
echo.
pause
