; zantro's installer, for one Windows user and without an administrator: the files of the
; install directory in a folder of the user's, and then what a standard user's "setting -s"
; sets up there: the settings record, the component registered for the user alone (both
; bitnesses on 64-bit Windows), the browser's menu entry and the other browsers' host keys. An
; uninstall entry of the user's lists zantro under Settings > Apps.
;
; makensis -DVERSION=0.3 -DFILES=DIR -DOUTFILE=FILE zantro.nsi
; Silent: setup.exe /S [/DB=DATABASE] [/D=FOLDER]. Exit status: 0 installed; 2 no patrol
; database; 3 the component could not be registered; 4 a file of zantro's is in use; 5 the
; folder cannot be made. Whatever fails leaves things as they were. The uninstaller's: 0
; removed, 4 a file is in use (nothing removed).

Unicode true
ManifestDPIAware true
; A release build signs the uninstaller and the installer: -DSIGN=COMMAND, which signs the
; file named as its argument.
!ifdef SIGN
    !uninstfinalize '"${SIGN}" "%1"' = 0
    !finalize '"${SIGN}" "%1"' = 0
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include x64.nsh

!define SETTINGS_KEY "Software\Pelorin\zantro"
!define MENU_ENTRY_KEY "Software\Microsoft\Internet Explorer\MenuExt\&QV巡回"
!define HOST "com.pelorin.zantro"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zantro"
!define NO_DATABASE 2
!define NOT_REGISTERED 3
!define FILE_IN_USE 4
!define NO_FOLDER 5

Name "zantro"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\zantro"
; An upgrade goes where the earlier install went, unless /D= says otherwise.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "zantro ${VERSION}"
ShowInstDetails show

Var Database
Var DatabaseField
; The install that the uninstall entry names, before this one, and its settings record.
Var EarlierFolder
Var EarlierDatabase

!define MUI_ABORTWARNING
; The progress page stays until the user moves on, with what was done.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
; Chrome and Edge take the extension from their store where the build names its ID there, and
; from the extension folder otherwise.
!define PARAGRAPH "$\r$\n$\r$\n"
!ifdef CHROME_STORE_ID & EDGE_STORE_ID
    !define CHROMIUM_TEXT "$(FinishChromeStore)$\r$\n$(FinishEdgeStore)"
!else ifdef CHROME_STORE_ID
    !define CHROMIUM_TEXT "$(FinishChromeStore)$\r$\n$(FinishEdgeUnpacked)"
!else ifdef EDGE_STORE_ID
    !define CHROMIUM_TEXT "$(FinishChromeUnpacked)$\r$\n$(FinishEdgeStore)"
!else
    !define CHROMIUM_TEXT "$(FinishChromiumUnpacked)"
!endif
!define MUI_FINISHPAGE_TEXT "$(FinishDone)${PARAGRAPH}$(FinishIE)${PARAGRAPH}${CHROMIUM_TEXT}${PARAGRAPH}$(FinishFirefox)"
; A link below the text opens the extension folder, for Chrome's and Edge's "Load unpacked".
!define MUI_FINISHPAGE_LINK "$(OpenExtensionFolder)"
!define MUI_FINISHPAGE_LINK_LOCATION "$INSTDIR\extension"
!insertmacro MUI_PAGE_WELCOME
Page custom DatabasePage DatabasePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryPageLeave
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
; The macros below work on the folder in $R9.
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
    !insertmacro ${Do} . . uninstall.exe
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
    SetOutPath "$R9\${Folder}"
    !if "${Name}" == "uninstall.exe"
        WriteUninstaller "$R9\uninstall.exe"
    !else
        File "${FILES}/${Source}/${Name}"
    !endif
!macroend
!macro RemoveFile Folder Source Name
    Delete "$R9\${Folder}\${Name}"
