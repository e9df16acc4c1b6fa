; zantro's installer, for one Windows user and without an administrator: the files of the
; install directory in a folder of the user's, and then what a standard user's "setting -s"
; sets up there: the settings record, the component registered for the user alone (both
; bitnesses on 64-bit Windows), the browser's menu entry and the other browsers' host keys. An
; uninstall entry of the user's lists zantro under Settings > Apps.
;
; makensis -DVERSION=0.3 -DFILES=DIR -DOUTFILE=FILE zantro.nsi
; The patrol database is the one that /DB= names, else the settings record's, else the one
; that a search finds (plugin.dll). Silent: setup.exe /S [/DB=DATABASE] [/D=FOLDER]. Exit
; status: 0 installed; 2 no patrol database (or several found, or a search cut short, and none
; named); 3 the component could not be registered; 4 a file of zantro's is in use; 5 the
; folder cannot be made (no full path, or a file in the way) or holds another program's file
; of one of zantro's names; 6 the command line holds an option that is unknown, repeated, or
; /D= before another; 7 another install or uninstall of zantro's did not end within 30 seconds.
; Whatever fails leaves things as they were, and a run stopped at any point (ended from
; outside, or the power cut) is undone by the next run of either program. The uninstaller's: 0
; removed, 3 a key of zantro's could not be removed, 4 a file is in use, 5 the folder is not
; the install's, 7 another run (in each case nothing removed).
; Everything that decides or changes the machine is plugin.dll's: the command line, the
; checks, and the install and the uninstall as lists of steps that undo themselves; the script
; unpacks the files into its plug-ins folder, draws the pages and calls.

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
; The files keep no time of the build: two builds of one commit give the same installer.
SetDateSave off
RequestExecutionLevel user

!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include WordFunc.nsh

!define SETTINGS_KEY "Software\Pelorin\zantro"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zantro"
!define NO_DATABASE 2
!define FILE_IN_USE 4
!define NO_FOLDER 5
!define BAD_OPTIONS 6
!define OTHER_RUN 7
!ifndef LBS_USETABSTOPS
    !define LBS_USETABSTOPS 0x0080
!endif
!ifndef LB_SETTABSTOPS
    !define LB_SETTABSTOPS 0x0192
!endif
; The stores' IDs of a release build, or empty: the browsers are offered zantro from there.
!ifndef CHROME_STORE_ID
    !define CHROME_STORE ""
!else
    !define CHROME_STORE "${CHROME_STORE_ID}"
!endif
!ifndef EDGE_STORE_ID
    !define EDGE_STORE ""
!else
    !define EDGE_STORE "${EDGE_STORE_ID}"
!endif

Name "zantro"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\zantro"
; An upgrade goes where the earlier install went, unless /D= says otherwise.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "zantro ${VERSION}"
; The progress page tells its step in its status line; a failure stays there, told in a
; message box too.
ShowInstDetails hide
ShowUninstDetails hide

Var MachineFolder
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
; The folder that the finish page shows and opens.
Var ShownFolder
; The install that the uninstall entry names, before this one; whether it is in the folder of
; this install; another program's file of one of zantro's names in the folder.
Var EarlierFolder
Var SameFolder
; The earlier install's folder and the machine's, as the pages show them.
Var ShownEarlier
Var ShownMachine
Var Foreign
; Whether the extension's files of an upgrade changed: a browser that loaded them reloads.
Var ExtensionChanged
; The uninstall's outcome, for its last page, and the outermost folder the install made.
Var Removed
Var MadeFolder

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
UninstPage custom un.DonePage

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

; A line of the progress page: the page shows zantro's own lines alone.
!macro Say Text
    SetDetailsPrint both
    DetailPrint "${Text}"
    SetDetailsPrint none
!macroend

; A failure: told on the progress page, with its status; where a step's undo did not take ($R6,
; from the plug-in), the text says so. Fail tells it in a message box too (none when silent);
; Stop, after the user has answered one already, does not.
!macro Stop Text Status
    StrCpy $R5 "${Text}"
    ${If} $R6 > 0
        StrCpy $R5 "$R5 $(UndoIncomplete)"
    ${EndIf}
    SetDetailsView show
    !insertmacro Say "$R5"
    !if "${Status}" != ""
        SetErrorLevel ${Status}
        Abort
    !endif
!macroend
!macro Fail Text Status
    !insertmacro Stop "${Text}" ""
    MessageBox MB_ICONSTOP|MB_OK "$R5" /SD IDOK
    SetErrorLevel ${Status}
    Abort
!macroend

; $Database, checked and made whole; $0 is why it is no patrol database (0 when it is one).
Function CheckDatabase
    plugin::CheckDatabase "$Database"
    Pop $0
    Pop $Database
FunctionEnd

