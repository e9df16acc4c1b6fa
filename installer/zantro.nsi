; zantro's installer, for one Windows user and without an administrator: the files of the
; install directory in a folder of the user's, and then what a standard user's "setting -s"
; sets up there: the settings record, the component registered for the user alone (both
; bitnesses on 64-bit Windows), the browser's menu entry and the other browsers' host keys. An
; uninstall entry of the user's lists zantro under Settings > Apps.
;
; makensis -DVERSION=0.3 -DFILES=DIR -DOUTFILE=FILE zantro.nsi
; Silent: setup.exe /S [/DB=DATABASE] [/D=FOLDER]. Exit status: 0 installed, 2 no patrol
; database (nothing installed), 3 the component could not be registered.

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!define SETTINGS_KEY "Software\Pelorin\zantro"
!define MENU_ENTRY_KEY "Software\Microsoft\Internet Explorer\MenuExt\&QV巡回"
!define HOST "com.pelorin.zantro"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zantro"
!define NO_DATABASE 2
!define NOT_REGISTERED 3

Name "zantro"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\zantro"
; An upgrade goes where the earlier install went, unless /D= says otherwise.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "zantro ${VERSION}"
ShowInstDetails show

Var Database
Var DatabaseField

!define MUI_ABORTWARNING
; The progress page stays until the user moves on, with what was done.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
; A link below the text opens the extension folder, for Chrome's and Edge's "Load unpacked".
!define MUI_FINISHPAGE_LINK "$(OpenExtensionFolder)"
!define MUI_FINISHPAGE_LINK_LOCATION "$INSTDIR\extension"
!insertmacro MUI_PAGE_WELCOME
Page custom DatabasePage DatabasePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The user's UI language chooses, with no dialog: Japanese on a Japanese Windows, English
; elsewhere.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

!include texts.nsh

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "zantro"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "Pelorin"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "zantro setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) 2001 Pelorin"

; The files, one line each (the folder in the install folder, the same as this build's folder,
; and the name), for the install and for the uninstall, which removes these and nothing else.
!macro ZantroFiles Do
    !insertmacro ${Do} . . setting.exe
    !insertmacro ${Do} . . zantro.dll
    !insertmacro ${Do} . . zantro64.dll
    !insertmacro ${Do} . . AddRoundList.html
    !insertmacro ${Do} . . zantro-host.exe
    !insertmacro ${Do} . . com.pelorin.zantro.chromium.json
    !insertmacro ${Do} . . com.pelorin.zantro.firefox.json
    !insertmacro ${Do} . . zantro-firefox.xpi
    !insertmacro ${Do} . . readme-en.txt
    !insertmacro ${Do} . . readme-ja.txt
    !insertmacro ${Do} extension extension manifest.json
    !insertmacro ${Do} extension extension background.js
    !insertmacro ${Do} extension extension options.html
    !insertmacro ${Do} extension extension options.js
    !insertmacro ${Do} extension extension options.css
    !insertmacro ${Do} extension extension icon.png
    !insertmacro ${Do} extension\_locales\en extension/_locales/en messages.json
    !insertmacro ${Do} extension\_locales\ja extension/_locales/ja messages.json
!macroend
!macro PutFile Folder Source Name
    SetOutPath "$INSTDIR\${Folder}"
    File "${FILES}/${Source}/${Name}"
!macroend
!macro RemoveFile Folder Source Name
    Delete "$INSTDIR\${Folder}\${Name}"
!macroend

; Whether the path names an existing file (not a folder) whose name the system's ANSI code
; page can write: the component reads the settings record in that code page.
Function IsDatabase
    Exch $0
    Push $1
    StrCpy $1 0
    ${If} $0 == ""
    ${OrIfNot} ${FileExists} "$0"
    ${OrIf} ${FileExists} "$0\*.*"
        StrCpy $1 1
    ${Else}
        System::Call 'kernel32::WideCharToMultiByte(i 0, i 0, w r0, i -1, p 0, i 0, p 0, *i 0 r1) i'
    ${EndIf}
    ${If} $1 == 0
        StrCpy $0 1
    ${Else}
        StrCpy $0 0
    ${EndIf}
    Pop $1
    Exch $0
FunctionEnd

Function .onInit
    ; The database of an earlier install, unless /DB= names one.
    ReadRegStr $Database HKCU "${SETTINGS_KEY}" "SarveDB_Path"
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/DB=" $1
    ${IfNot} ${Errors}
        StrCpy $Database $1
    ${EndIf}
    ${If} ${Silent}
        Push $Database
        Call IsDatabase
        Pop $0
        ${If} $0 != 1
            SetErrorLevel ${NO_DATABASE}
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

