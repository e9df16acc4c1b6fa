#!/usr/bin/env bash
# release_check.sh SOURCE BUILD VERSION: what a release build is given. The stores' IDs: anything but
# 32 letters from a to p stops the configure with a message naming the setting, and good ones
# join the development ID in the Chromium host manifest. Signing: both builds, given a
# throwaway certificate made here, sign every program they ship, the installer and the
# uninstaller inside it, and each verifies; the password shows in no output.
set -uo pipefail
source=$1 build=$2 version=$3
. "$source/tests/check.sh"
if ! command -v osslsigncode >/dev/null; then
    echo "release_check.sh: osslsigncode is missing (script/bootstrap installs it)" >&2
    exit 1
fi
scratch=$(mktemp -d /tmp/zantro-release-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
ids="$source/cmake/store-ids.cmake"
good=abcdefghijklmnopabcdefghijklmnop

for setting in ZANTRO_CHROME_STORE_ID ZANTRO_EDGE_STORE_ID; do
    for bad in abcdefghijklmnopabcdefghijklmno abcdefghijklmnopabcdefghijklmnopa \
               ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP abcdefghijklmnopabcdefghijklmnoq \
               "abcdefghijklmnop abcdefghijklmno"; do
        output=$(cmake "-D$setting=$bad" -P "$ids" 2>&1)
        status=$?
        check "$setting=\"$bad\" stops the configure" 1 "$status"
        check "$setting=\"$bad\": the message names the setting" yes \
            "$(grep -q "$setting must be an extension ID" <<<"$output" && echo yes || echo no)"
    done
done
origins() { node -e 'console.log(require(process.argv[1]).allowed_origins.join(" "))' "$1"; }
cmake -DZANTRO_CHROME_STORE_ID=$good -DZANTRO_EDGE_STORE_ID=ponmlkjihgfedcbaponmlkjihgfedcba \
    -DMANIFEST=com.pelorin.zantro.chromium.json -DOUT="$scratch/stores.json" \
    -P "$source/cmake/contents.cmake"
check "the host manifest admits the development ID and both stores' IDs" \
    "chrome-extension://lmhbajhklokbakkhnnoekhahknpjopka/ chrome-extension://$good/ chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/" \
    "$(origins "$scratch/stores.json")"
cmake -DMANIFEST=com.pelorin.zantro.chromium.json -DOUT="$scratch/default.json" \
    -P "$source/cmake/contents.cmake"
check "by default, the development ID alone" \
    "chrome-extension://lmhbajhklokbakkhnnoekhahknpjopka/" "$(origins "$scratch/default.json")"

# A throwaway code-signing certificate, its password in the environment alone.
export ZANTRO_SIGN_PASSWORD="throwaway $RANDOM$RANDOM"
log="$scratch/log"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$scratch/key.pem" -out "$scratch/cert.pem" \
    -days 2 -subj "/CN=zantro test signer" -addext extendedKeyUsage=codeSigning >>"$log" 2>&1
# In a folder whose name holds a blank and a ', as a user's profile folder may.
pfx="$scratch/O'Brien keys/sign.pfx"
mkdir -p "$scratch/O'Brien keys"
openssl pkcs12 -export -inkey "$scratch/key.pem" -in "$scratch/cert.pem" -out "$pfx" \
    -passout env:ZANTRO_SIGN_PASSWORD >>"$log" 2>&1
verified() { # verified FILE: yes when its signature, by SHA-256, verifies against the certificate
    local output
    output=$(osslsigncode verify -CAfile "$scratch/cert.pem" -in "$1" 2>&1)
    local status=$?
    printf '%s\n' "$output" >>"$log"
    # Windows trusts no new signature by SHA-1.
    [ $status = 0 ] && grep -q 'Message digest algorithm *: SHA256' <<<"$output" && echo yes ||
        echo no
}
# Both builds as script/build makes them (the 64-bit component first, into the same install
# directory), given the certificate; without their tests.
for toolchain in x86_64 i686; do
    cmake -S "$source" -B "$scratch/$toolchain" \
        -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$toolchain-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DZANTRO_TESTS=OFF -DZANTRO_INSTALL_DIR="$scratch/files" \
        -DZANTRO_WINEPREFIX64="$build/wineprefix64" \
        -DZANTRO_SIGN_PFX="$pfx" >>"$log" 2>&1 &&
        cmake --build "$scratch/$toolchain" -j"$(nproc)" >>"$log" 2>&1
    check "the $toolchain build with a certificate" 0 "$?"
done
for program in zantro.dll zantro64.dll setting.exe zantro-host.exe; do
    check "$program is signed" yes "$(verified "$scratch/files/$program")"
    check "the test build's $program is not" no "$(verified "$build/install/$program")"
done
cp "$scratch/i686/zantro-$version-setup.exe" "$scratch/setup.exe"
check "the installer is signed" yes "$(verified "$scratch/setup.exe")"
check "the package for every user is signed" yes \
    "$(verified "$scratch/i686/zantro-$version-x64.msi")"
# The uninstaller inside it, as the install writes it out.
export WINEPREFIX="$build/wineprefix"
. "$source/cmake/wine-env.sh"
database='Z:'"${scratch//\//\\}"'\SarveDB.dat'
folder='Z:'"${scratch//\//\\}"'\installed'
: >"$scratch/SarveDB.dat"
run_wine "Z:${scratch//\//\\}\\setup.exe" /S "/DB=$database" "/D=$folder" >>"$log" 2>&1
check "the signed installer installs" 0 "$?"
check "the uninstaller it writes is signed" yes "$(verified "$scratch/installed/uninstall.exe")"
check "the installed zantro.dll is the signed one" yes "$(verified "$scratch/installed/zantro.dll")"
run_wine "$folder\\uninstall.exe" /S "_?=$folder" >>"$log" 2>&1
check "the password shows in no output" no \
    "$(grep -qF "$ZANTRO_SIGN_PASSWORD" "$log" && echo yes || echo no)"
exit $fail
