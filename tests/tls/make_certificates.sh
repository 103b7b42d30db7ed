#!/usr/bin/env bash
# Makes the certificates the TLS checks use, in FOLDER (made if missing), with the
# openssl command: nothing here is kept or checked in.
#   ca.pem                    root of everything the checks trust
#   service-ca.pem            intermediate under ca that signs the services
#   server.pem/.key           the service (ECDSA P-256, 127.0.0.1 and localhost), its
#                             chain included: a client that trusts only ca.pem needs it whole
#   server-rsa.pem/.key       the same with an RSA key
#   server2.pem/.key          a second service certificate (CN "TESKMod replaced"), to rotate to
#   <master>.pem/.key         masters signed by ca, clientAuth:
#       operator, viewer      role Operator / Viewer (extension 1.3.6.1.4.1.50316.802.1)
#       norole                no role extension
#       expired               role Operator, expired a year ago
#       revoked               role Operator, revoked in masters.crl
#       serveronly            role Operator, extended key usage serverAuth only
#       other                 role Operator, signed by other-ca.pem instead
#   masters.crl               the revocation list of ca (revoked is on it)
# Keys are made readable by their owner alone, as the service expects.
#   make_certificates.sh FOLDER
set -euo pipefail
out=${1:?usage: make_certificates.sh FOLDER}
mkdir -p "$out"
cd "$out"
umask 077
role_oid=1.3.6.1.4.1.50316.802.1

# A signing authority's database: NAME.db/ with its index, serial and settings.
authority() {  # authority NAME
    mkdir -p "$1.db"
    : >"$1.db/index"
    echo 1000 >"$1.db/serial"
    echo 1000 >"$1.db/crlnumber"
    cat >"$1.db/ca.cnf" <<CNF
[ca]
default_ca = here
[here]
dir = $PWD/$1.db
database = \$dir/index
serial = \$dir/serial
crlnumber = \$dir/crlnumber
new_certs_dir = \$dir
certificate = $PWD/$1.pem
private_key = $PWD/$1.key
default_md = sha256
default_days = 30
default_crl_days = 30
policy = anything
copy_extensions = copy
unique_subject = no
[anything]
commonName = supplied
[authority]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[master]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = clientAuth
[serveronly]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
[service]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
CNF
}

ec_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

root_ca() {  # root_ca NAME CN
    ec_key "$1"
    openssl req -x509 -new -key "$1.key" -subj "/CN=$2" -days 30 -sha256 \
        -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign \
        -out "$1.pem" 2>/dev/null
    authority "$1"
}

# sign SIGNER NAME CN SECTION [openssl ca options...]: NAME.pem signed by SIGNER
sign() {
    local signer=$1 name=$2 cn=$3 section=$4
    shift 4
    [ -f "$name.key" ] || ec_key "$name"
    openssl req -new -key "$name.key" -subj "/CN=$cn" "${addext[@]}" -out "$name.csr" 2>/dev/null
    openssl ca -batch -notext -config "$signer.db/ca.cnf" -extensions "$section" \
        -in "$name.csr" -out "$name.pem" "$@" 2>/dev/null
    rm -f "$name.csr"
}

role() { addext=(-addext "$role_oid=ASN1:UTF8String:$1"); }
addext=()

root_ca ca "TESKMod checks root"
root_ca other-ca "Some other root"

ec_key service-ca
addext=()
sign ca service-ca "TESKMod checks services" authority
authority service-ca

for name in server server2; do
    cn="TESKMod service"; [ "$name" = server2 ] && cn="TESKMod replaced"
    sign service-ca "$name" "$cn" service
    cat service-ca.pem >>"$name.pem"
done
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out server-rsa.key 2>/dev/null
sign service-ca server-rsa "TESKMod service (RSA)" service
cat service-ca.pem >>server-rsa.pem

role Operator; sign ca operator "operator master" master
role Viewer;   sign ca viewer "viewer master" master
addext=();     sign ca norole "master without a role" master
role Operator; sign ca expired "expired master" master -startdate 20240101000000Z -enddate 20240201000000Z
role Operator; sign ca revoked "revoked master" master
role Operator; sign ca serveronly "master with a server's key usage" serveronly
role Operator; sign other-ca other "master of another root" master
openssl ca -config ca.db/ca.cnf -revoke revoked.pem 2>/dev/null
openssl ca -config ca.db/ca.cnf -gencrl -out masters.crl 2>/dev/null
chmod 0644 ./*.pem masters.crl