Function DatabasePage
    !insertmacro MUI_HEADER_TEXT "$(DatabaseTitle)" "$(DatabaseSubtitle)"
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 40u "$(DatabaseText)"
    Pop $0
    ${NSD_CreateFileRequest} 0 48u 75% 13u "$Database"
    Pop $DatabaseField
    ${NSD_CreateBrowseButton} 78% 47u 22% 15u "$(Browse)"
    Pop $0
    ${NSD_OnClick} $0 BrowseDatabase
    nsDialogs::Show
FunctionEnd

Function BrowseDatabase
    ${NSD_GetText} $DatabaseField $0
    ${If} $0 == ""
        StrCpy $0 "SarveDB.dat"
    ${EndIf}
    nsDialogs::SelectFileDialog open "$0" "$(DatabaseFilter)"
    Pop $0
    ${If} $0 != ""
        ${NSD_SetText} $DatabaseField $0
    ${EndIf}
FunctionEnd

Function DatabasePageLeave
    ${NSD_GetText} $DatabaseField $Database
    Push $Database
    Call IsDatabase
    Pop $0
    ${If} $0 != 1
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(NoDatabase)"
        Abort
    ${EndIf}
FunctionEnd

; regsvr32 of the system on a component of the install folder, for this user alone.
!macro Regsvr32 Switches File Result
    ExecWait '"$SYSDIR\regsvr32.exe" ${Switches} /n /i:user "$INSTDIR\${File}"' ${Result}
!macroend

Section
    !insertmacro ZantroFiles PutFile
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; As setting -s: the settings record, the component (the 64-bit one first), the menu entry,
    ; the host keys.
    WriteRegStr HKCU "${SETTINGS_KEY}" "SarveDB_Path" "$Database"
    StrCpy $1 0
    ${If} ${RunningX64}
        !insertmacro Regsvr32 /s zantro64.dll $0
        IntOp $1 $1 | $0
    ${EndIf}
    !insertmacro Regsvr32 /s zantro.dll $0
    IntOp $1 $1 | $0
    ${If} $1 != 0
        DetailPrint "$(NotRegistered)"
        MessageBox MB_ICONSTOP|MB_OK "$(NotRegistered)" /SD IDOK
        SetErrorLevel ${NOT_REGISTERED}
        Abort
    ${EndIf}
    WriteRegDWORD HKCU "${MENU_ENTRY_KEY}" "Contexts" 0x21
    WriteRegDWORD HKCU "${MENU_ENTRY_KEY}" "Flags" 0
    WriteRegStr HKCU "${MENU_ENTRY_KEY}" "" "$INSTDIR\AddRoundList.html"
    WriteRegStr HKCU "Software\Google\Chrome\NativeMessagingHosts\${HOST}" "" \
        "$INSTDIR\com.pelorin.zantro.chromium.json"
    WriteRegStr HKCU "Software\Microsoft\Edge\NativeMessagingHosts\${HOST}" "" \
        "$INSTDIR\com.pelorin.zantro.chromium.json"
    WriteRegStr HKCU "Software\Mozilla\NativeMessagingHosts\${HOST}" "" \
        "$INSTDIR\com.pelorin.zantro.firefox.json"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "zantro"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Pelorin"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    ${GetSize} "$INSTDIR" "/S=0K" $0 $2 $3
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section Uninstall
    ; The 64-bit registration first, as setting -u removes it.
    ${If} ${RunningX64}
        !insertmacro Regsvr32 "/u /s" zantro64.dll $0
    ${EndIf}
    !insertmacro Regsvr32 "/u /s" zantro.dll $0
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Pelorin"
    DeleteRegKey HKCU "${MENU_ENTRY_KEY}"
    DeleteRegKey HKCU "Software\Google\Chrome\NativeMessagingHosts\${HOST}"
    DeleteRegKey HKCU "Software\Microsoft\Edge\NativeMessagingHosts\${HOST}"
    DeleteRegKey HKCU "Software\Mozilla\NativeMessagingHosts\${HOST}"

    !insertmacro ZantroFiles RemoveFile
    Delete "$INSTDIR\uninstall.exe"
    ; Folders go only when they are empty: whatever else the user keeps there stays.
    RMDir "$INSTDIR\extension\_locales\en"
    RMDir "$INSTDIR\extension\_locales\ja"
    RMDir "$INSTDIR\extension\_locales"
    RMDir "$INSTDIR\extension"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
