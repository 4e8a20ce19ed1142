#!/usr/bin/env bash
# Makes a throw-away certificate authority and one server certificate signed by it, for
# serving a demo or a test over HTTPS on this machine:
#   scripts/make-test-ca.sh DIR [SUBJECT-ALT-NAMES]    (default "IP:127.0.0.1,DNS:localhost")
# writes DIR/ca.pem (the CA to trust), DIR/server.pem and DIR/server.key (for nginx).
# Trust it only through TUNELIX_CA_FILE=DIR/ca.pem for the programs that need it; never
# install it system-wide. Valid for 30 days.
set -euo pipefail
dir=$1
names=${2:-IP:127.0.0.1,DNS:localhost}
mkdir -p "$dir"
cd "$dir"
umask 077
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
  -days 30 -subj "/CN=Tunelix throw-away test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
  -subj "/CN=tunelix test server" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$names" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 30 \
  -extfile server.ext 2>/dev/null
rm -f server.csr server.ext ca.srl
chmod 644 ca.pem server.pem
