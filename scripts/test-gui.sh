#!/usr/bin/env bash
# Runs only the desktop tests: the real tunelix and kelvox on their own Xvfb display with
# openbox and a tray, driven with xdotool (label "gui"). The README's test command runs
# them with the rest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=${TUNELIX_BUILD_DIR:-$here/build}
[ -f "$build/build.ninja" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" gui_desktop_test >/dev/null
export TUNELIX_AUDIO_OUTPUT=silent
ctest --test-dir "$build" -L gui --output-on-failure --timeout 300
