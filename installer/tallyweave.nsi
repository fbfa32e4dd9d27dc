; Tallyweave-Setup.exe: installs the add-in for the current user alone, with
; no administrator rights. Both DLLs go to the user's local application data;
; the one that matches each bitness of Office found is registered (both when
; the bitness cannot be told), and the uninstaller removes everything the
; installer wrote. Built by installer/build_installer.sh with the two DLLs
; and the version passed as defines:
;   makensis -DDLL_X64=... -DDLL_X86=... -DVERSION=0.1 -DOUTFILE=... tallyweave.nsi

Unicode true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "Tallyweave"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallyweave"
!define DLL "tallyweave_addin.dll"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Tallyweave"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; Which bitnesses of Office are installed, each 1 or 0. Click-to-Run Office
; names its platform; an MSI Office writes its bitness beside Outlook's
; settings. When neither is found, or on 32-bit Windows only 32-bit Office
; can run, as follows.
Var Office64
Var Office32

Function FindOfficeBitness
  StrCpy $Office64 0
  StrCpy $Office32 0
  ${IfNot} ${RunningX64}
    StrCpy $Office32 1
    Return
  ${EndIf}
  SetRegView 64
  ReadRegStr $0 HKLM "Software\Microsoft\Office\ClickToRun\Configuration" "Platform"
  ${If} $0 == "x64"
    StrCpy $Office64 1
  ${ElseIf} $0 == "x86"
    StrCpy $Office32 1
  ${EndIf}
  ${ForEach} $1 16 14 - 1
    ReadRegStr $0 HKLM "Software\Microsoft\Office\$1.0\Outlook" "Bitness"
    ${If} $0 == "x64"
      StrCpy $Office64 1
    ${ElseIf} $0 == "x86"
      StrCpy $Office32 1
    ${EndIf}
    SetRegView 32
    ReadRegStr $0 HKLM "Software\Microsoft\Office\$1.0\Outlook" "Bitness"
    ${If} $0 == "x86"
      StrCpy $Office32 1
    ${EndIf}
    SetRegView 64
  ${Next}
  SetRegView lastused
  ${If} $Office64 == 0
  ${AndIf} $Office32 == 0
    StrCpy $Office64 1
    StrCpy $Office32 1
  ${EndIf}
FunctionEnd

; regsvr32 of the DLL's own bitness, waited for; $0 is its exit code.
!macro Regsvr32 BITS FLAGS
  ${If} ${BITS} == 64
    ${DisableX64FSRedirection}
    ExecWait '"$WINDIR\System32\regsvr32.exe" ${FLAGS} "$INSTDIR\x64\${DLL}"' $0
    ${EnableX64FSRedirection}
  ${ElseIf} ${RunningX64}
    ExecWait '"$WINDIR\SysWOW64\regsvr32.exe" ${FLAGS} "$INSTDIR\x86\${DLL}"' $0
  ${Else}
    ExecWait '"$WINDIR\System32\regsvr32.exe" ${FLAGS} "$INSTDIR\x86\${DLL}"' $0
  ${EndIf}
!macroend

Section "Tallyweave"
  SetShellVarContext current
  SetOutPath "$INSTDIR\x86"
  File "/oname=${DLL}" "${DLL_X86}"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\x64"
    File "/oname=${DLL}" "${DLL_X64}"
  ${EndIf}
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call FindOfficeBitness
  ${If} $Office64 == 1
    !insertmacro Regsvr32 64 /s
    ${If} $0 != 0
      Abort "注册 64 位加载项失败（regsvr32 退出码 $0）"
    ${EndIf}
  ${EndIf}
  ${If} $Office32 == 1
    !insertmacro Regsvr32 32 /s
    ${If} $0 != 0
      Abort "注册 32 位加载项失败（regsvr32 退出码 $0）"
    ${EndIf}
  ${EndIf}
SectionEnd

; Unregistering both is safe whichever was registered: a DLL's own
; unregistering leaves the shared entries to the other while it is
; registered, and the last one removes them.
Section "Uninstall"
  SetShellVarContext current
  ${If} ${RunningX64}
    !insertmacro Regsvr32 64 "/u /s"
  ${EndIf}
  !insertmacro Regsvr32 32 "/u /s"
  Delete "$INSTDIR\x64\${DLL}"
  Delete "$INSTDIR\x86\${DLL}"
  RMDir "$INSTDIR\x64"
  RMDir "$INSTDIR\x86"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
