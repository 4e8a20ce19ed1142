#!/usr/bin/env bash
# The client's automatic download walk: files per minute with automatic download on,
# over rows whose mirrors are already serving (small_files.sh with WALK=1 calls this
# with its own rows and mirrors). On each tick of the window's 500 ms timer the walk
# starts the current row, or the one below it, when missing; so about 120 files a
# minute is its bound. Like a person going down the list, the benchmark moves the
# current row one down (the Down key) whenever a file has come in.
#   bash bench/client/walk.sh BUILD_DIR ROWS_FILE
# ROWS_FILE lines: FILEID FILENAME SIZE MD5 URL... (as transfer-bench-catalogue reads).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
rows=$2
ninja -C "$build" tunelix transfer-bench-catalogue >/dev/null
source "$here/bench/client/desktop.sh"
make_workdir
cp "$build/bin/tunelix" "$work/pf/tunelix"
cp -r "$here/artwork/skin" "$work/pf/skin"
"$build/bin/transfer-bench-catalogue" "$work/pf/local.mdb" < "$rows"
total=$(wc -l < "$rows")

export TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/tmp HOME=$work TUNELIX_AUDIO_OUTPUT=silent
start_desktop "$work"
if [ "$platform" != xcb ] || ! command -v xdotool >/dev/null; then
  echo "walk.sh needs Xvfb, openbox and xdotool to press the automatic download button" >&2
  exit 1
fi
QT_QPA_PLATFORM=$platform "$work/pf/tunelix" &
pids+=($!)
main=""
for _ in $(seq 100); do
  main=$(xdotool search --onlyvisible --name '^Tunelix-Mobri$' 2>/dev/null | head -1) && [ -n "$main" ] && break
  sleep 0.1
done
sleep 2
eval "$(xdotool getwindowgeometry --shell "$main")"
done_count() { sqlite3 "$work/pf/local.mdb" 'select count(*) from RngFileInfo where FileState = 1'; }
# The automatic download button sits at the right end of the download row.
xdotool mousemove $((X + 331)) $((Y + 505)) click 1
start=$(date +%s.%N)
last=0 still=0
while :; do
  sleep 0.05
  n=$(done_count)
  [ "$n" -ge "$total" ] && break
  if [ "$n" = "$last" ]; then
    still=$((still + 1))
  else
    still=0 last=$n
    xdotool key --window "$main" Down
  fi
  [ $still -ge 1200 ] && { echo "the walk stopped at $n of $total files" >&2; break; }
done
end=$(date +%s.%N)
n=$(done_count)
bad=0
while read -r _ name _ md5 _; do
  [ "$(md5sum < "$work/pf/Ring/$name" 2>/dev/null | cut -d' ' -f1)" = "$md5" ] || bad=$((bad + 1))
done < "$rows"
awk -v n="$n" -v t="$total" -v s="$(echo "$end - $start" | bc)" -v bad="$bad" \
  'BEGIN { printf "client walk: %d of %d files in %.1f s, %.0f files per minute (bound: 120), %d not verified\n", n, t, s, 60 * n / s, bad }'
