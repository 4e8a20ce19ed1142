#!/usr/bin/env bash
# The README's first command as a new user meets it: no display, a fresh home folder of
# mode 0700 (as root this is where a demo release served by nginx's unprivileged workers
# used to give 403 to every request). Checks that the run ends with status 0 and its
# summary, and that every demo ringtone is in Ring/, matches its MD5 and is marked
# downloaded (FileState 1) in local.mdb, the manifest signed and served over HTTPS; that an ordinary user serves the demo from a
# private home folder too; and that an update server that does not answer, or a manifest
# the updater cannot read, ends the run with a reason and a non-zero status.
# Builds only the programs it installs, in build/ (or $TUNELIX_BUILD_DIR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TUNELIX_BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
"$here/scripts/build.sh" --programs >/dev/null

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
chmod 0700 "$home"
# The first of three consecutive free loopback ports.
free_ports() {
  python3 - <<'PY'
import random, socket
for _ in range(200):
    base = random.randrange(20000, 60000)
    socks = []
    try:
        for p in range(base, base + 3):
            s = socket.socket()
            socks.append(s)
            s.bind(("127.0.0.1", p))
        print(base)
        break
    except OSError:
        pass
    finally:
        for s in socks:
            s.close()
PY
}
port=$(free_ports)

fail() { echo "first run: $*" >&2; exit 1; }

started=$(date +%s)
log="$home/run.log"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u TUNELIX_HOME -u TUNELIX_DEMO_DIR -u KELVOX_MANIFEST_URL \
  -u XDG_DATA_HOME -u XDG_CACHE_HOME \
  HOME="$home" TUNELIX_BUILD_DIR="$build" TUNELIX_SKIP_BUILD=1 TUNELIX_DEMO_PORT="$port" \
  timeout 1800 bash "$here/scripts/run.sh" >"$log" 2>&1 || status=$?
cat "$log"
[ "$status" -eq 0 ] || fail "the main job ended with status $status"

prefix="$home/Tunelix"
release="$home/.cache/tunelix-demo/release"
tones=$(find "$release/Ring" -name '*.mp3' | wc -l)
[ "$tones" -gt 0 ] || fail "the demo release holds no ringtone"
grep -qx "$tones rows in the catalogue, $tones ringtones downloaded and verified, 0 failed" "$log" \
  || fail "no summary for $tones ringtones"

db="$prefix/local.mdb"
rows=$(sqlite3 "$db" 'select count(*) from RngFileInfo')
[ "$rows" -eq "$tones" ] || fail "$rows catalogue rows for $tones ringtones in the release"
checked=0
while IFS=$'\t' read -r id name md5 state; do
  file="$prefix/Ring/$name"
  [ -f "$file" ] || fail "row $id: $name is not in Ring/"
  [ "$(md5sum < "$file" | cut -d' ' -f1)" = "$md5" ] || fail "row $id: $name does not match its MD5"
  [ "$state" = 1 ] || fail "row $id: $name is not marked downloaded (FileState $state)"
  checked=$((checked + 1))
done < <(sqlite3 -separator $'\t' "$db" 'select FileID, FileName, MD5Code, FileState from RngFileInfo')
[ "$checked" -eq "$tones" ] || fail "checked $checked rows of $tones"
leftover=$(find "$prefix/Ring" \( -name '*.map' -o -name '*.data' \) | wc -l)
[ "$leftover" -eq 0 ] || fail "$leftover partial files left in Ring/"
# The demo is signed and its manifest comes over HTTPS from a CA only the demo trusts.
grep -q "signed manifest https://127.0.0.1:$port/ver.xml" "$log" || fail "the demo's manifest is not served over HTTPS"
[ -s "$prefix/update-key.pub" ] && [ -s "$prefix/update-sequence" ] || fail "the demo's signed manifest was not accepted"
! grep -q "updates are unsigned\|the update is refused" "$log" || fail "the demo's update was not checked as signed"
echo "first run: $tones ringtones downloaded, verified and marked in $(( $(date +%s) - started )) s"

# An ordinary user (nobody here) serves the demo from a private home folder, with the
# PATH such a user has (no /usr/sbin).
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  # Beside the root's private folders, which nobody may enter; the script is copied too,
  # since the checkout itself may lie in one.
  outer=$(mktemp -d)
  chmod 0755 "$outer"
  plain="$outer/home"
  mkdir -p "$plain/release"
  cp "$here/scripts/demo/serve.sh" "$outer/serve.sh"
  cp "$(find "$release/Ring" -name '*.mp3' | head -n 1)" "$plain/release/tone.mp3"
  chown -R nobody:nogroup "$plain"
  chmod 0700 "$plain"
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups env -i HOME="$plain" PATH=/usr/local/bin:/usr/bin:/bin "$@"; }
  # Other ports: the demo server of the run above may still be on its way out.
  plain_port=$(free_ports)
  as_nobody bash "$outer/serve.sh" start "$plain/release" "$plain/server" "$plain_port" >/dev/null
  served=$(python3 -c 'import sys, urllib.request; print(len(urllib.request.urlopen(sys.argv[1], timeout=30).read()))' \
    "http://127.0.0.1:$((plain_port + 1))/tone.mp3" || echo 0)
  as_nobody bash "$outer/serve.sh" stop "$plain/server"
  size=$(stat -c %s "$plain/release/tone.mp3")
  rm -rf "$outer"
  [ "$served" -eq "$size" ] || fail "an ordinary user's demo server did not serve"
  echo "first run: an ordinary user's demo server serves from a private home folder"
fi

# An update server that does not answer must end the run with a reason, not in silence.
dead="http://127.0.0.1:$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')/ver.xml"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$home" TUNELIX_HOME="$home/Unreachable" \
  TUNELIX_BUILD_DIR="$build" TUNELIX_SKIP_BUILD=1 KELVOX_MANIFEST_URL="$dead" \
  timeout 600 bash "$here/scripts/run.sh" >"$log" 2>&1 || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || { cat "$log"; fail "an unreachable update server ended with status $status"; }
grep -q "kelvox: no update: the manifest $dead could not be fetched" "$log" || { cat "$log"; fail "no reason for the failed update"; }
echo "first run: an unreachable update server is reported (status $status)"

# A manifest that is not a recordset: the updater cannot show its error box headless, so
# the run must end with the updater's message instead of waiting for a click.
mkdir -p "$home/broken"
echo "not a recordset" > "$home/broken/ver.xml"
broken_port=$(free_ports)
bash "$here/scripts/demo/serve.sh" start "$home/broken" "$home/broken-server" "$broken_port" >/dev/null
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$home" TUNELIX_HOME="$home/Broken" \
  TUNELIX_BUILD_DIR="$build" TUNELIX_SKIP_BUILD=1 KELVOX_MANIFEST_URL="http://127.0.0.1:$broken_port/ver.xml" \
  timeout 600 bash "$here/scripts/run.sh" >"$log" 2>&1 || status=$?
bash "$here/scripts/demo/serve.sh" stop "$home/broken-server"
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || { cat "$log"; fail "a broken manifest ended with status $status"; }
grep -q "kelvox: the update failed: .*ver.xml" "$log" || { cat "$log"; fail "no reason for the failed update step"; }
echo "first run: a broken manifest is reported (status $status)"
