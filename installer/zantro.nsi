; zantro's installer, for one Windows user and without an administrator: the files of the
; install directory in a folder of the user's, and then what a standard user's "setting -s"
; sets up there: the settings record, the component registered for the user alone (both
; bitnesses on 64-bit Windows), the browser's menu entry and the other browsers' host keys. An
; uninstall entry of the user's lists zantro under Settings > Apps.
;
; makensis -DVERSION=0.3 -DFILES=DIR -DOUTFILE=FILE zantro.nsi
; The patrol database is the one that /DB= names, else the settings record's, else the one
; that a search finds (finder.dll). Silent: setup.exe /S [/DB=DATABASE] [/D=FOLDER]. Exit
; status: 0 installed; 2 no patrol database (or several found, or a search cut short, and none
; named); 3 the component could not be registered; 4 a file of zantro's is in use; 5 the
; folder cannot be made (no full path, or a file in the way) or holds another program's file
; of one of zantro's names; 6 the command line holds an option that is unknown, repeated, or
; /D= before another. Whatever fails leaves things as they were. The uninstaller's: 0
; removed, 3 a key of zantro's could not be removed, 4 a file is in use (nothing removed).
; What is decided (folders, the command line, what is zantro's, the registration saved and
; given back, the search) is decided by finder.dll; the script draws the pages and calls.

Unicode true
!addplugindir /x86-unicode "${PLUGINS}"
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
!ifndef LBS_USETABSTOPS
    !define LBS_USETABSTOPS 0x0080
!endif
!ifndef LB_SETTABSTOPS
    !define LB_SETTABSTOPS 0x0192
!endif
!define BAD_OPTIONS 6

Name "zantro"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\zantro"
; An upgrade goes where the earlier install went, unless /D= says otherwise.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "zantro ${VERSION}"
; The progress page tells its step in its status line; a failure stays there, told in a
; message box too.
ShowInstDetails hide

Var Database
Var DatabaseField
Var FolderField
; How many databases the search found, when neither /DB= nor the settings record named one,
; and whether it looked everywhere in its time (1) or was cut short (0).
Var Found
Var SearchFinished
Var FoundList
Var NoneLabel
Var ExtensionField
; The install that the uninstall entry names, before this one, and its settings record;
; whether it is in the folder of this install.
Var EarlierFolder
Var EarlierDatabase
Var SameFolder
; The outermost folder that the install makes, which a failed install takes away.
Var MadeFolder
; Whether the extension's files of an upgrade changed: a browser that loaded them reloads.
Var ExtensionChanged

!define MUI_ABORTWARNING
!define MUI_CUSTOMFUNCTION_GUIINIT WidenButtons
; The pages: one to check the database and the folder (Install), the progress, which goes on
; by itself unless something failed, and the finish page with what each browser still needs.
Page custom ReadyPage ReadyPageLeave
!insertmacro MUI_PAGE_INSTFILES
Page custom FinishPage
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UninstallText)"
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "$(UninstallFolder)"
!define MUI_PAGE_HEADER_TEXT "$(UninstallTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(UninstallSubtitle)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; Chrome and Edge take the extension from their store where the build names its ID there, and
; from the extension folder otherwise.
!ifdef CHROME_STORE_ID & EDGE_STORE_ID
    !define CHROMIUM_TEXT "$(FinishChromeStore)$\r$\n$(FinishEdgeStore)"
!else ifdef CHROME_STORE_ID
    !define CHROMIUM_TEXT "$(FinishChromeStore)$\r$\n$(FinishEdgeUnpacked)"
!else ifdef EDGE_STORE_ID
    !define CHROMIUM_TEXT "$(FinishChromeUnpacked)$\r$\n$(FinishEdgeStore)"
!else
    !define CHROMIUM_TEXT "$(FinishChromiumUnpacked)"
!endif

; The user's UI language chooses, with no dialog: Japanese on a Japanese Windows, English
; elsewhere.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

