#!/usr/bin/env bash
# package_check.sh ZIP: the ZIP holds the files of the install directory and the readme.
set -uo pipefail
expected="AddRoundList.html com.pelorin.zantro.chromium.json com.pelorin.zantro.firefox.json"
expected="$expected extension/ extension/_locales/ extension/_locales/en/ extension/_locales/en/messages.json"
expected="$expected extension/_locales/ja/ extension/_locales/ja/messages.json extension/background.js"
expected="$expected extension/icon-listed.png extension/icon.png extension/manifest.json extension/options.css extension/options.html"
expected="$expected extension/options.js"
expected="$expected readme-en.txt readme-ja.txt setting.exe zantro-firefox.xpi zantro-host.exe zantro.dll zantro64.dll"
actual=$(cmake -E tar tf "$1" | sort | xargs)
if [ "$expected" != "$actual" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$expected" "$actual"
    exit 1
fi
echo "ok   $1 holds $actual"
