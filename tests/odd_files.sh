#!/usr/bin/env bash
# odd_files.sh setup|cleanup DIR: files in states that only the host can make, for the
# appender's tests: DIR/readonly.dat, which may not be written (immutable), and on an 8 KiB
# file system with 10 bytes left, DIR/tiny/SarveDB.dat (a short write) and two sparse
# databases of 4 GiB + 4 KiB and of exactly 4 GiB, big.dat and exact.dat.
# A state that cannot be made here (not root, no chattr or mount) is left out; its test skips.
set -u
dir=$2
case $1 in
setup)
    "$0" cleanup "$dir"
    mkdir -p "$dir/tiny"
    printf 'kept\r\n' >"$dir/readonly.dat"
    chattr +i "$dir/readonly.dat" 2>/dev/null || rm -f "$dir/readonly.dat"
    if mount -t tmpfs -o size=8k tmpfs "$dir/tiny" 2>/dev/null; then
        { head -c 8180 /dev/zero | tr '\0' 'x'; printf '\r\n'; } >"$dir/tiny/SarveDB.dat"
        truncate -s $((4 * 1024 * 1024 * 1024 + 4096)) "$dir/tiny/big.dat"
        truncate -s $((4 * 1024 * 1024 * 1024)) "$dir/tiny/exact.dat"
    fi
    ;;
cleanup)
    [ -e "$dir/readonly.dat" ] && chattr -i "$dir/readonly.dat" 2>/dev/null
    mountpoint -q "$dir/tiny" 2>/dev/null && umount "$dir/tiny"
    rm -rf "$dir"
    ;;
esac
exit 0
