# Sourced by the scripts: the environment every Wine process of this project runs in.
# WINEPREFIX is set by the caller (the build tree's prefix, or a demo or benchmark prefix), and
# WINEARCH where the prefix is a 64-bit one.
export WINEARCH="${WINEARCH:-win32}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
# Wine takes the ANSI code page from the locale: ja_JP gives 932. It is handed to Wine's
# processes only (run_wine), so that this shell does not try to load a locale it may lack.
ZANTRO_LOCALE="${ZANTRO_LOCALE:-ja_JP.UTF-8}"
run_wine() { env LC_ALL="$ZANTRO_LOCALE" wine "$@"; }
