#!/usr/bin/env bash
# package_check.sh ZIP LIST: the ZIP holds the files of the install directory that the list of
# what zantro puts on a machine gives every install, the folders that hold them, and nothing else.
set -uo pipefail
# The list's fields, "|" apart: its files of every install, and their folders, each with a /.
expected=$(awk -F'|' '
    function field(n) { value = $n; gsub(/^[ \t]+|[ \t]+$/, "", value); gsub(/\\/, "/", value); return value }
    /^[ \t]*#/ { next }
    field(1) == "file" && field(3) == "all" { print field(2) }
    field(1) == "folder" { print field(2) "/" }' "$2" | LC_ALL=C sort | xargs)
actual=$(cmake -E tar tf "$1" | LC_ALL=C sort | xargs)
if [ "$expected" != "$actual" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$expected" "$actual"
    exit 1
fi
echo "ok   $1 holds $actual"
