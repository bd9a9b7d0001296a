; Installer for the Windows service: copies the program and the example
; settings, then registers the service with the program's own /INSTALL, so
; the registration is the one an operator gets by hand. The service is not
; started: the settings come first (LEIA-ME.txt).
; A 64-bit installer for a 64-bit program (and for Wine prefixes without 32-bit support).
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma

Name "DOWNLOAD_TAVO8_SV ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\tavo-updater"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetOutPath "$INSTDIR"
  File "${STAGE}\tavo-updater.exe"
  File "${STAGE}\LEIA-ME.txt"
  SetOutPath "$INSTDIR\examples"
  File "${STAGE}\examples\DOWNLOAD_TAVO8_SV.ini"
  File "${STAGE}\examples\downloadftp.ini"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ExecWait '"$INSTDIR\tavo-updater.exe" /INSTALL /SILENT' $0
  StrCmp $0 "0" +2
    MessageBox MB_ICONEXCLAMATION "The service could not be registered (exit code $0). Run $\"$INSTDIR\tavo-updater.exe$\" /INSTALL as an administrator."
SectionEnd

Section "Uninstall"
  ExecWait '"$INSTDIR\tavo-updater.exe" /UNINSTALL /SILENT'
  Delete "$INSTDIR\tavo-updater.exe"
  Delete "$INSTDIR\LEIA-ME.txt"
  Delete "$INSTDIR\examples\DOWNLOAD_TAVO8_SV.ini"
  Delete "$INSTDIR\examples\downloadftp.ini"
  RMDir "$INSTDIR\examples"
  Delete "$INSTDIR\uninstall.exe"
  ; Settings and run logs the operator put here stay.
  RMDir "$INSTDIR"
SectionEnd
