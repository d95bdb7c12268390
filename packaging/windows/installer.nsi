; The StrevoList installer. scripts/windows/build defines VERSION, SOURCE (the
; portable folder), UNINSTALL_LIST (one Delete or RMDir line per file and
; folder of it), ICON and OUTFILE.
;
; It installs for the current user, without administrator rights, into
; %LOCALAPPDATA%\Programs\StrevoList; run elevated, for every user into
; Program Files. The user's data (%APPDATA%\StrevoList) is the program's
; own, and the uninstaller leaves it.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
; A file in use (a running copy) stops the install instead of being skipped, silently too.
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh

!define APP_NAME "Strevo 게임 이름 리스트"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\StrevoList"
; The program keeps its data in %APPDATA% when this file lies beside it.
!define MARK "StrevoList.installed"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\StrevoList"
BrandingText "StrevoList ${VERSION}"
ManifestDPIAware true

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\StrevoList.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductName" "StrevoList"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileDescription" "${APP_NAME} 설치"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "CompanyName" "StrevoList developers"
VIAddVersionKey /LANG=${LANG_KOREAN} "LegalCopyright" "StrevoList developers"

Var AllUsers

; Elevated (an administrator's token): every user's; otherwise the current user's.
!macro PickUsers
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $AllUsers 1
    SetShellVarContext all
  ${Else}
    StrCpy $AllUsers 0
    SetShellVarContext current
  ${EndIf}
!macroend

; A running copy keeps its program file open: it must end before its files
; are replaced or removed.
!macro WaitForClosedProgram
  ${If} ${FileExists} "$INSTDIR\StrevoList.exe"
    ${Do}
      ClearErrors
      FileOpen $0 "$INSTDIR\StrevoList.exe" a
      ${IfNot} ${Errors}
        FileClose $0
        ${Break}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "StrevoList가 실행 중입니다. 프로그램을 닫은 뒤 다시 시도하세요." /SD IDCANCEL IDRETRY +2
      Abort
    ${Loop}
  ${EndIf}
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "64비트 Windows에서만 설치할 수 있습니다." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ; Only the default moves: a folder given with /D= stays.
  StrCpy $1 "$LOCALAPPDATA\Programs\StrevoList"
  !insertmacro PickUsers
  ${If} $AllUsers == 1
  ${AndIf} $INSTDIR == $1
    StrCpy $INSTDIR "$PROGRAMFILES64\StrevoList"
  ${EndIf}
FunctionEnd

Section "StrevoList"
  !insertmacro WaitForClosedProgram
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteINIStr "$INSTDIR\${MARK}" Install AllUsers $AllUsers
  WriteINIStr "$INSTDIR\${MARK}" Install Version "${VERSION}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\StrevoList.exe" "" "$INSTDIR\StrevoList.exe" 0

  ; SHCTX is HKLM or HKCU as SetShellVarContext chose.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\StrevoList.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "StrevoList developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
  ReadINIStr $AllUsers "$INSTDIR\${MARK}" Install AllUsers
  ${If} $AllUsers == 1
    ; Every user's copy: without an administrator's token nothing could be removed.
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      MessageBox MB_ICONSTOP "모든 사용자용으로 설치되어 있습니다. 관리자 권한으로 제거하세요." /SD IDOK
      SetErrorLevel 5
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; Only what the installer put there: a folder the user chose may hold other
; files, and the user's data lies elsewhere.
Section "Uninstall"
  !insertmacro WaitForClosedProgram
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\${MARK}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