!include texts.nsh
UninstallButtonText "$(UninstallButton)"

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
    !insertmacro ${Do} extension extension icon-listed.png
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
; The uninstaller's own file is not in use by another program.
!macro FindInUse Folder Source Name
    !ifdef __UNINSTALL__
        !if "${Name}" == "uninstall.exe"
            !define /redef SKIP_IN_USE
        !endif
    !endif
    !ifdef SKIP_IN_USE
        !undef SKIP_IN_USE
    !else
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
    !endif
!macroend
; A file of one of zantro's names in a folder that holds no install of zantro's is another
; program's: its name goes to $R8, and the install refuses.
!macro FindForeign Folder Source Name
    ${If} $R8 == ""
    ${AndIf} ${FileExists} "$R9\${Folder}\${Name}"
        StrCpy $R8 "$R9\${Folder}\${Name}"
    ${EndIf}
!macroend
; Whether an extension file changed in an upgrade: the kept one against the new one.
!macro CompareExtensionFile Folder Source Name
    !if "${Folder}" != "."
        finder::SameContents "$PLUGINSDIR\kept\${Folder}\${Name}" "$INSTDIR\${Folder}\${Name}"
        Pop $0
        ${IfThen} $0 != 1 ${|} StrCpy $ExtensionChanged 1 ${|}
    !endif
!macroend
; The folders, once empty: whatever else the user keeps there stays.
!macro RemoveFolders
    RMDir "$R9\extension\_locales\en"
    RMDir "$R9\extension\_locales\ja"
    RMDir "$R9\extension\_locales"
    RMDir "$R9\extension"
    RMDir "$R9"
!macroend

; A line of the progress page: the page shows zantro's own lines alone.
!macro Say Text
    SetDetailsPrint both
    DetailPrint "${Text}"
    SetDetailsPrint none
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
        MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "$(${Text})" /SD IDCANCEL IDRETRY again
        !insertmacro Say "$(${Text}Detail)"
        Push 1
        Return
        again:
    ${Loop}
FunctionEnd
!macroend
!insertmacro WaitForFiles "" FileInUse
!insertmacro WaitForFiles "un." UnFileInUse

; Why the path in $Database is no patrol database, or 0: 1 empty, 2 a wildcard, 3 nothing
; there, 4 a path that the ANSI code page cannot carry there and back unchanged (the component
; reads the settings record in that code page, and a best-fit character would lead it to
; another file), 5 a folder. A relative path is made whole first, from the current folder.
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
        ${If} ${FileExists} "$Database\*.*"
            StrCpy $0 5
        ${ElseIfNot} ${FileExists} "$Database"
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

; Whether the install folder can be made: a full path, no part of which is an existing file.
; Gives 0, 1 (a file in the way) or 2 (no full path).
Function CheckFolder
    Push $1
    StrCpy $0 0
    StrCpy $1 $INSTDIR 2 1
    ${If} $1 != ":\"
        StrCpy $1 $INSTDIR 2
        ${If} $1 != "\\"
            StrCpy $0 2
            Pop $1
            Return
        ${EndIf}
    ${EndIf}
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

; The databases that finder.dll finds, the most recently changed first: their number in $Found,
; whether the search looked everywhere in $SearchFinished, and, when one was found, that one in
; $Database. With a list box in $0, the list box gets them, each with its last change and its
; number of lines, which tell the user which one the patrol program uses.
Function FindDatabases
    Push $1
    Push $2
    Push $3
    Push $4
    finder::FindDatabases
    Pop $SearchFinished
    Pop $Found
    ${For} $1 1 $Found
        Pop $2
        ${If} $Found == 1
            StrCpy $Database $2
        ${ElseIf} $0 != ""
            finder::DescribeFile "$2"
            Pop $3 ; the last change
            Pop $4 ; the lines
            ${If} $3 == ""
                StrCpy $3 "?"
                StrCpy $4 "?"
            ${EndIf}
            ${NSD_LB_AddString} $0 "$(DatabaseFound)$\t$2"
        ${EndIf}
    ${Next}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