; $INSTDIR, checked and made whole; $0 is why it cannot be the install folder (0 when it can).
Function CheckFolder
    plugin::CheckFolder "$INSTDIR"
    Pop $0
    Pop $1
    ${IfThen} $0 == 0 ${|} StrCpy $INSTDIR $1 ${|}
FunctionEnd

; The databases that plugin.dll finds, the most recently changed first: their number in $Found,
; whether the search looked everywhere in $SearchFinished, and, when one was found, that one in
; $Database. With a list box in $0, the list box gets them, each with its last change and its
; number of lines, which tell the user which one the patrol program uses.
Function FindDatabases
    Push $1
    Push $2
    Push $3
    Push $4
    plugin::FindDatabases
    Pop $SearchFinished
    Pop $Found
    ${For} $1 1 $Found
        Pop $2
        ${If} $Found == 1
            StrCpy $Database $2
        ${ElseIf} $0 != ""
            plugin::DescribeFile "$2"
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

; The install that the uninstall entry names, in $EarlierFolder, whether it is this folder, in
; $SameFolder, and another program's file in this folder, in $Foreign.
Function FindEarlier
    plugin::FindEarlier "$INSTDIR"
    Pop $EarlierFolder
    Pop $SameFolder
    Pop $Foreign
FunctionEnd

; This run's turn: another install or uninstall of zantro's ends first (or the run stops,
; with its status), and what a run that was stopped left is undone, or finished. Keeps $0 to
; $6 as they were.
!macro BeginRun Prefix
Function ${Prefix}BeginRun
    Push $0
    Push $1
    Push $2
    plugin::BeginRun
    Pop $0 ; the status
    Pop $1 ; whether a stopped run was found
    Pop $2 ; its steps that could not be undone
    ${If} $0 == ${OTHER_RUN}
        MessageBox MB_ICONSTOP|MB_OK "$(OtherRun)" /SD IDOK
        SetErrorLevel ${OTHER_RUN}
        Quit
    ${ElseIf} $0 != 0
        MessageBox MB_ICONSTOP|MB_OK "$(FolderNotWritten)" /SD IDOK
        SetErrorLevel $0
        Quit
    ${EndIf}
    ${If} $2 > 0
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(StoppedRunLeft)" /SD IDOK
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro BeginRun ""
!insertmacro BeginRun "un."

Function .onInit
    ; The command line as Windows programs read theirs, and only so: an option it does not
    ; know, one given twice, or /D= before another is refused, not guessed at, and a /S
    ; anywhere means no window.
    plugin::ReadOptions
    Pop $0 ; how it was read
    Pop $1 ; the option not read
    Pop $2 ; /S
    Pop $3 ; /DB= given
    Pop $4 ; /DB=
    Pop $5 ; /D= given
    Pop $6 ; /D=
    ${If} $2 == 1
        SetSilent silent
    ${Else}
        SetSilent normal
    ${EndIf}
    Call BeginRun
    ; A path too long for an option is refused as the page refuses one too long.
    ${If} $0 == 4
        MessageBox MB_ICONSTOP|MB_OK "$(DatabaseTooLong)" /SD IDOK
        SetErrorLevel ${NO_DATABASE}
        Quit
    ${ElseIf} $0 == 5
        MessageBox MB_ICONSTOP|MB_OK "$(FolderTooLong)" /SD IDOK
        SetErrorLevel ${NO_FOLDER}
        Quit
    ${ElseIf} $0 != 0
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
    ReadRegStr $Database HKCU "${SETTINGS_KEY}" "SarveDB_Path"
    StrCpy $7 $Database
    StrCpy $SearchFinished 1
    ${If} $3 == 1
        StrCpy $Database $4
    ${ElseIf} $Database == ""
        StrCpy $0 ""
        Call FindDatabases
    ${EndIf}
    ${If} $5 == 1
        StrCpy $INSTDIR $6
    ${Else}
        ; Where the install is now, after a run that this one waited for.
        ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
        ${IfThen} $0 != "" ${|} StrCpy $INSTDIR $0 ${|}
    ${EndIf}
    ${If} ${Silent}
        ; A search cut short is not sure of what it found.
        ${If} $SearchFinished != 1
        ${AndIf} $3 != 1
        ${AndIf} $7 == ""
            SetErrorLevel ${NO_DATABASE}
            Quit
        ${EndIf}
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

