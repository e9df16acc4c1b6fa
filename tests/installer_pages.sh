#!/usr/bin/env bash
# installer_pages.sh SOURCE BUILD SETUP STORES-SETUP: the installer SETUP as a person sees it,
# in Japanese and in English, and the finish page of STORES-SETUP, built with the stores' IDs.
# Under Xvfb, in a Wine prefix of its own whose graphics driver is X11, the installer is walked
# with the Return key: found by the installer in Documents, the patrol database takes a
# double-click and two presses (Install, Finish). The pages when several databases or none are
# found, a refusal, a search that ran out of time, an upgrade, a file in use, an install for
# every user already there, the finish page under each browser's policy (and with the machine's
# helper), a long folder, a second installer beside the first and the uninstaller's
# two pages are walked too. Each page is saved
# as BUILD/screenshots/installer-LANG-N-PAGE.png for a person to look at. Checks that each page
# came, how many keys were pressed, that the install was made and removed, and that the finish
# page's Copy button puts the extension folder on the clipboard.
set -uo pipefail
source=$1 build=$2 setup_exe=$3 stores_exe=$4
. "$source/tests/check.sh"
export WINEPREFIX="$build/wineprefix-pages"
"$source/cmake/wine-prefix" "$WINEPREFIX"
. "$source/cmake/wine-env.sh"
run_wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
shots="$build/screenshots"
mkdir -p "$shots"

# The prefix's desktop starts anew, on an X server of its own: the server picks a free display
# and names it once it takes connections (a program started before that has no screen to
# open, and its window never comes).
wineserver -k 2>/dev/null
named="$shots/.display"
rm -f "$named"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$named" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
for _ in $(seq 300); do [ -s "$named" ] && break; sleep 0.1; done
display=":$(tr -dc 0-9 <"$named")"
rm -f "$named"
if [ "$display" = : ]; then
    check "the X server took connections within 30 seconds" yes no
    exit 1
fi
export DISPLAY=$display

screen() { import -display "$display" -window root "$1" 2>/dev/null; }
# Saves the screen once it differs from the last page and has stood still for STILL tenths of
# a second (a page after the progress, which pauses while a component registers, waits
# longer); gives 1 when no new page came within 600 looks (a minute or more; on a busy machine
# the page after a search through a folder of 200,000 files once took more than 30 seconds),
# keeping the last look as FILE-timeout.png.
last=""
page() { # page FILE STILL
    local tmp="$shots/.now.png" previous="" sum same=0
    for _ in $(seq 600); do
        sleep 0.1
        screen "$tmp" || continue
        sum=$(md5sum <"$tmp")
        if [ "$sum" != "$last" ] && [ "$sum" = "$previous" ]; then
            same=$((same + 1))
            if [ $same -ge "$2" ]; then
                mv "$tmp" "$1"
                last=$sum
                return 0
            fi
        else
            same=0
        fi
        previous=$sum
    done
    # What the screen showed when the wait ended, for a person to see why.
    [ -f "$tmp" ] && mv "$tmp" "${1%.png}-timeout.png"
    return 1
}

# Walks the program SETUP with the Return key (LAST-KEY on the last page), saving each page
# named in NAMES as installer-LANG-NAME.png; a name that starts with a dot is waited for but
# not kept, one that ends in "+" comes after the progress. Gives 1 when a page did not come.
# The program runs in the background as $setup; $presses counts the keys.
walk() { # walk SETUP LAST-KEY NAME...
    local setup_file=$1 last_key=$2 name file still key
    shift 2
    presses=0
    last=""
    screen "$shots/.empty.png" && last=$(md5sum <"$shots/.empty.png")
    rm -f "$shots/.empty.png"
    LC_ALL= LANG=ja_JP.UTF-8 LC_MESSAGES=$messages wine "$setup_file" ${walk_args:+"$walk_args"} \
        >/dev/null 2>&1 &
    setup=$!
    for name in "$@"; do
        key=Return
        [ "$name" = "${*: -1}" ] && key=$last_key
        still=2
        [ "${name: -1}" = + ] && still=15
        name=${name%+}
        file="$shots/installer-$lang-$name.png"
        [ "${name:0:1}" = . ] && file="$shots/$name.png"
        if ! page "$file" $still; then
            # Whether the program was still there to show it, for the reader of the log.
            local state="still running"
            if ! kill -0 $setup 2>/dev/null; then
                wait $setup
                state="ended with status $?"
            fi
            check "$lang: the $name page came" yes "no (the installer $state)"
            return 1
        fi
        [ "${name:0:1}" = . ] && rm -f "$file"
        # The window takes the key once it has the focus.
        xdotool search --name 'zantro' windowactivate --sync 2>/dev/null
        xdotool key "$key"
        presses=$((presses + 1))
    done
    check "$lang: the pages came: $*" yes yes
}