FunctionEnd

; Makes $INSTDIR whole (full and long, however it was spelled), so that it is compared and
; recorded as the folder it is; $0 is 0, or 2 when it is no full path.
Function WholeInstallFolder
    Call CheckFolder
    ${If} $0 == 2
        Return
    ${EndIf}
    finder::WholeFolder "$INSTDIR"
    Pop $1
    ${If} $1 == ""
        StrCpy $0 2
    ${Else}
        StrCpy $INSTDIR $1
    ${EndIf}
FunctionEnd

Function .onInit
    ; The command line as Windows programs read theirs: an option it does not know, one given
    ; twice, or /D= before another is refused, not guessed at.
    finder::ReadOptions
    Pop $0 ; how it was read
    Pop $1 ; the option not read
    Pop $2 ; /S
    Pop $3 ; /DB= given
    Pop $4 ; /DB=
    Pop $5 ; /D= given
    Pop $6 ; /D=
    ${If} $0 != 0
        ${If} $0 == 1
            StrCpy $0 "$(OptionUnknown)"
        ${ElseIf} $0 == 2
            StrCpy $0 "$(OptionTwice)"
        ${Else}
            StrCpy $0 "$(OptionFolderLast)"
        ${EndIf}
        MessageBox MB_ICONSTOP|MB_OK "$0" /SD IDOK
        SetErrorLevel ${BAD_OPTIONS}
        Quit
    ${EndIf}
    ; The database of an earlier install, unless /DB= names one; else the one that is found.
    ReadRegStr $EarlierDatabase HKCU "${SETTINGS_KEY}" "SarveDB_Path"
    StrCpy $Database $EarlierDatabase
    StrCpy $SearchFinished 1
    ${If} $3 == 1
        StrCpy $Database $4
    ${ElseIf} $Database == ""
        StrCpy $0 ""
        Call FindDatabases
    ${EndIf}
    ${If} $5 == 1
        StrCpy $INSTDIR $6
    ${EndIf}
    ${If} ${Silent}
        ; A search cut short is not sure of what it found.
        ${If} $SearchFinished != 1
        ${AndIf} $3 != 1
        ${AndIf} $EarlierDatabase == ""
            SetErrorLevel ${NO_DATABASE}
            Quit
        ${EndIf}
        Call CheckDatabase
        ${If} $0 != 0
            SetErrorLevel ${NO_DATABASE}
            Quit
        ${EndIf}
        Call WholeInstallFolder
        ${If} $0 == 0
            Call CheckFolder
        ${EndIf}
        ${If} $0 != 0
            SetErrorLevel ${NO_FOLDER}
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

; The install that the uninstall entry names, in $EarlierFolder, and whether it is this
; folder, in $SameFolder.
Function FindEarlierInstall
    ReadRegStr $EarlierFolder HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${IfNot} ${FileExists} "$EarlierFolder\uninstall.exe"
        StrCpy $EarlierFolder ""
    ${EndIf}
    StrCpy $SameFolder 0
    ${If} $EarlierFolder != ""
        finder::SameFolder "$EarlierFolder" "$INSTDIR"
        Pop $SameFolder
    ${EndIf}
FunctionEnd

