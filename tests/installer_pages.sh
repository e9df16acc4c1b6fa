#!/usr/bin/env bash
# installer_pages.sh SOURCE BUILD SETUP STORES-SETUP: the installer SETUP as a person sees it,
# in Japanese and in English, and the finish page of STORES-SETUP, built with the stores' IDs. Under Xvfb, in a Wine prefix of its own whose graphics driver is X11, the installer
# is walked with the Return key, as an upgrade (a settings record names the database, which
# the database page shows); each page is saved as BUILD/screenshots/installer-LANG-N-PAGE.png
# for a person to look at. Checks that each page came and that the install was made; then
# uninstalls silently.
set -uo pipefail
source=$1 build=$2 setup_exe=$3 stores_exe=$4
. "$source/tests/check.sh"
export WINEPREFIX="$build/wineprefix-pages"
"$source/cmake/wine-prefix" "$WINEPREFIX"
. "$source/cmake/wine-env.sh"
run_wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
shots="$build/screenshots"
mkdir -p "$shots"

# The prefix's desktop starts anew, on the X server.
wineserver -k 2>/dev/null
display=":$((100 + RANDOM % 400))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

screen() { import -display "$display" -window root "$1" 2>/dev/null; }
# Saves the screen once it differs from the last page and has stood still; gives 1 when no new
# page came within 30 seconds.
last=""
page() { # page FILE
    local tmp="$shots/.now.png" previous="" sum
    for _ in $(seq 150); do
        sleep 0.2
        screen "$tmp" || continue
        sum=$(md5sum <"$tmp")
        if [ "$sum" != "$last" ] && [ "$sum" = "$previous" ]; then
            mv "$tmp" "$1"
            last=$sum
            return 0
        fi
        previous=$sum
    done
    rm -f "$tmp"
    return 1
}

# Walks the installer SETUP with the Return key (Escape on the last page when told), saving
# each page named in NAMES as installer-LANG-NAME.png; a name that starts with a dot is waited
# for but not kept. Gives 1 when a page did not come. The installer runs in the background as
# $setup.
walk() { # walk SETUP LAST-KEY NAME...
    local setup_file=$1 last_key=$2 name file
    shift 2
    last=""
    screen "$shots/.empty.png" && last=$(md5sum <"$shots/.empty.png")
    rm -f "$shots/.empty.png"
    LC_ALL= LANG=ja_JP.UTF-8 LC_MESSAGES=$messages wine "$setup_file" >/dev/null 2>&1 &
    setup=$!
    for name in "$@"; do
        file="$shots/installer-$lang-$name.png"
        [ "${name:0:1}" = . ] && file="$shots/$name.png"
        if ! page "$file"; then
            check "$lang: the $name page came" yes no
            return 1
        fi
        [ "${name:0:1}" = . ] && rm -f "$file"
        # The window takes the key once it has the focus.
        xdotool search --name 'zantro' windowactivate --sync 2>/dev/null
        [ "$name" = "${*: -1}" ] && xdotool key "$last_key" || xdotool key Return
    done
    check "$lang: the pages came: $*" yes yes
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
mkdir -p "$c/patrol"
printf 'Existing page\thttp://example.org/\t1\t0\r\n' >"$c/patrol/SarveDB.dat"
for lang in ja en; do
    # English: the interface language English, the code page 932, as on an English Windows
    # set to Japanese for programs that are not Unicode. Wine links a Japanese font to its
    # interface font (which shows the menu entry's name) only with such a code page.
    messages=$([ $lang = ja ] && echo ja_JP.UTF-8 || echo en_US.UTF-8)
    run_wine reg add 'HKCU\Software\Pelorin\zantro' /v SarveDB_Path /d 'C:\patrol\SarveDB.dat' \
        /f >/dev/null 2>&1
    walk "$setup_exe" Return 1-welcome 2-database 3-folder 4-progress 5-finish
    ended
    folder=$(installed_folder)
    check "$lang: installed in the user's programs folder" '\Programs\zantro' "${folder: -16}"
    check "$lang: the menu entry names the installed page" "$folder\AddRoundList.html" \
        "$(run_wine reg query 'HKCU\Software\Microsoft\Internet Explorer\MenuExt' /s 2>/dev/null |
           tr -d '\r' | LC_ALL=C sed -n 's/.*REG_SZ *//p')"

    # Installing again while a program has loaded zantro.dll: the installer says which file and
    # which program, and offers Retry and Cancel; Cancel leaves the install as it was.
    LC_ALL= LANG=ja_JP.UTF-8 wine "$build/tests/holder.exe" --load "$folder\zantro.dll" 60000 \
        >/dev/null 2>&1 &
    holder=$!
    sleep 2
    walk "$setup_exe" Escape .welcome .database .folder 6-in-use
    sleep 1
    kill $setup $holder 2>/dev/null
    wait $setup $holder 2>/dev/null
    [ -n "$folder" ] && run_wine "$folder\uninstall.exe" /S "_?=$folder" >/dev/null 2>&1

    # A build with the stores' IDs: its finish page says that Chrome and Edge ask.
    walk "$stores_exe" Return .welcome .database .folder .progress 7-stores-finish
    ended
    folder=$(installed_folder)
    [ -n "$folder" ] && run_wine "$folder\uninstall.exe" /S "_?=$folder" >/dev/null 2>&1
done
exit $fail