# Closes the windows of the program walked: killing the wine command leaves them.
close() {
    local window
    for window in $(xdotool search --name 'zantro' 2>/dev/null); do
        kill "$(xdotool getwindowpid "$window" 2>/dev/null)" 2>/dev/null
    done
    kill $setup 2>/dev/null
    wait $setup 2>/dev/null
}

# Until the installer has ended, for at most 20 seconds.
ended() {
    for _ in $(seq 100); do kill -0 $setup 2>/dev/null || break; sleep 0.2; done
    check "$lang: the installer ended" yes "$(kill -0 $setup 2>/dev/null && echo no || echo yes)"
    kill $setup 2>/dev/null
}

installed_folder() {
    run_wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zantro' \
        /v InstallLocation 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}

c="$WINEPREFIX/drive_c"
documents=$(ls -d "$c"/users/*/Documents | grep -v /Public/ | head -1)
mkdir -p "$documents/Patrol" "$c/Old patrol"
database="$documents/Patrol/SarveDB.dat"
for lang in ja en; do
    # English: the interface language English, the code page 932, as on an English Windows
    # set to Japanese for programs that are not Unicode. Wine links a Japanese font to its
    # interface font (which shows the menu entry's name) only with such a code page.
    messages=$([ $lang = ja ] && echo ja_JP.UTF-8 || echo en_US.UTF-8)
    run_wine reg delete 'HKCU\Software\Pelorin' /f >/dev/null 2>&1
    printf 'Existing page\thttp://example.org/\t1\t0\r\n' >"$database"
    before=$(md5sum <"$database")

    # No database anywhere: the page says where a patrol program keeps it, and Install alone
    # is refused with its own sentence.
    mv "$database" "$c/Old patrol/kept.dat"
    walk "$setup_exe" Return 1-none 2-none-refused
    close
    # Two, in Documents and in AppData\Roaming: the user picks, and Install alone is refused.
    roaming=$(dirname "$documents")/AppData/Roaming/Patrol
    mkdir -p "$roaming"
    cp "$c/Old patrol/kept.dat" "$roaming/SarveDB.dat"
    mv "$c/Old patrol/kept.dat" "$database"
    touch -d '1 day ago' "$roaming/SarveDB.dat"
    walk "$setup_exe" Return 3-several 4-several-refused
    close
    rm -r "$roaming"

    # A search that ran out of its time, in a Desktop folder of 200,000 files, says so beside
    # the one file it found.
    local_patrol=$(dirname "$documents")/AppData/Local/Patrol
    desktop=$(ls -d "$c"/users/*/Desktop | grep -v /Public/ | head -1)
    # The folder is filled beside the prefix's users and moved in whole, and moved out before it
    # goes: one change each in the Desktop, not 200,000 while the prefix runs. The search's
    # thread may then still be inside one call on that folder as the installer goes on: the
    # page comes only if the plug-in stays loaded under it.
    mkdir -p "$local_patrol" "$c/many"
    cp "$database" "$local_patrol/SarveDB.dat"
    mv "$database" "$c/Old patrol/kept.dat"
    (cd "$c/many" && seq 200000 | xargs touch)
    mv "$c/many" "$desktop/many"
    walk "$setup_exe" Escape 14-cut-short
    close
    mv "$desktop/many" "$c/many"
    rm -r "$c/many" "$local_patrol"
    mv "$c/Old patrol/kept.dat" "$database"

    # One, found in Documents: the double-click, then Return on two pages.
    walk "$setup_exe" Return 5-ready 6-finish+
    ended
    check "$lang: from the double-click to the end, the keys pressed" 2 $presses
    folder=$(installed_folder)
    check "$lang: installed in the user's programs folder" '\Programs\zantro' "${folder: -16}"
    check "$lang: the found database is recorded" 'Documents\Patrol\SarveDB.dat' \
        "$(run_wine reg query 'HKCU\Software\Pelorin\zantro' /v SarveDB_Path 2>/dev/null |
           tr -d '\r' | sed -n 's/.*REG_SZ *//p' | grep -o 'Documents.*')"
    check "$lang: the menu entry names the installed page" "$folder\AddRoundList.html" \
        "$(run_wine reg query 'HKCU\Software\Microsoft\Internet Explorer\MenuExt' /s 2>/dev/null |
           tr -d '\r' | LC_ALL=C sed -n 's/.*REG_SZ *//p')"

    # Installing again, over an earlier release whose extension differs: the pages say that
    # zantro is installed already, and that an extension loaded before is to be reloaded.
    echo "// an earlier release" >>"$(winepath -u "$folder\extension\background.js" 2>/dev/null)"
    walk "$setup_exe" Return 12-upgrade 13-upgrade-finish+
    ended
    check "$lang: the upgrade kept its folder" "$folder" "$(installed_folder)"

    # Installing again while a program has loaded zantro.dll: the installer says which file and
    # which program, and offers Retry and Cancel; Cancel leaves the install as it was, and the
    # progress page stays with the failure.
    LC_ALL= LANG=ja_JP.UTF-8 wine "$build/tests/holder.exe" --load "$folder\zantro.dll" 60000 \
        >/dev/null 2>&1 &
    holder=$!
    sleep 2
    walk "$setup_exe" Escape .ready 7-in-use
    page "$shots/installer-$lang-8-in-use-stopped.png" 5 ||
        check "$lang: the progress page stayed after the failure" yes no
    close
    kill $holder 2>/dev/null
    wait $holder 2>/dev/null

    # The uninstaller as Settings > Apps starts it (in place): Return removes zantro, and its
    # last page says what went and that the patrol list stays; Return closes it.
    temp=$(ls -d "$c"/users/*/Temp | grep -v /Public/ | head -1)
    # A copy left by an uninstaller that an earlier run stopped is not this one's.
    rm -rf "$temp"/~nsu*
    walk_args="_?=$folder" walk "$folder\uninstall.exe" Return 9-uninstall 15-uninstalled+
    ended
    for _ in $(seq 50); do [ -z "$(installed_folder)" ] && break; sleep 0.2; done
    check "$lang: the uninstaller removed the install" "" "$(installed_folder)"
    check "$lang: the database is as it was" "$before" "$(md5sum <"$database")"
    check "$lang: no copy of the uninstaller is left" "" "$(ls -d "$temp"/~nsu* 2>/dev/null)"

    # A build with the stores' IDs: its finish page says that Chrome and Edge ask. Its Copy
    # button (Alt+C) puts zantro's folder, where Firefox's add-on is, on the clipboard.
    walk "$stores_exe" alt+c .ready 10-stores-finish+
    folder=$(installed_folder)
    copied=""
    for _ in $(seq 20); do
        copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null | tr -d '\r')
        [ -n "$copied" ] && break
        sleep 0.25
    done
    check "$lang: Copy puts zantro's folder on the clipboard" "$folder" "$copied"
    xdotool key alt+f
    ended
    [ -n "$folder" ] && run_wine "$folder\uninstall.exe" /S "_?=$folder" >/dev/null 2>&1

    # On a computer where the administrator's package installed zantro for every user, the
    # first page names that install, which this one for the user comes before: a long folder
    # shortened in its middle, the sentence whole.
    machine='C:\Program Files\Pelorin Company Tools\Patrol Add-ons\zantro'
    mkdir -p "$c/Program Files/Pelorin Company Tools/Patrol Add-ons/zantro"
    run_wine reg add 'HKLM\Software\Pelorin\zantro' /v InstallFolder /d "$machine\\" \
        /f >/dev/null 2>&1
    walk "$setup_exe" Escape 17-machine-ready
    close
    # Its helper registered for every user: a policy that hides the user's own hides nothing,
    # and the finish page gives each browser's step to load the extension.
    hosts=$(printf '%s ' 'HKLM\Software\Google\Chrome\NativeMessagingHosts\com.pelorin.zantro' \
                         'HKLM\Software\Microsoft\Edge\NativeMessagingHosts\com.pelorin.zantro')
    for host in $hosts; do
        run_wine reg add "$host" /ve /d "$machine\\com.pelorin.zantro.chromium.json" /f \
            >/dev/null 2>&1
    done
    for key in 'HKCU\Software\Policies\Google\Chrome' 'HKCU\Software\Policies\Microsoft\Edge'; do
        run_wine reg add "$key" /v NativeMessagingUserLevelHosts /t REG_DWORD /d 0 /f \
            >/dev/null 2>&1
    done
    walk "$setup_exe" Return .ready 19-policy-machine-finish+
    ended
    folder=$(installed_folder)
    [ -n "$folder" ] && run_wine "$folder\uninstall.exe" /S "_?=$folder" >/dev/null 2>&1
    for key in $hosts 'HKCU\Software\Policies\Google\Chrome' 'HKCU\Software\Policies\Microsoft\Edge'; do
        run_wine reg delete "$key" /f >/dev/null 2>&1
    done
    run_wine reg delete 'HKLM\Software\Pelorin' /f >/dev/null 2>&1

    # A second installer while the first shows its page: after its 30 seconds' wait, a message
    # box says that another install is running; OK ends it with 7.
    walk "$setup_exe" Escape .first
    first=$setup
    # The first's question whether to quit, which it leaves open.
    page "$shots/.quit.png" 5
    rm -f "$shots/.quit.png"
    LC_ALL= LANG=ja_JP.UTF-8 LC_MESSAGES=$messages wine "$setup_exe" >/dev/null 2>&1 &
    second=$!
    if page "$shots/installer-$lang-20-other-run.png" 5; then
        kill $first 2>/dev/null
        wait $first 2>/dev/null
        sleep 1
        xdotool search --name 'zantro' windowactivate --sync 2>/dev/null
        xdotool key Return
    else
        check "$lang: the second installer's message came" yes no
        kill $first $second 2>/dev/null
    fi
    for _ in $(seq 100); do kill -0 $second 2>/dev/null || break; sleep 0.2; done
    kill $second 2>/dev/null
    wait $second
    check "$lang: the second installer ended with 7" 7 $?

    # An upgrade of an install in a folder of 190 characters: the page shortens it in its
    # middle and says the whole sentence after it.
    long="C:\\users\\Public\\$(printf 'patrol%.0s' $(seq 28))\\zantro"
    run_wine "$setup_exe" /S "/DB=$(winepath -w "$database" 2>/dev/null)" "/D=$long" >/dev/null 2>&1
    check "$lang: installed in the long folder" "$long" "$(installed_folder)"
    walk "$setup_exe" Escape 18-upgrade-long
    close
    run_wine "$long\uninstall.exe" /S "_?=$long" >/dev/null 2>&1

    # On a computer whose policy keeps Chrome from helpers registered for one user, the finish
    # page says so in place of Chrome's steps, and Edge's stay; with Edge's policy too, one
    # line says it of both, and no folder to load is shown.
    policy='HKCU\Software\Policies\Google\Chrome'
    edge_policy='HKCU\Software\Policies\Microsoft\Edge'
    run_wine reg add "$policy" /v NativeMessagingUserLevelHosts /t REG_DWORD /d 0 /f >/dev/null 2>&1
    walk "$setup_exe" Return .ready 11-policy-chrome-finish+
    ended
    run_wine reg add "$edge_policy" /v NativeMessagingUserLevelHosts /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1
    walk "$setup_exe" Return .ready 16-policy-both-finish+
    ended
    folder=$(installed_folder)
    [ -n "$folder" ] && run_wine "$folder\uninstall.exe" /S "_?=$folder" >/dev/null 2>&1
    run_wine reg delete "$policy" /f >/dev/null 2>&1
    run_wine reg delete "$edge_policy" /f >/dev/null 2>&1
    run_wine reg delete 'HKCU\Software\Pelorin' /f >/dev/null 2>&1
done
exit $fail
