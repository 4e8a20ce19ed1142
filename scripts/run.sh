#!/usr/bin/env bash
# The main job: sets up, builds, installs a program folder (default ~/Tunelix), brings the
# catalogue up to date with the updater and opens the client.
#
# Without KELVOX_MANIFEST_URL it uses the demo: two books of synthesised ringtones, signed
# with a demo key (whose public half goes into the program folder), served by nginx on
# 127.0.0.1 as three mirrors, the first over HTTPS with a throw-away CA that only the
# programs started here trust (TUNELIX_CA_FILE); stopped again when the client closes.
# Without a display it runs headless: the updater offscreen, then every ringtone downloaded
# with tunelix-get, and a summary; the exit status is non-zero when the updater fetched no
# manifest, the catalogue is empty or any ringtone failed.
#
# It builds the programs only (the test command builds the rest).
# TUNELIX_SKIP_BUILD=1 uses the build folder as it is (for CI stages that built it already).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${TUNELIX_HOME:-$HOME/Tunelix}
build=${TUNELIX_BUILD_DIR:-$here/build}
if [ -z "${TUNELIX_SKIP_BUILD:-}" ]; then
  "$here/scripts/setup.sh"
  "$here/scripts/build.sh" --programs
fi
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -d "$here/artwork/icons" ] && "$here/scripts/install-desktop-entry.sh" "$prefix" "$here/artwork/icons"

demo_state=""
stop_demo() { [ -n "$demo_state" ] && "$here/scripts/demo/serve.sh" stop "$demo_state" || true; }
trap stop_demo EXIT

if [ -z "${KELVOX_MANIFEST_URL:-}" ]; then
  demo=${TUNELIX_DEMO_DIR:-$HOME/.cache/tunelix-demo}
  port=${TUNELIX_DEMO_PORT:-18081}
  "$here/scripts/demo/make-release.sh" "$prefix/tunelix-publish" "$demo" "$port"
  demo_state="$demo/server"
  "$here/scripts/demo/serve.sh" stop "$demo_state" >/dev/null 2>&1 || true
  "$here/scripts/demo/serve.sh" start "$demo/release" "$demo_state" "$port" "$demo/tls" >/dev/null
  # The demo's updates are signed: kelvox takes only manifests its key signed.
  install -m 644 "$demo/keys/demo.key.pub" "$prefix/update-key.pub"
  export TUNELIX_CA_FILE="$demo/tls/ca.pem"
  export KELVOX_MANIFEST_URL="https://127.0.0.1:$port/ver.xml"
  echo "Demo server: three mirrors on 127.0.0.1:$port-$((port + 2)) (the first HTTPS), signed manifest $KELVOX_MANIFEST_URL"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: updating and downloading headless."
  # Headless, the updater ends with a non-zero status and its reason on stderr when it
  # cannot fetch the manifest, refuses the update or fails.
  status=0
  QT_QPA_PLATFORM=offscreen "$prefix/kelvox" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "The updater ended with status $status (the reason is above): nothing more is done." >&2
    exit 1
  fi
  # Prints one line per ringtone that failed and the summary; non-zero when the
  # catalogue has no rows or any ringtone is not downloaded and verified.
  status=0
  "$prefix/tunelix-get" --folder "$prefix" --all || status=$?
  echo "Program folder: $prefix (start $prefix/tunelix on a desktop to browse and play)."
  exit "$status"
else
  "$prefix/kelvox"
  "$prefix/tunelix"
fi
