#!/usr/bin/env bash
# odd_files.sh setup|cleanup DIR: files in states that only the host can make, for the
# appender's tests: DIR/readonly.dat, which may not be written (immutable); on a full 16 KiB
# file system, two databases of 8182 bytes with 10 bytes left in their last page, for short
# writes, DIR/tiny/SarveDB.dat with a line end and DIR/tiny/open.dat without one, and two sparse
# databases of 4 GiB + 4 KiB and of exactly 4 GiB, big.dat and exact.dat; and on a file system
# with room, a sparse database of 4 GiB less one byte, DIR/roomy/short.dat.
# A state that cannot be made here (not root, no chattr or mount) is left out; its test skips.
set -u
dir=$2
case $1 in
setup)
    "$0" cleanup "$dir"
    mkdir -p "$dir/tiny" "$dir/roomy"
    printf 'kept\r\n' >"$dir/readonly.dat"
    chattr +i "$dir/readonly.dat" 2>/dev/null || rm -f "$dir/readonly.dat"
    if mount -t tmpfs -o size=16k tmpfs "$dir/tiny" 2>/dev/null; then
        { head -c 8180 /dev/zero | tr '\0' 'x'; printf '\r\n'; } >"$dir/tiny/SarveDB.dat"
        head -c 8182 /dev/zero | tr '\0' 'x' >"$dir/tiny/open.dat"
        truncate -s $((4 * 1024 * 1024 * 1024 + 4096)) "$dir/tiny/big.dat"
        truncate -s $((4 * 1024 * 1024 * 1024)) "$dir/tiny/exact.dat"
    fi
    if mount -t tmpfs -o size=64k tmpfs "$dir/roomy" 2>/dev/null; then
        truncate -s $((4 * 1024 * 1024 * 1024 - 1)) "$dir/roomy/short.dat"
    fi
    ;;
cleanup)
    [ -e "$dir/readonly.dat" ] && chattr -i "$dir/readonly.dat" 2>/dev/null
    for fs in tiny roomy; do
        mountpoint -q "$dir/$fs" 2>/dev/null && umount "$dir/$fs"
    done
    rm -rf "$dir"
    ;;
esac
exit 0