; The one page before the install: what zantro is, the patrol database and the folder, each
; with a button to change it. Several databases found are listed for the user to pick.
Function ReadyPage
    Call FindEarlierInstall
    ; An upgrade says so: zantro is there already, and its files are replaced.
    ${If} $EarlierFolder != ""
        !insertmacro MUI_HEADER_TEXT "$(UpgradeTitle)" "$(ReadySubtitle)"
    ${Else}
        !insertmacro MUI_HEADER_TEXT "$(ReadyTitle)" "$(ReadySubtitle)"
    ${EndIf}
    nsDialogs::Create 1018
    Pop $0
    ${If} $EarlierFolder != ""
        ${NSD_CreateLabel} 0 0 100% 30u "$(UpgradeText)"
    ${Else}
        ${NSD_CreateLabel} 0 0 100% 28u "$(ReadyText)"
    ${EndIf}
    Pop $0
    ${If} $Found > 1
        ${NSD_CreateLabel} 0 33u 100% 10u "$(DatabaseSeveral)"
    ${Else}
        ${NSD_CreateLabel} 0 33u 100% 10u "$(DatabaseLabel)"
    ${EndIf}
    Pop $0
    ${NSD_CreateText} 0 44u 78% 13u "$Database"
    Pop $DatabaseField
    ${NSD_CreateBrowseButton} 80% 43u 20% 15u "$(Change)"
    Pop $0
    ${NSD_OnClick} $0 BrowseDatabase
    StrCpy $NoneLabel ""
    ${If} $Found > 1
        ; Each file with its last change and lines, then its path after a tab.
        nsDialogs::CreateControl LISTBOX ${__NSD_ListBox_STYLE}|${LBS_USETABSTOPS} \
            ${__NSD_ListBox_EXSTYLE} 0 60u 100% 30u ""
        Pop $FoundList
        System::Call '*(i 118) p .r1'
        SendMessage $FoundList ${LB_SETTABSTOPS} 1 $1
        System::Free $1
        ${NSD_OnChange} $FoundList PickDatabase
        StrCpy $0 $FoundList
        Call FindDatabases
        ; A search cut short says that it did not look everywhere.
        ${If} $SearchFinished != 1
            ${NSD_CreateLabel} 0 92u 100% 18u "$(SearchCut)"
        ${Else}
            ${NSD_CreateLabel} 0 92u 100% 18u "$(DatabaseText)"
        ${EndIf}
        Pop $0
    ${Else}
        ${NSD_CreateLabel} 0 61u 100% 18u "$(DatabaseText)"
        Pop $0
        ${If} $Database == ""
        ${AndIf} $SearchFinished != 1
            ${NSD_CreateLabel} 0 81u 100% 28u "$(SearchCutNone)"
            Pop $NoneLabel
        ${ElseIf} $Database == ""
            ${NSD_CreateLabel} 0 81u 100% 28u "$(DatabaseNone)"
            Pop $NoneLabel
        ${ElseIf} $SearchFinished != 1
        ${AndIf} $Found == 1
            ${NSD_CreateLabel} 0 81u 100% 28u "$(SearchCut)"
            Pop $0
        ${EndIf}
    ${EndIf}
    ${NSD_CreateLabel} 0 113u 100% 10u "$(FolderLabel)"
    Pop $0
    ${NSD_CreateText} 0 124u 78% 13u "$INSTDIR"
    Pop $FolderField
    ${NSD_CreateBrowseButton} 80% 123u 20% 15u "$(Change)"
    Pop $0
    ${NSD_OnClick} $0 BrowseFolder
    nsDialogs::Show
FunctionEnd

Function PickDatabase
    Pop $0
    ${NSD_LB_GetSelection} $FoundList $0
    ${WordFind} "$0" "$\t" "-1" $0
    ${NSD_SetText} $DatabaseField $0
FunctionEnd

Function BrowseDatabase
    Pop $0
    ${NSD_GetText} $DatabaseField $0
    ${If} $0 == ""
        StrCpy $0 "SarveDB.dat"
    ${EndIf}
    nsDialogs::SelectFileDialog open "$0" "$(DatabaseFilter)"
    Pop $0
    ${If} $0 != ""
        ${NSD_SetText} $DatabaseField $0
        ; Found now: the page no longer says that none was, and Return goes on.
        ${If} $NoneLabel != ""
            ShowWindow $NoneLabel ${SW_HIDE}
        ${EndIf}
        GetDlgItem $0 $HWNDPARENT 1
        SendMessage $HWNDPARENT ${WM_NEXTDLGCTL} $0 1
    ${EndIf}
