; The Windows installer: a per-user install without administrator rights into
; %LOCALAPPDATA%\Programs\Pelorin, a Start-menu entry, and an uninstaller that removes the program
; and leaves the user's data (settings, history, word book, term base, and whatever the user put
; into the models folder). /S installs silently. scripts/package --windows defines VERSION,
; SOURCE (the portable folder), OUTPUT and FILES (the uninstaller's list of installed files).

Unicode true
!include "MUI2.nsh"

Name "青笺 Pelorin ${VERSION}"
OutFile "${OUTPUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Pelorin"
InstallDirRegKey HKCU "Software\Pelorin\Installer" "InstallDir"
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelorin"
!define MUI_ICON "${SOURCE}\..\pelorin.ico"
!define MUI_UNICON "${SOURCE}\..\pelorin.ico"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "Pelorin"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\青笺 Pelorin.lnk" "$INSTDIR\pelorin.exe" "" "$INSTDIR\pelorin.exe" 0
  WriteRegStr HKCU "Software\Pelorin\Installer" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "青笺 Pelorin"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Pelorin developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pelorin.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there: a folder that still holds something of the user's (a model
; copied into models\, an imported dictionary) stays with it.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\青笺 Pelorin.lnk"
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Pelorin\Installer"
SectionEnd
