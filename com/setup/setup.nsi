; The setup program of the device-description server modules.
;
; Built by the qxr_setup target of a Windows build tree (makensis), with:
;   TARGET   x86-unicode: the setup for every Windows; installs the 32-bit
;            module, and on 64-bit Windows the 64-bit one beside it.
;            amd64-unicode: a setup for 64-bit Windows with the 64-bit
;            module only (for machines whose hosts are all 64-bit).
;   MODULE32, MODULE64, TYPELIB   the files to install (MODULE32 only for x86)
;   MAKER, MODULE, VERSION, NAME  identity, from the module's own header
;   OUTFILE  the setup program to write
;
; Installs under Program Files\<MAKER>\<MODULE>: win32\ and win64\ hold the
; modules, beside them the type library and the uninstaller. Registers each
; module in its own registry view. The command-line option /ACCESSCODE=NN
; (1 to 99) records the device access code in the module's settings,
; HKLM\SOFTWARE\<MAKER>\<MODULE>, value DeviceAccessCode (REG_DWORD), in both
; registry views; the modules read it there when the host supplies no code.
; /S installs or uninstalls silently. Exit status 2: a malformed /ACCESSCODE.

!ifndef MODULE64
  !error "MODULE64: the 64-bit module is part of every setup"
!endif

Unicode true
Target ${TARGET}
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!define SETTINGS_KEY "SOFTWARE\${MAKER}\${MODULE}"
!define UNINSTALL_KEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\${MODULE}"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${MAKER}\${MODULE}"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "CompanyName" "${MAKER}"
VIAddVersionKey "FileDescription" "${NAME} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${MAKER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var AccessCode

; $AccessCode from /ACCESSCODE=NN: empty when not given; quits with status
; 2 when malformed. The message never repeats the value: it may be the code.
Function ReadAccessCode
  StrCpy $AccessCode ""
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ACCESSCODE=" $1
  ${If} ${Errors}
    Return
  ${EndIf}
  StrLen $2 $1
  ${If} $2 < 1
  ${OrIf} $2 > 2
    Goto malformed
  ${EndIf}
  StrCpy $3 0
  ${Do}
    StrCpy $4 $1 1 $3
    ${If} $4 < "0"
    ${OrIf} $4 > "9"
      Goto malformed
    ${EndIf}
    IntOp $3 $3 + 1
  ${LoopUntil} $3 >= $2
  IntOp $1 $1 + 0
  ${If} $1 < 1
    Goto malformed
  ${EndIf}
  StrCpy $AccessCode $1
  Return
malformed:
  MessageBox MB_ICONSTOP "/ACCESSCODE must be a whole number from 1 to 99." /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd

Function .onInit
  Call ReadAccessCode
  ${IfNot} ${RunningX64}
    ; 32-bit Windows: one Program Files
    StrCpy $INSTDIR "$PROGRAMFILES\${MAKER}\${MODULE}"
  ${EndIf}
  !if "${TARGET}" == "amd64-unicode"
    SetRegView 64
  !endif
FunctionEnd

; Writes or removes the settings in every registry view a module reads.
!macro ForEachView MACRO
  !insertmacro ${MACRO}
  ${If} ${RunningX64}
    SetRegView 64
    !insertmacro ${MACRO}
    SetRegView 32
  ${EndIf}
!macroend
!macro WriteSettings
  WriteRegDWORD HKLM "${SETTINGS_KEY}" "DeviceAccessCode" $AccessCode
!macroend
!macro RemoveSettings
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKLM "SOFTWARE\${MAKER}"
!macroend

Section "Modules"
  SetOutPath "$INSTDIR"
  File "/oname=${MODULE}.tlb" "${TYPELIB}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  !ifdef MODULE32
    SetOutPath "$INSTDIR\win32"
    File "/oname=${MODULE}.dll" "${MODULE32}"
    ClearErrors
    RegDLL "$INSTDIR\win32\${MODULE}.dll"
    ${If} ${Errors}
      DetailPrint "Registering the 32-bit module failed."
      SetErrorLevel 1
      Abort
    ${EndIf}
  !endif

  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\win64"
    File "/oname=${MODULE}.dll" "${MODULE64}"
    !if "${TARGET}" == "amd64-unicode"
      StrCpy $0 0
      ClearErrors
      RegDLL "$INSTDIR\win64\${MODULE}.dll"
      IfErrors 0 +2
        StrCpy $0 1
    !else
      ; A 32-bit setup registers the 64-bit module with the 64-bit regsvr32.
      ${DisableX64FSRedirection}
      ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\win64\${MODULE}.dll"' $0
      ${EnableX64FSRedirection}
    !endif
    ${If} $0 != 0
      DetailPrint "Registering the 64-bit module failed."
      SetErrorLevel 1
      Abort
    ${EndIf}
  ${EndIf}

  ${If} $AccessCode != ""
    !insertmacro ForEachView WriteSettings
  ${EndIf}

  ; Listed among the installed programs (in the native view).
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ${If} ${FileExists} "$INSTDIR\win64\${MODULE}.dll"
    !if "${TARGET}" == "amd64-unicode"
      UnRegDLL "$INSTDIR\win64\${MODULE}.dll"
    !else
      ${DisableX64FSRedirection}
      ExecWait '"$SYSDIR\regsvr32.exe" /s /u "$INSTDIR\win64\${MODULE}.dll"'
      ${EnableX64FSRedirection}
    !endif
  ${EndIf}
  !ifdef MODULE32
    ${If} ${FileExists} "$INSTDIR\win32\${MODULE}.dll"
      UnRegDLL "$INSTDIR\win32\${MODULE}.dll"
    ${EndIf}
  !endif
  Delete "$INSTDIR\win64\${MODULE}.dll"
  Delete "$INSTDIR\win32\${MODULE}.dll"
  Delete "$INSTDIR\${MODULE}.tlb"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\win64"
  RMDir "$INSTDIR\win32"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."

  SetRegView 32
  !insertmacro ForEachView RemoveSettings
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