FunctionEnd

Function BrowseFolder
    Pop $0
    ${NSD_GetText} $FolderField $0
    nsDialogs::SelectFolderDialog "$(FolderLabel)" "$0"
    Pop $0
    ${If} $0 != "error"
        ${NSD_SetText} $FolderField "$0"
    ${EndIf}
FunctionEnd

; Each cause of a refusal has its own sentence.
Function ReadyPageLeave
    ${NSD_GetText} $DatabaseField $Database
    Call CheckDatabase
    ${If} $0 == 1
    ${AndIf} $Found > 1
        StrCpy $0 "$(DatabasePick)"
    ${ElseIf} $0 == 1
        StrCpy $0 "$(DatabaseEmpty)"
    ${ElseIf} $0 == 2
        StrCpy $0 "$(DatabaseWildcard)"
    ${ElseIf} $0 == 3
        StrCpy $0 "$(DatabaseMissing)"
    ${ElseIf} $0 == 4
        StrCpy $0 "$(DatabaseCodePage)"
    ${ElseIf} $0 == 5
        StrCpy $0 "$(DatabaseFolder)"
    ${EndIf}
    ${If} $0 != 0
        MessageBox MB_ICONEXCLAMATION|MB_OK "$0"
        Abort
    ${EndIf}
    ${NSD_SetText} $DatabaseField $Database
    ; The folder without a trailing backslash, as the file names are joined to it.
    ${NSD_GetText} $FolderField $INSTDIR
    ${Do}
        StrCpy $0 $INSTDIR 1 -1
        StrLen $1 $INSTDIR
        ${IfThen} $0 != "\" ${|} ${Break} ${|}
        ${IfThen} $1 <= 3 ${|} ${Break} ${|}
        StrCpy $INSTDIR $INSTDIR -1
    ${Loop}
    Call WholeInstallFolder
    ${If} $0 == 0
        Call CheckFolder
    ${EndIf}
    ${If} $0 == 1
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(FolderBlocked)"
        Abort
    ${ElseIf} $0 == 2
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(FolderNotFull)"
        Abort
    ${EndIf}
    ${NSD_SetText} $FolderField $INSTDIR
FunctionEnd

; Wider Back and Next buttons, for "Install" in languages whose word for it is long: each takes
; a third more, to the left.
Function WidenButtons
    System::Call '*(i, i, i, i) p .r2'
    ${ForEach} $0 1 3 + 2 ; Next, then Back
        GetDlgItem $1 $HWNDPARENT $0
        System::Call 'user32::GetWindowRect(p r1, p r2)'
        System::Call 'user32::MapWindowPoints(p 0, p $HWNDPARENT, p r2, i 2)'
        System::Call '*$2(i .r3, i .r4, i .r5, i .r6)'
        IntOp $7 $5 - $3
        IntOp $8 $7 / 3
        ${If} $0 == 1
            IntOp $3 $3 - $8
            IntOp $7 $7 + $8
            StrCpy $9 $8 ; how far Back moves
        ${Else}
            IntOp $3 $3 - $9
            IntOp $3 $3 - $8
            IntOp $7 $7 + $8
        ${EndIf}
        IntOp $6 $6 - $4
        System::Call 'user32::SetWindowPos(p r1, p 0, i r3, i r4, i r7, i r6, i 0x14)'
    ${Next}
    System::Free $2
FunctionEnd

