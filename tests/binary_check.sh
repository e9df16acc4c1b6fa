#!/usr/bin/env bash
# binary_check.sh OBJDUMP DLL: the component's export and import tables.
set -uo pipefail
objdump=$1 dll=$2
dump=$("$objdump" -p "$dll") || exit 1
. "$(dirname "$0")/check.sh"

module=$(basename "$dll" .dll)
check "export directory names the module" "$module.DLL" \
    "$(sed -n 's/^Name[[:space:]]*[0-9a-f]* //p' <<<"$dump")"
# The name table is in the order of the names; DllInstall is the fifth by ordinal.
check "five exports by name, ordinals 1 to 5" \
    "1 DllCanUnloadNow 2 DllGetClassObject 5 DllInstall 3 DllRegisterServer 4 DllUnregisterServer" \
    "$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
       sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)/\1 \2/p' |
       awk '{printf "%s%d %s", (NR>1?" ":""), $1+1, $2}')"
check "imported DLLs: the system's and ATL.DLL, no C runtime" \
    "ADVAPI32.dll ATL.DLL KERNEL32.dll OLEAUT32.dll USER32.dll" \
    "$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort | xargs)"
# An import by ordinal has no name, and its thunk the ordinal in its low bits (hex).
check "ATL.DLL by ordinal only" "15 16 18 21 23 30 32 58" \
    "$(awk '/DLL Name: ATL.DLL/{on=1; next} /DLL Name:/{on=0} on && /<none>/{print $1}' <<<"$dump" |
       while read -r thunk; do echo $((16#${thunk: -4})); done | sort -n | xargs)"
exit $fail
