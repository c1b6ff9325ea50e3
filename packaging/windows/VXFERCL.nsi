; The installer of the Windows program, built with Debian's makensis by scripts/windows-dist:
;   makensis -DVERSION=2.4.0.1 -DSTAGE=<folder laid out as the zip> -DOUTFILE=<setup.exe> VXFERCL.nsi
; Installs into Program Files\Quorvel\VXFERCL, makes the registry key that routine I writes under
; (the program never creates it) and an entry in the system's list of programs. The uninstaller
; takes away what was installed and the key, and leaves the institution's own files (keys file,
; configuration, authentication file, log) with the folder that holds them.

!ifndef VERSION
  !error "VERSION must be defined"
!endif
!ifndef STAGE
  !error "STAGE must be defined"
!endif
!ifndef OUTFILE
  !error "OUTFILE must be defined"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!define PROGRAM_KEY "Software\Quorvel do Tamar\VXFERCL"
!define VENDOR_KEY "Software\Quorvel do Tamar"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VXFERCL"
!define UNINSTALLER "Desinstalar.exe"

Name "VXFERCL ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quorvel\VXFERCL"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "VXFERCL"
VIAddVersionKey "CompanyName" "Quorvel"
VIAddVersionKey "FileDescription" "Instalador do VXFERCL"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Quorvel"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The program's files: the same list installs and uninstalls them.
!macro ProgramFiles action
  !insertmacro ${action} "VXFERCL.exe"
  !insertmacro ${action} "libzstd.dll"
  !insertmacro ${action} "IZIP_ZIP.DLL"
  !insertmacro ${action} "IZIP_UNZ.DLL"
  !insertmacro ${action} "libzip.dll"
  !insertmacro ${action} "zlib1.dll"
  !insertmacro ${action} "LEIAME.txt"
!macroend
!macro ExampleFiles action
  !insertmacro ${action} "exemplos\VXFERWN.CFG"
  !insertmacro ${action} "exemplos\transfere_lote.bat"
  !insertmacro ${action} "exemplos\transfere_lote.sh"
!macroend
!macro Install name
  File "/oname=${name}" "${STAGE}\${name}"
!macroend
!macro Remove name
  Delete "$INSTDIR\${name}"
!macroend

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "VXFERCL"
  SetOutPath "$INSTDIR"
  !insertmacro ProgramFiles Install
  CreateDirectory "$INSTDIR\exemplos"
  !insertmacro ExampleFiles Install
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The key routine I registers the program under; the folder it was installed in, for the
  ; operators' own scripts.
  WriteRegStr HKLM "${PROGRAM_KEY}" "Pasta" "$INSTDIR"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "VXFERCL"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quorvel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !insertmacro ProgramFiles Remove
  !insertmacro ExampleFiles Remove
  RMDir "$INSTDIR\exemplos"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: the institution's files keep the folder.
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Quorvel"

  DeleteRegKey HKLM "${PROGRAM_KEY}"
  DeleteRegKey /ifempty HKLM "${VENDOR_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
