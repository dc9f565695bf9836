; The routesales installer for Windows, built by scripts/windows-package with makensis:
;   makensis -DVERSION=0.1.0 -DSTAGE=<program folder> -DDEMO=<demo data> -DOUTFILE=<setup.exe>
; STAGE holds the program, its DLLs and plugins, and files.nsh with their names.
;
; The program keeps its data, backups and settings beside itself (sync.cmd finds them there),
; so it goes where the user may write without asking an administrator: his own Programs folder.

; A 64-bit installer for a 64-bit program; it runs where no 32-bit Windows layer is installed.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh

!define APP "routesales"
!define TITLE "Разносна търговия"
; The sync with the office database; sync.cmd keeps its window open.
!define SYNC_TITLE "Синхронизация"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"

Name "${TITLE} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\routesales.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Bulgarian"

!include "${STAGE}/files.nsh"

Section "routesales"
    SetOutPath "$INSTDIR"
    !insertmacro InstallProgramFiles
    ; A data folder that is there already is the salesman's own: it stays as it is.
    IfFileExists "$INSTDIR\data\*.*" data_done
    SetOutPath "$INSTDIR\data"
    File "${DEMO}/*.xml"
  data_done:
    SetOutPath "$INSTDIR"
    CreateShortCut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\routesales.exe"
    CreateShortCut "$SMPROGRAMS\${SYNC_TITLE}.lnk" "$INSTDIR\sync.cmd" "" "$INSTDIR\routesales.exe" 0
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes only what the installer put there, by name: data\, backups\ and routesales.ini
; stay, and so does the folder while they are in it.
Section "Uninstall"
    !insertmacro RemoveProgramFiles
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\${TITLE}.lnk"
    Delete "$SMPROGRAMS\${SYNC_TITLE}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    RMDir "$INSTDIR"
SectionEnd