!macroend
; An upgrade keeps the files it replaces until the new ones are registered.
!macro KeepFile Folder Source Name
    ${If} ${FileExists} "$R9\${Folder}\${Name}"
        CreateDirectory "$PLUGINSDIR\kept\${Folder}"
        CopyFiles /SILENT "$R9\${Folder}\${Name}" "$PLUGINSDIR\kept\${Folder}"
    ${EndIf}
!macroend
!macro RestoreFile Folder Source Name
    Delete "$R9\${Folder}\${Name}"
    ${If} ${FileExists} "$PLUGINSDIR\kept\${Folder}\${Name}"
        CopyFiles /SILENT "$PLUGINSDIR\kept\${Folder}\${Name}" "$R9\${Folder}"
    ${EndIf}
!macroend
; A file that a program has loaded or runs cannot be opened for writing: its name goes to $R8.
!macro FindInUse Folder Source Name
    ${If} $R8 == ""
    ${AndIf} ${FileExists} "$R9\${Folder}\${Name}"
        System::Call 'kernel32::CreateFileW(w "$R9\${Folder}\${Name}", i 0x40000000, i 7, p 0, i 3, i 0, p 0) i .r0 ?e'
        Pop $1
        ${If} $0 != -1
            System::Call 'kernel32::CloseHandle(p r0)'
        ${ElseIf} $1 = 32 ; ERROR_SHARING_VIOLATION
            StrCpy $R8 "${Name}"
        ${EndIf}
    ${EndIf}
!macroend
; The folders, once empty: whatever else the user keeps there stays.
!macro RemoveFolders
    RMDir "$R9\extension\_locales\en"
    RMDir "$R9\extension\_locales\ja"
    RMDir "$R9\extension\_locales"
    RMDir "$R9\extension"
    RMDir "$R9"
!macroend

; Waits until no file of zantro's in the folder $R9 is in use, telling the user which program
; to close; gives 0, or 1 when the user cancels or nothing can be asked (silent).
!macro WaitForFiles Un Text
Function ${Un}WaitForFiles
    ${Do}
        StrCpy $R8 ""
        !insertmacro ZantroFiles FindInUse
        ${If} $R8 == ""
            Push 0
            Return
        ${EndIf}
        ${If} $R8 == "zantro-host.exe"
            StrCpy $R7 "$(HostUser)"
        ${Else}
            StrCpy $R7 "$(ComponentUser)"
        ${EndIf}
        DetailPrint "$(${Text})"
        MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "$(${Text})" /SD IDCANCEL IDRETRY again
        Push 1
        Return
        again:
    ${Loop}
FunctionEnd
!macroend
!insertmacro WaitForFiles "" FileInUse
!insertmacro WaitForFiles "un." UnFileInUse

; Why the path in $Database is no patrol database, or 0: 1 empty, 2 a wildcard, 3 no existing
; file, 4 a path that the ANSI code page cannot carry there and back unchanged (the component
; reads the settings record in that code page, and a best-fit character would lead it to
; another file). A relative path is made whole first, from the current folder.
Function CheckDatabase
    Push $1
    Push $2
    Push $3
    StrCpy $0 0
    ${If} $Database == ""
        StrCpy $0 1
    ${Else}
        System::Call 'kernel32::GetFullPathNameW(w "$Database", i ${NSIS_MAX_STRLEN}, w .r2, p 0) i .r1'
        ${If} $1 > 0
        ${AndIf} $1 < ${NSIS_MAX_STRLEN}
            StrCpy $Database $2
        ${EndIf}
        StrCpy $1 0
        ${Do}
            StrCpy $2 $Database 1 $1
            ${If} $2 == "*"
            ${OrIf} $2 == "?"
                StrCpy $0 2
            ${EndIf}
            IntOp $1 $1 + 1
        ${LoopUntil} $2 == ""
    ${EndIf}
    ${If} $0 == 0
        ${IfNot} ${FileExists} "$Database"
        ${OrIf} ${FileExists} "$Database\*.*"
            StrCpy $0 3
        ${EndIf}
    ${EndIf}
    ${If} $0 == 0
        ; WC_NO_BEST_FIT_CHARS; the plugin reads the ANSI text back through the same code page.
        System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, w "$Database", i -1, m .r2, i ${NSIS_MAX_STRLEN}, p 0, *i 0 r3) i .r1'
        ${If} $1 == 0
        ${OrIf} $3 != 0
        ${OrIf} $2 S!= $Database
            StrCpy $0 4
        ${EndIf}
    ${EndIf}
    Pop $3
    Pop $2
    Pop $1