; The one page before the install: what zantro is, the patrol database and the folder, each
; with a button to change it. Several databases found are listed for the user to pick.
Function ReadyPage
    Call FindEarlier
    ; An install for every user of this computer (the administrator's package) is named: this
    ; one, the user's own, comes first for the user.
    plugin::MachineInstall
    Pop $MachineFolder
    ; A long path shortened in its middle: every sentence stays whole.
    plugin::ShortenPath "$MachineFolder" 36
    Pop $ShownMachine
    plugin::ShortenPath "$EarlierFolder" 60
    Pop $ShownEarlier
    ${If} $MachineFolder != ""
        StrCpy $1 "$(MachineSubtitle)"
    ${Else}
        StrCpy $1 "$(ReadySubtitle)"
    ${EndIf}
    ; An upgrade says so: zantro is there already, and its files are replaced.
    ${If} $EarlierFolder != ""
        !insertmacro MUI_HEADER_TEXT "$(UpgradeTitle)" "$1"
    ${Else}
        !insertmacro MUI_HEADER_TEXT "$(ReadyTitle)" "$1"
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
    ${ElseIf} $0 == 6
        StrCpy $0 "$(DatabaseTooLong)"
    ${EndIf}
    ${If} $0 != 0
        MessageBox MB_ICONEXCLAMATION|MB_OK "$0"
        Abort
    ${EndIf}
    ${NSD_SetText} $DatabaseField $Database
    ${NSD_GetText} $FolderField $INSTDIR
    Call CheckFolder
    ${If} $0 == 1
        StrCpy $0 "$(FolderBlocked)"
    ${ElseIf} $0 == 2
        StrCpy $0 "$(FolderNotFull)"
    ${ElseIf} $0 == 3
        StrCpy $0 "$(FolderTooLong)"
    ${ElseIf} $0 == 4
        StrCpy $0 "$(FolderOfMachine)"
    ${Else}
        Call FindEarlier
        ${If} $Foreign != ""
            StrCpy $R8 $Foreign
            StrCpy $0 "$(ForeignFile)"
        ${EndIf}
    ${EndIf}
    ${If} $0 != 0
        MessageBox MB_ICONEXCLAMATION|MB_OK "$0"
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
    ; Each of Chrome and Edge: its store, its extensions page, or a policy that keeps it from
    ; helpers registered for one user (plugin.dll decides which).
    plugin::FinishLines "${CHROME_STORE}" "${EDGE_STORE}"
    Pop $1 ; Chrome: 0 load unpacked, 1 its store, 2 a policy
    Pop $2 ; Edge
    Pop $3 ; one line for both
    Pop $4 ; whether one loads the extension folder
    ${If} $3 == 1
        ${If} $1 == 2
            StrCpy $5 "$(FinishPolicyBoth)"
        ${Else}
            StrCpy $5 "$(FinishChromiumUnpacked)"
        ${EndIf}
    ${Else}
        ${If} $1 == 0
            StrCpy $5 "$(FinishChromeUnpacked)"
        ${ElseIf} $1 == 1
            StrCpy $5 "$(FinishChromeStore)"
        ${Else}
            StrCpy $5 "$(FinishPolicyChrome)"
        ${EndIf}
        ${If} $2 == 0
            StrCpy $5 "$5$\r$\n$(FinishEdgeUnpacked)"
        ${ElseIf} $2 == 1
            StrCpy $5 "$5$\r$\n$(FinishEdgeStore)"
        ${Else}
            StrCpy $5 "$5$\r$\n$(FinishPolicyEdge)"
        ${EndIf}
    ${EndIf}
    ${NSD_CreateLabel} 0 38u 100% 26u "$5"
    Pop $0
    ; The folder to copy: the extension's, where a line above says to load it, else zantro's
    ; own, where Firefox's add-on is.
    ${If} $4 == 1
        StrCpy $ShownFolder "$INSTDIR\extension"
        StrCpy $5 "$(FinishFirefox)"
    ${Else}
        StrCpy $ShownFolder "$INSTDIR"
        StrCpy $5 "$(FinishFirefoxAbove)"
    ${EndIf}
    ${NSD_CreateText} 0 66u 78% 13u "$ShownFolder"
    Pop $ExtensionField
    SendMessage $ExtensionField ${EM_SETREADONLY} 1 0
    ${NSD_CreateButton} 80% 65u 20% 15u "$(Copy)"
    Pop $0
    ${NSD_OnClick} $0 CopyExtensionFolder
    ${NSD_CreateLabel} 0 83u 100% 34u "$5"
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
    ExecShell "open" "$ShownFolder"
FunctionEnd

Section
    SetDetailsPrint none
    StrCpy $R6 0
    InitPluginsDir
    ; zantro's files, unpacked where the steps take them from.
    !insertmacro Say "$(StepFiles)"
    ClearErrors
!include "${CONTENTS}\files.nsh"
    WriteUninstaller "$PLUGINSDIR\files\uninstall.exe"
    ; Out of the plug-ins folder, which goes as the installer ends: a folder that is a
    ; process's current one cannot be removed.
    SetOutPath "$TEMP"
    ${If} ${Errors}
        !insertmacro Fail "$(NotUnpacked)" ${NO_FOLDER}
    ${EndIf}
    Call FindEarlier
    ; The files, the settings record, the component, the menu entry, the host keys and the
    ; uninstall entry, as one list: all of it or nothing.
    ${Do}
        plugin::Install "$INSTDIR" "$Database" "$PLUGINSDIR\files" "${VERSION}" \
            "${CHROME_STORE}" "${EDGE_STORE}"
        Pop $0 ; the status
        Pop $1 ; whether what failed is the browsers' helper
        Pop $R8 ; what failed
        Pop $R6 ; how many of the steps done could not be undone
        Pop $ExtensionChanged
        ${If} $0 != ${FILE_IN_USE}
            ${Break}
        ${EndIf}
        ${If} $1 == 1
            StrCpy $R7 "$(HostUser)"
        ${Else}
            StrCpy $R7 "$(ComponentUser)"
        ${EndIf}
        MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "$(FileInUse)" /SD IDCANCEL IDRETRY again
        !insertmacro Stop "$(FileInUseDetail)" ${FILE_IN_USE}
        again:
    ${Loop}
    ${If} $0 == ${NO_DATABASE}
        !insertmacro Fail "$(DatabaseMissing)" $0
    ${ElseIf} $0 == ${NO_FOLDER}
        !insertmacro Fail "$(FolderNotWritten)" $0
    ${ElseIf} $0 != 0
        !insertmacro Fail "$(NotRegistered)" $0
    ${EndIf}
    !insertmacro Say "$(StepDone)"
    ; Done: the progress page goes on to the finish page by itself.
    SetAutoClose true
SectionEnd

Function un.onInit
    ; _?= takes the rest of the command line as the folder: a /S that a deployment tool adds
    ; after the entry's UninstallString stands there.
    plugin::UninstallFolder "$INSTDIR"
    Pop $0 ; whether /S came after the folder
    Pop $INSTDIR
    ${If} $0 == 1
        SetSilent silent
    ${EndIf}
    Call un.BeginRun
    ; The patrol database, which stays: the last page names it.
    ReadRegStr $Database HKCU "${SETTINGS_KEY}" "SarveDB_Path"
    ReadRegStr $MadeFolder HKCU "${UNINSTALL_KEY}" "MadeFolder"
FunctionEnd

Section Uninstall
    SetDetailsPrint none
    StrCpy $R6 0
    InitPluginsDir
    !insertmacro Say "$(StepUninstall)"
    ; Run in place, the uninstaller holds its own file open: it and the folder go once this
    ; process has ended, unless the install is there still.
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        plugin::StartRemover "$INSTDIR" "$MadeFolder"
        Pop $0
    ${EndIf}
    ${Do}
        plugin::Uninstall "$INSTDIR" "${CHROME_STORE}" "${EDGE_STORE}"
        Pop $0 ; the status
        Pop $1 ; whether what failed is the browsers' helper
        Pop $R8 ; what failed
        Pop $R6 ; how many of the steps done could not be undone
        ${If} $0 != ${FILE_IN_USE}
            ${Break}
        ${EndIf}
        ${If} $1 == 1
            StrCpy $R7 "$(HostUser)"
        ${Else}
            StrCpy $R7 "$(ComponentUser)"
        ${EndIf}
        MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "$(UnFileInUse)" /SD IDCANCEL IDRETRY again
        !insertmacro Stop "$(UnFileInUseDetail)" ${FILE_IN_USE}
        again:
    ${Loop}
    ${If} $0 == ${NO_FOLDER}
        !insertmacro Fail "$(UnNotTheInstall)" $0
    ${ElseIf} $0 != 0
        !insertmacro Fail "$(UnKeysLeft)" $0
    ${EndIf}
    StrCpy $Removed 1
    SetAutoClose true
SectionEnd

; The uninstall's last page: what went and what stays.
Function un.DonePage
    ${If} $Removed != 1
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "$(UninstallDoneTitle)" "$(UninstallDoneSubtitle)"
    GetDlgItem $0 $HWNDPARENT 1
    SendMessage $0 ${WM_SETTEXT} 0 "STR:$(FinishButton)"
    GetDlgItem $0 $HWNDPARENT 3
    ShowWindow $0 ${SW_HIDE}
    GetDlgItem $0 $HWNDPARENT 2
    EnableWindow $0 0
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 30u "$(UninstallDone)"
    Pop $0
    ${If} $Database != ""
        ${NSD_CreateLabel} 0 34u 100% 10u "$(UninstallKept)"
        Pop $0
        ${NSD_CreateText} 0 46u 100% 13u "$Database"
        Pop $0
        SendMessage $0 ${EM_SETREADONLY} 1 0
    ${EndIf}
    ${NSD_CreateLabel} 0 66u 100% 30u "$(UninstallExtensions)"
    Pop $0
    nsDialogs::Show
FunctionEnd
