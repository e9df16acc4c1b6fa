#!/usr/bin/env bash
# msi_check.sh SOURCE MSI FILES: the package's tables as msiinfo exports them, for what wixl gets
# wrong without a word: a component is 64-bit (attribute 256) unless it is one of the 32-bit
# view's two; every registry row is under HKEY_LOCAL_MACHINE (root 2), none under the invalid
# root that HKMU becomes, and no key ends in a backslash; the policy and its note are the custom
# action's value and only with it; SARVEDB is passed to a managed install; the package is per machine for x64, with
# its upgrade and its refusal of a downgrade; its files are the install directory's.
set -uo pipefail
export LC_ALL=C
source=$1 msi=$2 files=$3
. "$source/tests/check.sh"
# A table's rows, without the three header lines and the CR of each line.
table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }

check "32-bit components" "Classes32 Hosts32" \
    "$(table Component | awk -F'\t' 'int($4 / 256) % 2 == 0 { print $1 }' | sort | xargs)"
check "64-bit components, every other one" 0 \
    "$(table Component | awk -F'\t' 'int($4 / 256) % 2 == 1 { n++ } END { print NR - 2 - n }')"
check "registry roots" 2 "$(table Registry | cut -f2 | sort -u | xargs)"
check "keys ending in a backslash" 0 "$(table Registry | cut -f3 | grep -c '\\$')"
check "the policy and its note: the custom action's value" '[SARVEDB_VALUE] [SARVEDB_VALUE]' \
    "$(table Registry | awk -F'\t' '$6 == "Policy" { print $5 }' | xargs)"
check "the policy only with a value" SARVEDB_VALUE \
    "$(table Component | awk -F'\t' '$1 == "Policy" { print $5 }')"
check "the value made right after the search, in both sequences" "51 51" \
    "$(for t in InstallUISequence InstallExecuteSequence; do
           table $t | awk -F'\t' '$1 == "KeepPolicy" { print $3 }'; done | xargs)"
check "keys removed whole at the removal" \
    "Classes32 Classes32 Classes32 Classes32 Classes32 Classes64 Classes64 Classes64 Classes64 Classes64 Hosts32 Hosts32 Hosts32 Hosts64 Hosts64 Hosts64 SignIn" \
    "$(table Registry | awk -F'\t' '$4 == "*" { print $6 }' | sort | xargs)"
check "the helper named by its manifests in both views" \
    "[#chromium.json] [#chromium.json] [#chromium.json] [#chromium.json] [#firefox.json] [#firefox.json]" \
    "$(table Registry | awk -F'\t' '$3 ~ /NativeMessagingHosts/ && $5 != "" { print $5 }' | sort | xargs)"
check "SARVEDB passed to the install's service" yes \
    "$(table Property | awk -F'\t' '$1 == "SecureCustomProperties"' | grep -q ';SARVEDB;SARVEDB_VALUE;INSTALLFOLDER;' && echo yes || echo no)"
check "for every user" 1 "$(table Property | awk -F'\t' '$1 == "ALLUSERS" { print $2 }')"
check "for 64-bit Windows" "x64;1033" "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p' | tr -d '\r')"
check "one upgrade code, to upgrade and to refuse a downgrade" \
    "WIX_DOWNGRADE_DETECTED WIX_UPGRADE_DETECTED {D85A4170-8B37-4A54-9833-C2F030DECFE5}" \
    "$(table Upgrade | awk -F'\t' '{ print $1; print $7 }' | sort -u | xargs)"
check "a downgrade refused" "NOT WIX_DOWNGRADE_DETECTED" "$(table LaunchCondition | cut -f1)"
check "the earlier release removed within the install" 1501 \
    "$(table InstallExecuteSequence | awk -F'\t' '$1 == "RemoveExistingProducts" { print $3 }')"
check "the files, those of the install directory" \
    "$(cd "$files" && find . -type f -printf '%f\n' | sort | xargs)" \
    "$(table File | cut -f3 | sed 's/.*|//' | sort | xargs)"
exit $fail