FunctionEnd

; Whether the install folder can be made: no part of $INSTDIR is an existing file. Gives 0, or
; 1.
Function CheckFolder
    Push $1
    StrCpy $0 0
    StrCpy $1 $INSTDIR
    ${Do}
        ${If} ${FileExists} "$1"
        ${AndIfNot} ${FileExists} "$1\*.*"
            StrCpy $0 1
        ${EndIf}
        ${GetParent} "$1" $1
    ${LoopUntil} $1 == ""
    Pop $1
FunctionEnd

Function .onInit
    ; The database of an earlier install, unless /DB= names one.
    ReadRegStr $EarlierDatabase HKCU "${SETTINGS_KEY}" "SarveDB_Path"
    StrCpy $Database $EarlierDatabase
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/DB=" $1
    ${IfNot} ${Errors}
        StrCpy $Database $1
    ${EndIf}
    ; A /D= folder that cannot be made is put aside for the default one before this runs: the
    ; command line as given decides.
    System::Call 'kernel32::GetCommandLineW() w .r0'
    ${WordFind} "$0" " /D=" "E+1}" $1
    ${IfNot} ${Errors}
        StrCpy $INSTDIR $1
    ${EndIf}
    ${If} ${Silent}
        Call CheckDatabase
        ${If} $0 != 0
            SetErrorLevel ${NO_DATABASE}
            Quit
        ${EndIf}
        Call CheckFolder
        ${If} $0 != 0
            SetErrorLevel ${NO_FOLDER}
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
    Call CheckDatabase
    ${If} $0 == 1
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(DatabaseEmpty)"
        Abort
    ${ElseIf} $0 == 2
    ${OrIf} $0 == 3
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(DatabaseMissing)"
        Abort
    ${ElseIf} $0 == 4
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(DatabaseCodePage)"
        Abort
    ${EndIf}
    ${NSD_SetText} $DatabaseField $Database
FunctionEnd

Function DirectoryPageLeave
    Call CheckFolder
    ${If} $0 != 0
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(FolderBlocked)"
        Abort
    ${EndIf}
FunctionEnd

; Built with a store's ID, the installer has that browser offer zantro from its store: Chrome
; and Edge install an extension that a program names under their Extensions key, from the
; store's update address, and ask the user to enable it on their next start.
!macro StoreOffers Do
    !ifdef CHROME_STORE_ID
        !insertmacro ${Do} "Software\Google\Chrome\Extensions\${CHROME_STORE_ID}" \
            "https://clients2.google.com/service/update2/crx"
    !endif
    !ifdef EDGE_STORE_ID
        !insertmacro ${Do} "Software\Microsoft\Edge\Extensions\${EDGE_STORE_ID}" \
            "https://edge.microsoft.com/extensionwebstorebase/v1/crx"
    !endif
!macroend
!macro WriteOffer Key Url
    WriteRegStr HKCU "${Key}" "update_url" "${Url}"
!macroend
!macro DeleteOffer Key Url
    DeleteRegKey HKCU "${Key}"
!macroend

; regsvr32 of the system on a component of the install folder, for this user alone.
!macro Regsvr32 Switches File Result
    ExecWait '"$SYSDIR\regsvr32.exe" ${Switches} /n /i:user "$INSTDIR\${File}"' ${Result}
!macroend

