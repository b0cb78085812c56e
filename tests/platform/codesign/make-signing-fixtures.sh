#!/usr/bin/env bash
# Makes throw-away signing keys and certificates for the installer-signature tests in "$1".
# Nothing made here is trusted by the program; every run makes new ones.
set -euo pipefail
out="$1"
cd "$out"

gen_key() {  # home, user id, expiry, [faked time]
  local home="$1" uid="$2" expiry="$3" when="${4:-}"
  mkdir -p -m 700 "$home"
  GNUPGHOME="$home" gpg --batch --quiet ${when:+--faked-system-time "$when"} \
    --pinentry-mode loopback --passphrase '' --quick-gen-key "$uid" ed25519 sign "$expiry" 2>/dev/null
}
gen_key "$out/gnupg" 'Velunor <release@velunor.io>' 1y
gen_key "$out/gnupg" 'Other Publisher <release@other.example>' 1y
gen_key "$out/gnupg" 'Velunor <old@velunor.io>' 1d 20200101T000000
gen_key "$out/stranger-gnupg" 'Velunor <fake@velunor.io>' 1y
# What the program would ship: the public keys it trusts (the stranger's is not among them).
GNUPGHOME="$out/gnupg" gpg --batch --quiet --export > keyring.gpg

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj "/CN=Test Code Signing Root" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > leaf.ext

leaf() {  # name, subject
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
}
leaf publisher "/O=Velunor/CN=Velunor"
openssl x509 -req -in publisher.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 10 \
  -extfile leaf.ext -out publisher.pem 2>/dev/null
leaf other "/O=Other Publisher/CN=Other Publisher"
openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 10 \
  -extfile leaf.ext -out other.pem 2>/dev/null
# A certificate whose validity ended years ago.
mkdir -p ca-db && : > ca-db/index.txt && echo 1000 > ca-db/serial
cat > ca.cnf <<CNF
[ca]
default_ca = test_ca
[test_ca]
database = $out/ca-db/index.txt
new_certs_dir = $out/ca-db
serial = $out/ca-db/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
organizationName = optional
CNF
leaf expired "/O=Velunor/CN=Velunor"
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20200201000000Z -extfile leaf.ext -notext 2>/dev/null
# The right name, but chained to nothing the program trusts.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout untrusted.key -out untrusted.pem -days 10 \
  -subj "/O=Velunor/CN=Velunor" -addext extendedKeyUsage=codeSigning 2>/dev/null
