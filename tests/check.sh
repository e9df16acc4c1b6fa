# Sourced by the checks of files: check WHAT EXPECTED ACTUAL prints one line, ok or FAIL with
# both values; fail is 1 once a check has failed.
fail=0
check() {
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
        fail=1
    else
        printf 'ok   %s\n' "$1"
    fi
}