; The component's registration for the user, the 64-bit one first; $0 is 0 when both took.
Function Register
    StrCpy $1 0
    ${If} ${RunningX64}
        !insertmacro Regsvr32 /s zantro64.dll $0
        IntOp $1 $1 | $0
    ${EndIf}
    !insertmacro Regsvr32 /s zantro.dll $0
    IntOp $0 $1 | $0
FunctionEnd

; A failed registration: its entries removed, the files put back as they were (an upgrade's
; earlier files), the earlier install's registration, whichever folder it is in, made again
; (the two share their keys), and the earlier settings record.
Function Undo
    SetOutPath "$TEMP" ; the folder cannot go while it is the current one
    ${If} ${RunningX64}
        !insertmacro Regsvr32 "/u /s" zantro64.dll $0
    ${EndIf}
    !insertmacro Regsvr32 "/u /s" zantro.dll $0
    StrCpy $R9 $INSTDIR
    !insertmacro ZantroFiles RestoreFile
    !insertmacro RemoveFolders
    ${If} $EarlierFolder != ""
        Push $INSTDIR
        StrCpy $INSTDIR $EarlierFolder
        Call Register
        Pop $INSTDIR
    ${EndIf}
    ${If} $EarlierDatabase == ""
        DeleteRegValue HKCU "${SETTINGS_KEY}" "SarveDB_Path"
        DeleteRegKey /ifempty HKCU "${SETTINGS_KEY}"
        DeleteRegKey /ifempty HKCU "Software\Pelorin"
    ${Else}
        WriteRegStr HKCU "${SETTINGS_KEY}" "SarveDB_Path" "$EarlierDatabase"
    ${EndIf}
FunctionEnd

Section
    ; An earlier install elsewhere is replaced, as an upgrade replaces its files in place.
    ReadRegStr $EarlierFolder HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${IfNot} ${FileExists} "$EarlierFolder\uninstall.exe"
        StrCpy $EarlierFolder ""
    ${EndIf}
    ; No file that is replaced or removed may be in use: never a mix of old and new.
    StrCpy $R9 $INSTDIR
    Call WaitForFiles
    Pop $0
    ${If} $0 == 0
    ${AndIf} $EarlierFolder != ""
    ${AndIf} $EarlierFolder != $INSTDIR
        StrCpy $R9 $EarlierFolder
        Call WaitForFiles
        Pop $0
    ${EndIf}
    ${If} $0 != 0
        SetErrorLevel ${FILE_IN_USE}
        Abort
    ${EndIf}

    InitPluginsDir
    StrCpy $R9 $INSTDIR
    !insertmacro ZantroFiles KeepFile
    !insertmacro ZantroFiles PutFile
    SetOutPath "$INSTDIR"

    ; As setting -s: the settings record, the component (the 64-bit one first), the menu entry,
    ; the host keys.
    WriteRegStr HKCU "${SETTINGS_KEY}" "SarveDB_Path" "$Database"
    Call Register
    ${If} $0 != 0
        Call Undo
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
    !insertmacro StoreOffers WriteOffer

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

    ; The earlier folder's files go; one install, one entry.
    ${If} $EarlierFolder != ""
    ${AndIf} $EarlierFolder != $INSTDIR
        StrCpy $R9 $EarlierFolder
        !insertmacro ZantroFiles RemoveFile
        !insertmacro RemoveFolders
    ${EndIf}
SectionEnd

Section Uninstall
    StrCpy $R9 $INSTDIR
    Call un.WaitForFiles
    Pop $0
    ${If} $0 != 0
        SetErrorLevel ${FILE_IN_USE}
        Abort
    ${EndIf}
    ; An uninstaller left in a folder that is no longer the install (one from before an install
    ; elsewhere) removes its own files alone: the registration and the keys are the install's.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
    ${OrIf} $0 == ""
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
        !insertmacro StoreOffers DeleteOffer
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
    !insertmacro ZantroFiles RemoveFile
    !insertmacro RemoveFolders
SectionEnd
