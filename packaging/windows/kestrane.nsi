; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer: a per-user installation that needs no administrator rights, into
; %LOCALAPPDATA%\Programs\Kestrane, with a Start-menu entry and an uninstaller that removes
; what it installed (and the event log the program keeps beside itself or in
; %LOCALAPPDATA%\Kestrane) but leaves the user's settings in %APPDATA%\Kestrane alone.
; A 64-bit installer for the 64-bit program: on 32-bit Windows it does not start.
;
;   makensis -DVERSION=1.0.1 -DFILES=<folder with files.nsh and unfiles.nsh> -DICON=<.ico>
;            -DOUTFILE=<setup.exe> kestrane.nsi
;
; files.nsh puts every file of the zip's folder in place, unfiles.nsh deletes exactly those
; (both written by scripts/windows package), so a folder chosen by the user keeps whatever
; else is in it.
; Silent install: setup.exe /S [/D=folder]; silent removal: uninstall.exe /S.

; The installer's name ends in "setup.exe", as downloads of Windows programs do; makensis
; warns that Windows applies its compatibility shims to such names. The manifest asks for
; no elevation (RequestExecutionLevel user), so the name brings no administrator prompt.
!pragma warning disable 9000

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define APP "Kestrane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define APP_KEY "Software\Morvane\${APP}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${APP_KEY}" "InstallDir"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "CompanyName" "Morvane"
VIAddVersionKey "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Kestrane"
  SetShellVarContext current
  !include "${FILES}\files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\kestrane.exe" "" "$INSTDIR\kestrane.exe" 0 \
    SW_SHOWNORMAL "" "Control the Kestrane RF signal generator"
  WriteRegStr HKCU "${APP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Morvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${APP}.lnk"
  !include "${FILES}\unfiles.nsh"
  ; The event log: beside the program, or where the program writes it when it may not
  ; write there. The settings in %APPDATA%\Kestrane stay.
  Delete "$INSTDIR\Tavrel.log"
  Delete "$LOCALAPPDATA\${APP}\Tavrel.log"
  RMDir "$LOCALAPPDATA\${APP}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegKey /ifempty HKCU "Software\Morvane"
SectionEnd
