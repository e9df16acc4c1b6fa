#!/bin/sh
# zip.sh OUT EPOCH LEVEL ENTRIES FOLDER [NAME...]: packs the files NAME... of FOLDER (every
# file below it where none is named) into the ZIP OUT, with an entry for each folder that holds
# them where ENTRIES is "folders" ("files": the files alone), as two builds of one commit pack
# them alike: entries sorted by name, each dated EPOCH (the commit's time, in UTC), files 644
# and folders 755, no owner and no extra times; compressed at LEVEL (0 stores). OUT appears
# only once it is whole.
set -eu
out=$1 epoch=$2 level=$3 entries=$4 folder=$5
shift 5
case $out in /*) ;; *) out=$PWD/$out ;; esac
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
if [ $# -eq 0 ]; then
    cp -R "$folder/." "$stage/"
else
    for name in "$@"; do
        mkdir -p "$stage/$(dirname "$name")"
        cp "$folder/$name" "$stage/$name"
    done
fi
find "$stage" -mindepth 1 -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
find "$stage" -mindepth 1 -exec touch -h -d "@$epoch" {} +
kinds="-type f"
[ "$entries" = folders ] && kinds=""
rm -f "$out.part"
# shellcheck disable=SC2086 # the kinds are find's words
(cd "$stage" && find . -mindepth 1 $kinds | sed 's|^\./||' | LC_ALL=C sort |
    TZ=UTC zip -X -q -"$level" "$out.part" -@ >/dev/null)
mv "$out.part" "$out"
