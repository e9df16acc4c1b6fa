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
# wixl runs in a copy of FILES: the other paths are made whole first.
whole() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
out=$(whole "$out") generated=$(whole "$generated") contents=$(whole "$contents") wxs=$(whole "$wxs")
# Two builds of one commit give the same package: its files and its summary are dated
# SOURCE_DATE_EPOCH (the commit's time, which the build gives), and its product and package
# codes are derived from everything it is made of.
epoch=${SOURCE_DATE_EPOCH:?is the time of the package}
at=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
stamped() { TZ=UTC faketime -f "$at" "$@"; }
# The files that the package holds, as its source names them, copied with those dates.
sources=$(sed -n 's/.*<File [^>]*Source="\([^"]*\)".*/\1/p' "$contents/files.wxi")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
echo "$sources" | while IFS= read -r source; do
    mkdir -p "$stage/$(dirname "$source")"
    cp "$files/$source" "$stage/$source"
done
find "$stage" -exec touch -h -d "@$epoch" {} +
digest=$( (echo "$version"
           echo "$sources" | while IFS= read -r source; do sha256sum "$stage/$source" | cut -c1-64; done
           cat "$wxs" "$generated"/*.wxi "$contents"/*.wxi "$generated"/msi-actions.dll "$@") |
         sha256sum | cut -c1-32)
# A name-based code: the digest of what it names, with the version and variant of such a code.
code() {
    h=$(printf '%s %s' "$1" "$digest" | sha256sum | tr a-f A-F)
    variant=$(printf '%X' $((0x$(echo "$h" | cut -c17) & 3 | 8)))
    echo "{$(echo "$h" | cut -c1-8)-$(echo "$h" | cut -c9-12)-5$(echo "$h" | cut -c14-16)-$variant$(echo "$h" | cut -c18-20)-$(echo "$h" | cut -c21-32)}"
}
rm -f "$out.part"
# Active Setup compares versions written with commas. wixl takes a binary's file only by a path
# relative to where it runs.
(cd "$stage" && stamped wixl -a x64 -D Version="$version" \
    -D SignInVersion="$(echo "$version" | tr . ,)" \
    -D ProductCode="$(code product)" \
    -D Generated="$(realpath --relative-to="$stage" "$generated")" -I "$generated" -I "$contents" \
    -o "$out.part" "$wxs" 2>"$out.log") ||
    { cat "$out.log" >&2; exit 1; }
for sql in "$@"; do
    while IFS= read -r query; do
        case $query in ''|--*) continue ;; esac
        stamped msibuild "$out.part" -q "$query" || { echo "msi.sh: $query" >&2; exit 1; }
    done <"$sql"
done
# wixl makes a package code of its own; the summary keeps its subject, author and template.
stamped msibuild "$out.part" -s "zantro $version" Pelorin "x64;1033" "$(code package)"
rm -f "$out.log"
mv "$out.part" "$out"