; After the install: how zantro is used, what each browser still needs, the extension folder as
; text to copy (Chrome's folder chooser does not start in the hidden AppData folder), and the
; readme in the user's language.
Function FinishPage
    ${If} $EarlierFolder != ""
        !insertmacro MUI_HEADER_TEXT "$(UpgradeFinishTitle)" "$(FinishSubtitle)"
    ${Else}
        !insertmacro MUI_HEADER_TEXT "$(FinishTitle)" "$(FinishSubtitle)"
    ${EndIf}
    GetDlgItem $0 $HWNDPARENT 1
    SendMessage $0 ${WM_SETTEXT} 0 "STR:$(FinishButton)"
    GetDlgItem $0 $HWNDPARENT 3
    ShowWindow $0 ${SW_HIDE}
    GetDlgItem $0 $HWNDPARENT 2
    EnableWindow $0 0
    nsDialogs::Create 1018
    Pop $0
    ; An upgrade tells whether an extension loaded from the earlier files takes the new ones
    ; only when reloaded; after a move, the earlier folder's extension is gone.
    ${If} $EarlierFolder == ""
        ${NSD_CreateLabel} 0 0 100% 26u "$(FinishUse)"
    ${ElseIf} $SameFolder != 1
        ${NSD_CreateLabel} 0 0 100% 26u "$(FinishMoved)"
    ${ElseIf} $ExtensionChanged == 1
        ${NSD_CreateLabel} 0 0 100% 26u "$(FinishReload)"
    ${Else}
        ${NSD_CreateLabel} 0 0 100% 26u "$(FinishNoReload)"
    ${EndIf}
    Pop $0
    ${NSD_CreateLabel} 0 27u 100% 10u "$(FinishIE)"
    Pop $0
    ; Where a policy keeps Chrome or Edge from helpers registered for one user, the page says so
    ; in place of their steps, which would not help.
    finder::UserHostsHidden
    Pop $0
    ${If} $0 == ""
        ${NSD_CreateLabel} 0 38u 100% 26u "${CHROMIUM_TEXT}"
    ${Else}
        ${NSD_CreateLabel} 0 38u 100% 26u "$(FinishPolicy)"
    ${EndIf}
    Pop $0
    ${NSD_CreateText} 0 66u 78% 13u "$INSTDIR\extension"
    Pop $ExtensionField
    SendMessage $ExtensionField ${EM_SETREADONLY} 1 0
    ${NSD_CreateButton} 80% 65u 20% 15u "$(Copy)"
    Pop $0
    ${NSD_OnClick} $0 CopyExtensionFolder
    ${NSD_CreateLabel} 0 83u 100% 34u "$(FinishFirefox)"
    Pop $0
    ${NSD_CreateLink} 0 120u 48% 10u "$(OpenReadme)"
    Pop $0
    SetCtlColors $0 0000FF transparent
    ${NSD_OnClick} $0 OpenReadme
    ${NSD_CreateLink} 52% 120u 48% 10u "$(OpenExtensionFolder)"
    Pop $0
    SetCtlColors $0 0000FF transparent
    ${NSD_OnClick} $0 OpenExtensionFolder
    nsDialogs::Show
FunctionEnd

Function CopyExtensionFolder
    Pop $0
    SendMessage $ExtensionField ${EM_SETSEL} 0 -1
    SendMessage $ExtensionField ${WM_COPY} 0 0
FunctionEnd

Function OpenReadme
    Pop $0
    ${If} $LANGUAGE == ${LANG_JAPANESE}
        ExecShell "open" "$INSTDIR\readme-ja.txt"
    ${Else}
        ExecShell "open" "$INSTDIR\readme-en.txt"
    ${EndIf}
FunctionEnd

Function OpenExtensionFolder
    Pop $0
    ExecShell "open" "$INSTDIR\extension"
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
    !insertmacro DeleteUserKey "${Key}"
!macroend
; Deletes a key of the user's; $2 becomes 0 when it is still there (one that was not there is
; nothing left).
!macro DeleteUserKey Key
    DeleteRegKey HKCU "${Key}"
    finder::UserKeyExists "${Key}"
    Pop $0
    ${IfThen} $0 == 1 ${|} StrCpy $2 0 ${|}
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

