#!/usr/bin/env bash
# Makes the demo release: two books of synthesised ringtones published for three
# loopback mirrors (see serve.sh), the first of them HTTPS, signed with the demo key.
#   make-release.sh PUBLISH_TOOL DEMO_DIR [BASE_PORT]
# Leaves DEMO_DIR/release, DEMO_DIR/keys/demo.key(.pub) (made once) and DEMO_DIR/tls (a
# throw-away CA and the mirror's certificate, made once). Re-running with a finished
# release only signs it again, so its signature never expires under a demo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
publish=${1:?path of tunelix-publish}
demo=${2:?demo folder}
base=${3:-18081}
mkdir -p "$demo/keys"
[ -f "$demo/keys/demo.key" ] || "$publish" --make-key "$demo/keys/demo.key" >/dev/null
# The throw-away CA lives 30 days: made again when its server certificate ends within a day.
if ! openssl x509 -checkend 86400 -noout -in "$demo/tls/server.pem" >/dev/null 2>&1; then
  rm -rf "$demo/tls"
  "$here/../make-test-ca.sh" "$demo/tls"
fi
if [ -f "$demo/release/ver.xml.sig" ]; then
  "$publish" --release "$demo/release" --sign-key "$demo/keys/demo.key" >/dev/null
  exit 0
fi

rm -rf "$demo/release.part"
python3 "$here/make-ringtones.py" "$demo/book1" --book 1 >/dev/null
python3 "$here/make-ringtones.py" "$demo/book2" --book 2 >/dev/null
mirrors=(--mirror "https://127.0.0.1:$base/" --mirror "http://127.0.0.1:$((base + 1))/" --mirror "http://127.0.0.1:$((base + 2))/")
"$publish" --book 1 --source "$demo/book1" --release "$demo/release.part" "${mirrors[@]}"
"$publish" --book 2 --source "$demo/book2" --release "$demo/release.part" "${mirrors[@]}" \
  --sign-key "$demo/keys/demo.key" --sequence 1
rm -rf "$demo/release"
mv "$demo/release.part" "$demo/release"
