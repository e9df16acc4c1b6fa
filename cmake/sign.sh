#!/bin/sh
# sign.sh PFX TIMESTAMP FILE: signs the Windows program FILE in place with Authenticode
# (SHA-256), by the PKCS#12 file PFX, whose password is in the environment variable
# ZANTRO_SIGN_PASSWORD: the signing tool reads it on its standard input, never from a command
# line, and nothing prints it. With a timestamp from the RFC 3161 server TIMESTAMP unless that
# is empty.
set -eu
pfx=$1 timestamp=$2 file=$3
if [ -z "${ZANTRO_SIGN_PASSWORD+set}" ]; then
    echo "sign.sh: ZANTRO_SIGN_PASSWORD is not set" >&2
    exit 1
fi
signed="$file.signing"
rm -f "$signed"
set -- sign -pkcs12 "$pfx" -readpass /dev/stdin -h sha256 -n zantro \
    -i https://www.pelorin.example/ -in "$file" -out "$signed"
[ -z "$timestamp" ] || set -- "$@" -ts "$timestamp"
printf '%s' "$ZANTRO_SIGN_PASSWORD" | osslsigncode "$@" >/dev/null
mv "$signed" "$file"