; A failed registration: the files put back as they were (an upgrade's earlier files), the
; registration of both views as it was before (an earlier install's, a ZIP install's, or
; none), the folders the install made taken away, and the earlier settings record.
Function Undo
    SetOutPath "$TEMP" ; the folder cannot go while it is the current one
    StrCpy $R9 $INSTDIR
    !insertmacro ZantroFiles RestoreFile
    !insertmacro RemoveFolders
    finder::RemoveMadeFolders "$INSTDIR" "$MadeFolder"
    finder::RestoreRegistration "$PLUGINSDIR\registration"
    Pop $0
    ${If} $EarlierDatabase == ""
        DeleteRegValue HKCU "${SETTINGS_KEY}" "SarveDB_Path"
        DeleteRegKey /ifempty HKCU "${SETTINGS_KEY}"
        DeleteRegKey /ifempty HKCU "Software\Pelorin"
    ${Else}
        WriteRegStr HKCU "${SETTINGS_KEY}" "SarveDB_Path" "$EarlierDatabase"
    ${EndIf}
FunctionEnd

Section
    SetDetailsPrint none
    InitPluginsDir
    ; An earlier install elsewhere is replaced, as an upgrade replaces its files in place.
    Call FindEarlierInstall
    ; No file that is replaced or removed may be in use: never a mix of old and new.
    StrCpy $R9 $INSTDIR
    Call WaitForFiles
    Pop $0
    ${If} $0 == 0
    ${AndIf} $EarlierFolder != ""
    ${AndIf} $SameFolder != 1
        StrCpy $R9 $EarlierFolder
        Call WaitForFiles
        Pop $0
    ${EndIf}
    ${If} $0 != 0
        SetDetailsView show
        SetErrorLevel ${FILE_IN_USE}
        Abort
    ${EndIf}
    ; Another program's file of one of zantro's names is never replaced: in a folder that holds
    ; no install of zantro's, any such file stops the install.
    finder::HoldsInstall "$INSTDIR"
    Pop $0
    ${If} $0 != 1
        StrCpy $R8 ""
        StrCpy $R9 $INSTDIR
        !insertmacro ZantroFiles FindForeign
        ${If} $R8 != ""
            SetDetailsView show
            !insertmacro Say "$(ForeignFile)"
            MessageBox MB_ICONSTOP|MB_OK "$(ForeignFile)" /SD IDOK
            SetErrorLevel ${NO_FOLDER}
            Abort
        ${EndIf}
    ${EndIf}
    ; What the install changes is saved first, to be given back exactly if it fails.
    finder::FirstMissing "$INSTDIR"
    Pop $MadeFolder
    finder::SaveRegistration "$PLUGINSDIR\registration"
    Pop $0
    ${If} $0 != 1
        SetDetailsView show
        !insertmacro Say "$(NotRegistered)"
        MessageBox MB_ICONSTOP|MB_OK "$(NotRegistered)" /SD IDOK
        SetErrorLevel ${NOT_REGISTERED}
        Abort
    ${EndIf}

    !insertmacro Say "$(StepFiles)"
    StrCpy $R9 $INSTDIR
    !insertmacro ZantroFiles KeepFile
    !insertmacro ZantroFiles PutFile
    SetOutPath "$INSTDIR"
    StrCpy $ExtensionChanged 0
    ${If} $SameFolder == 1
        !insertmacro ZantroFiles CompareExtensionFile
    ${EndIf}

    ; As setting -s: the settings record, the component (the 64-bit one first), the menu entry,
    ; the host keys.
    !insertmacro Say "$(StepRegister)"
    WriteRegStr HKCU "${SETTINGS_KEY}" "SarveDB_Path" "$Database"
    Call Register
    ${If} $0 != 0
        Call Undo
        SetDetailsView show
        !insertmacro Say "$(NotRegistered)"
        MessageBox MB_ICONSTOP|MB_OK "$(NotRegistered)" /SD IDOK
        SetErrorLevel ${NOT_REGISTERED}
        Abort
    ${EndIf}
    !insertmacro Say "$(StepBrowsers)"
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
    ; Run in place, the uninstaller ends when its work is done, with its status.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" \
        '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    ${GetSize} "$INSTDIR" "/S=0K" $0 $2 $3
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

    ; The earlier folder's files go; one install, one entry.
    ${If} $EarlierFolder != ""
    ${AndIf} $SameFolder != 1
        StrCpy $R9 $EarlierFolder
        !insertmacro ZantroFiles RemoveFile
        !insertmacro RemoveFolders
    ${EndIf}
    !insertmacro Say "$(StepDone)"
    ; Done: the progress page goes on to the finish page by itself.
    SetAutoClose true
SectionEnd

Function un.onInit
    ; The folder as it is, however the uninstaller was started.
    finder::WholeFolder "$INSTDIR"
    Pop $0
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
FunctionEnd

Section Uninstall
    SetDetailsPrint none
    StrCpy $R9 $INSTDIR
    Call un.WaitForFiles
    Pop $0
    ${If} $0 != 0
        SetDetailsView show
        SetErrorLevel ${FILE_IN_USE}
        Abort
    ${EndIf}
    ; An uninstaller left in a folder that is no longer the install (one from before an install
    ; elsewhere) removes its own files alone: the registration and the keys are the install's.
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    StrCpy $0 1
    ${If} $1 != ""
        finder::SameFolder "$1" "$INSTDIR"
        Pop $0
    ${EndIf}
    ${If} $0 == 1
        !insertmacro Say "$(StepUnregister)"
        ; The 64-bit registration first, as setting -u removes it; then whatever is left of the
        ; component's keys, whether or not its files are there.
        ${If} ${RunningX64}
        ${AndIf} ${FileExists} "$INSTDIR\zantro64.dll"
            !insertmacro Regsvr32 "/u /s" zantro64.dll $0
        ${EndIf}
        ${If} ${FileExists} "$INSTDIR\zantro.dll"
            !insertmacro Regsvr32 "/u /s" zantro.dll $0
        ${EndIf}
        finder::RemoveRegistration
        Pop $2
        !insertmacro DeleteUserKey "${SETTINGS_KEY}"
        !insertmacro DeleteUserKey "${MENU_ENTRY_KEY}"
        !insertmacro DeleteUserKey "Software\Google\Chrome\NativeMessagingHosts\${HOST}"
        !insertmacro DeleteUserKey "Software\Microsoft\Edge\NativeMessagingHosts\${HOST}"
        !insertmacro DeleteUserKey "Software\Mozilla\NativeMessagingHosts\${HOST}"
        !insertmacro StoreOffers DeleteOffer
        ; Never an entry gone while a key of zantro's is left: the entry stays to remove it.
        ${If} $2 != 1
            SetDetailsView show
            !insertmacro Say "$(UnKeysLeft)"
            MessageBox MB_ICONSTOP|MB_OK "$(UnKeysLeft)" /SD IDOK
            SetErrorLevel ${NOT_REGISTERED}
            Abort
        ${EndIf}
        DeleteRegKey /ifempty HKCU "Software\Pelorin"
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
    !insertmacro Say "$(StepFilesRemoved)"
    SetOutPath "$TEMP" ; the folder cannot go while it is the current one
    StrCpy $R9 $INSTDIR
    !insertmacro ZantroFiles RemoveFile
    !insertmacro RemoveFolders
    ; Run in place (as the quiet uninstall string runs it), the uninstaller holds its own file
    ; open: it and the folder go as soon as this process has ended.
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        GetTempFileName $1
        CopyFiles /SILENT "$PLUGINSDIR\finder.dll" "$1"
        System::Call 'kernel32::GetCurrentProcessId() i .r0'
        Exec '"$SYSDIR\rundll32.exe" "$1",RemoveAfterExit $0 $INSTDIR'
    ${EndIf}
    SetAutoClose true
SectionEnd
