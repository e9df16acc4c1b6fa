#!/usr/bin/env bash
# extension_check.sh SOURCE INSTALL: the extension's fixed IDs are the ones that the host
# manifests admit: the Chromium ID comes from the manifest's public key (the first 32 hex
# digits of its SHA-256, written with the letters a to p), the Gecko ID is given.
set -uo pipefail
source=$1 install=$2
field() { node -e "const m = require(process.argv[1]); console.log($2)" "$1"; }
key=$(field "$source/browser/manifest.json" 'm.key')
id=$(base64 -d <<<"$key" | sha256sum | cut -c1-32 | tr 0-9a-f a-p)
. "$(dirname "$0")/check.sh"
check "Chromium and Edge admit the extension of the key" "chrome-extension://$id/" \
    "$(field "$install/com.pelorin.zantro.chromium.json" 'm.allowed_origins.join(" ")')"
check "Firefox admits the extension of the Gecko ID" \
    "$(field "$source/browser/manifest.json" 'm.browser_specific_settings.gecko.id')" \
    "$(field "$install/com.pelorin.zantro.firefox.json" 'm.allowed_extensions.join(" ")')"
check "no private key beside the public one" "" \
    "$(grep -rl 'PRIVATE KEY' "$source/browser" "$install/extension" 2>/dev/null)"
exit $fail
