#!/usr/bin/env bash
# Test certificates, made fresh for each test run.
#   make-test-ca.sh OUTDIR HOST...
# Writes OUTDIR/ca.pem, ca.key (a throw-away CA) and OUTDIR/server.pem, server.key (a server
# certificate signed by it, valid from now for two days). Every HOST becomes a subject
# alternative name: an IPv4 or IPv6 literal as an IP entry, anything else as a DNS name.
set -euo pipefail
if [ "$#" -lt 2 ]; then
  echo "usage: $0 OUTDIR HOST..." >&2
  exit 2
fi
out="$1"; shift
mkdir -p "$out"

san=""
for h in "$@"; do
  if [[ "$h" =~ ^[0-9.]+$ || "$h" == *:* ]]; then entry="IP:$h"; else entry="DNS:$h"; fi
  san="${san:+$san,}$entry"
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
umask 077

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=vn test CA" \
  -keyout "$out/ca.key" -out "$out/ca.pem" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }

openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=$1" \
  -keyout "$out/server.key" -out "$tmp/server.csr" 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
cat > "$tmp/server.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=$san
EXT
openssl x509 -req -in "$tmp/server.csr" -CA "$out/ca.pem" -CAkey "$out/ca.key" \
  -CAserial "$tmp/ca.srl" -CAcreateserial -sha256 -days 2 -extfile "$tmp/server.ext" \
  -out "$out/server.pem" 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
chmod 644 "$out/ca.pem" "$out/server.pem"
