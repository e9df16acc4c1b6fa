#!/bin/sh
# msi.sh OUTPUT VERSION FILES GENERATED CONTENTS WXS SQL...: the machine-wide package. wixl
# makes it from the files of the install folder FILES (its sources are named relative to the
# folder it runs in), the components' registration and the package's custom action in
# GENERATED, and the files and keys of the list of what zantro puts on a machine in CONTENTS;
# then each SQL file's queries, one a line, add what WiX cannot say. The package appears only
# once it is whole.
set -eu
out=$1 version=$2 files=$3 generated=$4 contents=$5 wxs=$6
shift 6
# wixl runs in FILES: the other paths are made whole first.
whole() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
out=$(whole "$out") generated=$(whole "$generated") contents=$(whole "$contents") wxs=$(whole "$wxs")
rm -f "$out.part"
# Active Setup compares versions written with commas. wixl takes a binary's file only by a path
# relative to where it runs.
(cd "$files" && wixl -a x64 -D Version="$version" -D SignInVersion="$(echo "$version" | tr . ,)" \
    -D Generated="$(realpath --relative-to="$files" "$generated")" -I "$generated" -I "$contents" \
    -o "$out.part" "$wxs" 2>"$out.log") ||
    { cat "$out.log" >&2; exit 1; }
for sql in "$@"; do
    while IFS= read -r query; do
        case $query in ''|--*) continue ;; esac
        msibuild "$out.part" -q "$query" || { echo "msi.sh: $query" >&2; exit 1; }
    done <"$sql"
done
rm -f "$out.log"
mv "$out.part" "$out"
