#!/usr/bin/env bash
# Idle CPU of the client: how much of one core the whole tunelix process takes while a
# person leaves it alone. Goal: at most 0.3% at rest (nothing playing, nothing
# downloading).
#
#   bash bench/client/idle_cpu.sh [SECONDS]        (60 by default)
#
# The client runs on its own Xvfb display with openbox (offscreen when Xvfb is missing),
# over a catalogue of 1000 rows in a temporary program folder. After it has settled, the
# process's user + system time (/proc/PID/stat) is read over SECONDS and printed as a
# percentage of one core, with the share of each thread. With xdotool it then plays a
# ringtone, minimises the window to the tray and measures again.
# TUNELIX_BUILD_DIR picks the build (default build/); TUNELIX_BIN a tunelix to measure.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${TUNELIX_BUILD_DIR:-$here/build}
seconds=${1:-60}
if [ -z "${TUNELIX_BIN:-}" ]; then
  [ -f "$build/build.ninja" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" tunelix tunelix-mkdb >/dev/null
fi
bin=${TUNELIX_BIN:-$build/bin/tunelix}
mkdb=$build/bin/tunelix-mkdb
[ -x "$mkdb" ] || ninja -C "$build" tunelix-mkdb >/dev/null

source "$here/bench/client/desktop.sh"
make_workdir
cp "$bin" "$work/pf/tunelix"
cp -r "$here/artwork/skin" "$work/pf/skin"
"$mkdb" "$work/pf/local.mdb"
# One present ringtone (20 s tone) as the first row, then 999 missing ones.
python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
w.writeframes(b''.join(struct.pack('<h', int(6000 * math.sin(2 * math.pi * 440 * i / 22050))) for i in range(22050 * 20)))
w.close()
PY
lame --quiet -b 64 "$work/tone.wav" "$work/pf/Ring/Tone.mp3"
sqlite3 "$work/pf/local.mdb" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO RngFileInfo (FileID, FileName, SongLength, StarLv, FileSize, FileType, MD5Code, FileState, BookID, IsNew)
SELECT i, 'Ring ' || i || '.mp3', 30, i % 4, 300000, 1, printf('%032d', i), 0, 1, 0 FROM n;
INSERT INTO RngFileInfo (FileID, FileName, SongLength, StarLv, FileSize, FileType, MD5Code, FileState, BookID, IsNew)
VALUES (1000, 'Tone.mp3', 20, 3, 160000, 1, 'tone', 1, 1, 1);
SQL

export TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/tmp HOME=$work TUNELIX_AUDIO_OUTPUT=silent
start_desktop "$work"
QT_QPA_PLATFORM=$platform "$work/pf/tunelix" &
client=$!
pids+=($client)

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
measure() { # $1: what is measured
  local hz before after t
  hz=$(getconf CLK_TCK)
  declare -A threadBefore
  for t in /proc/$client/task/*; do threadBefore[$(basename "$t")]=$(ticks "$client/task/$(basename "$t")"); done
  before=$(ticks "$client")
  sleep "$seconds"
  after=$(ticks "$client")
  awk -v d=$((after - before)) -v hz="$hz" -v s="$seconds" -v what="$1" \
    'BEGIN { printf "%-34s %6.2f%% of one core (%d ticks in %d s)\n", what, 100 * d / hz / s, d, s }'
  for t in /proc/$client/task/*; do
    local id name b a
    id=$(basename "$t"); name=$(cat "$t/comm"); b=${threadBefore[$id]:-0}; a=$(ticks "$client/task/$id")
    [ $((a - b)) -gt 0 ] && awk -v d=$((a - b)) -v hz="$hz" -v s="$seconds" -v n="$name" -v id="$id" \
      'BEGIN { printf "    thread %-8s %-16s %6.2f%%\n", id, n, 100 * d / hz / s }'
  done
  return 0
}

sleep 5 # start-up done, first paint over
echo "tunelix ($platform), $seconds s per figure:"
measure "at rest (nothing plays or downloads)"

if [ "$platform" = xcb ] && command -v xdotool >/dev/null; then
  main=$(xdotool search --onlyvisible --name '^Tunelix-Mobri$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$main")"
  # The first row (Tone, FileID 1000) plays on a double-click; the song window opens.
  xdotool mousemove $((X + 156)) $((Y + 144)) click --repeat 2 --delay 80 1
  sleep 2
  song=$(xdotool search --onlyvisible --name '^SongInfoFrm$' | head -1)
  if [ -n "$song" ]; then
    eval "$(xdotool getwindowgeometry --shell "$song")"
    xdotool mousemove $((X + 4 + 297 + 18)) $((Y + 9)) click 1 # its close button; playing goes on
    sleep 1
  fi
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove $((X + 294)) $((Y + 9)) click 1 # minimise to the tray
  sleep 2
  measure "playing, minimised to the tray"
fi
