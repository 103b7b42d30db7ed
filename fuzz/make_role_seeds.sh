#!/usr/bin/env bash
# Writes the seeds of the two role targets: certificates made with the openssl command
# (their keys made in a temporary folder and thrown away), each behind the byte that
# makes role_certificate read it whole, role-extension values behind the byte that puts
# them into a certificate, and [ROLES] texts.
set -euo pipefail
cd "$(dirname "$0")"
certs=seeds/role_certificate
texts=seeds/role_settings
mkdir -p "$certs" "$texts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
make() {  # name, then -addext arguments
    local name=$1
    shift
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$scratch/key.pem" \
        -subj /CN=master -days 1 "$@" -outform DER -out "$scratch/cert.der" 2>/dev/null
    { printf '\000'; cat "$scratch/cert.der"; } >"$certs/$name"
}
make operator_cert -addext "1.3.6.1.4.1.50316.802.1=ASN1:UTF8String:Operator"
make no_role_cert
make ia5_role_cert -addext "1.3.6.1.4.1.50316.802.1=ASN1:IA5String:Viewer"
printf '\001\014\010Operator' >"$certs/one_value"
printf '\001\014\006Viewer\377\000\014\006Viewer' >"$certs/repeated_values"
printf '\001\026\006Viewer' >"$certs/ia5_value"
printf '[ROLES]\nOperator=read,write,identify\nViewer=read,identify\nNoRole=none\n' >"$texts/example"
printf '[roles]\r\n;Viewer=read\r\nOperator=read,wirte\r\nOperator=write\r\nnorole=identify\r\n[TLS]\r\nPort=802\r\n' \
    >"$texts/typos"
