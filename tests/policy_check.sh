#!/usr/bin/env bash
# policy_check.sh SOURCE POLICY [ZIP]: the policy templates in the folder POLICY as the Group
# Policy editor reads them: well-formed, in the policy definitions' namespace, every string and
# presentation that zantro.admx names there in en-US and ja-JP (each language its own text), the
# text box bound to the policy's one element, the policy in a category of its own, and its key
# and value those that the component and the helper read; and the release's ZIP of them.
set -uo pipefail
export LC_ALL=C.UTF-8
source=$1 policy=$2 zip=${3:-}
. "$source/tests/check.sh"
admx="$policy/zantro.admx"
for file in "$admx" "$policy/en-US/zantro.adml" "$policy/ja-JP/zantro.adml"; do
    check "$file is well-formed" 0 "$(xmllint --noout "$file" >/dev/null 2>&1; echo $?)"
    check "$file: the policy definitions' namespace" \
        "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions" \
        "$(xmllint --xpath 'namespace-uri(/*)' "$file")"
done
strings=$(grep -o '\$(string\.[A-Za-z_]*)' "$admx" | sed 's/.*\.\(.*\))/\1/' | sort -u)
presentations=$(grep -o '\$(presentation\.[A-Za-z_]*)' "$admx" | sed 's/.*\.\(.*\))/\1/' | sort -u)
for language in en-US ja-JP; do
    adml="$policy/$language/zantro.adml"
    for id in $strings; do
        check "$language has the string $id" 1 \
            "$(xmllint --xpath "count(//*[local-name()='string'][@id='$id'])" "$adml")"
    done
    for id in $presentations; do
        check "$language has the presentation $id" 1 \
            "$(xmllint --xpath "count(//*[local-name()='presentation'][@id='$id'])" "$adml")"
    done
    check "$language: the text box is the policy's element" \
        "$(xmllint --xpath "string(//*[local-name()='text']/@id)" "$admx")" \
        "$(xmllint --xpath "string(//*[local-name()='textBox']/@refId)" "$adml")"
done
check "the explanations differ by language" yes \
    "$(xmllint --xpath "string(//*[local-name()='string'][@id='SarveDB_Path_Explain'])" "$policy/ja-JP/zantro.adml" |
        grep -q '巡回リスト' && echo yes || echo no)"
check "the policy in its own category" zantro \
    "$(xmllint --xpath "string(//*[local-name()='policy']/*[local-name()='parentCategory']/@ref)" "$admx")"
check "the category is defined" 1 \
    "$(xmllint --xpath "count(//*[local-name()='category'][@name='zantro'])" "$admx")"
check "the key the component reads" 'Software\Policies\Pelorin\zantro' \
    "$(xmllint --xpath "string(//*[local-name()='policy']/@key)" "$admx")"
grep -qF 'kPolicyKey[] = L"Software\\Policies\\Pelorin\\zantro"' "$source/shared/registry.h"
check "the component's key is that one" 0 $?
check "the value, expanded for each user" "SarveDB_Path true" \
    "$(xmllint --xpath "string(//*[local-name()='text']/@valueName)" "$admx") $(xmllint --xpath "string(//*[local-name()='text']/@expandable)" "$admx")"
check "for the machine" Machine "$(xmllint --xpath "string(//*[local-name()='policy']/@class)" "$admx")"

# The release's ZIP of them: the three files as the folder holds them, no other.
if [ -n "$zip" ]; then
    check "the ZIP's entries" "en-US/zantro.adml ja-JP/zantro.adml zantro.admx" \
        "$(cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ' | sed 's/ $//')"
    unpacked=$(mktemp -d /tmp/zantro-policy-XXXXXX)
    (cd "$unpacked" && cmake -E tar xf "$zip")
    for file in zantro.admx en-US/zantro.adml ja-JP/zantro.adml; do
        check "the ZIP's $file is the folder's" 0 "$(cmp -s "$unpacked/$file" "$policy/$file"; echo $?)"
    done
    rm -rf "$unpacked"
fi
exit $fail
