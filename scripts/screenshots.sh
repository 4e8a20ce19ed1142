#!/usr/bin/env bash
# Photographs the real client on its own X desktop (Xvfb, openbox, a tray) at 1x and 2x,
# in Chinese (NAME.png, NAME@2x.png) and in English (NAME-en.png, NAME-en@2x.png, under
# LANG=en_US.UTF-8), into docs/screenshots/: the main window, the song window over it,
# the about window and the status popup, each cut from the screen by its geometry as X
# reports it.
# TUNELIX_BUILD_DIR picks the build. Look at every picture before committing it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TUNELIX_BUILD_DIR:-$here/build}
[ -f "$build/build.ninja" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" tunelix tunelix-sample-folder >/dev/null
out="$here/docs/screenshots"
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() { # wait_for TRIES COMMAND...: polls every 0.1 s
  local tries=$1; shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "gave up waiting for: $*" >&2; return 1
}
window() { xdotool search --onlyvisible --name "^$1\$" | head -1; }
shot() { # shot ID FILE: the window's rectangle of the whole screen
  local id=$1 file=$2
  eval "$(xdotool getwindowgeometry --shell "$id")"
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$file"
  echo "$file"
}
click() { xdotool mousemove "$1" "$2" click --repeat "${3:-1}" --delay 80 1; }

for language in zh en; do
for scale in 1 2; do
  suffix=""; [ "$language" = en ] && suffix="-en"
  [ "$scale" = 2 ] && suffix="$suffix@2x"
  locale=C.UTF-8; [ "$language" = en ] && locale=en_US.UTF-8
  pf="$work/pf$language$scale"
  "$build/bin/tunelix-sample-folder" "$pf" "$here/artwork/skin" >/dev/null
  cp "$build/bin/tunelix" "$pf/"
  mkdir -p "$work/tmp$language$scale"; chmod 700 "$work/tmp$language$scale"
  rm -f "$work/display"
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 $((800 * scale))x$((600 * scale))x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  wait_for 600 test -s "$work/display"
  export DISPLAY=":$(head -1 "$work/display")"
  openbox >"$work/openbox$language$scale.log" 2>&1 &
  pids+=($!)
  wait_for 600 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || { echo "DISPLAY=$DISPLAY"; cat "$work/openbox$language$scale.log"; exit 1; }
  trayer --edge bottom --align right --widthtype pixel --width $((96 * scale)) --height $((24 * scale)) >/dev/null 2>&1 &
  pids+=($!)
  wait_for 600 sh -c "xdotool search --onlyvisible --name '^panel\$' | grep -q ."

  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=$locale \
    TMPDIR="$work/tmp$language$scale" XDG_RUNTIME_DIR="$work/tmp$language$scale" HOME="$work" QT_QPA_PLATFORM=xcb \
    QT_SCALE_FACTOR=$scale TUNELIX_AUDIO_OUTPUT=silent "$pf/tunelix" &
  client=$!
  pids+=($client)
  wait_for 600 sh -c "xdotool search --onlyvisible --name '^Tunelix-Mobri\$' | grep -q ."
  main=$(window Tunelix-Mobri)
  eval "$(xdotool getwindowgeometry --shell "$main")"; mx=$X; my=$Y
  s=$scale
  sleep 1
  shot "$main" "$out/main$suffix.png"

  click $((mx + 14 * s)) $((my + 12 * s)) # the logo: the about window
  wait_for 600 sh -c "xdotool search --onlyvisible --name '^About-Tunelix\$' | grep -q ."
  about=$(window About-Tunelix)
  sleep 0.5
  shot "$about" "$out/about$suffix.png"
  eval "$(xdotool getwindowgeometry --shell "$about")"
  click $((X + (4 + 200 + 18) * s)) $((Y + 9 * s)) # its close button

  click $((mx + 156 * s)) $((my + 144 * s)) 2 # the first row plays: the song window
  wait_for 600 sh -c "xdotool search --onlyvisible --name '^SongInfoFrm\$' | grep -q ."
  song=$(window SongInfoFrm)
  sleep 2.5
  shot "$main" "$out/song$suffix.png" # the main window with the song window over it
  eval "$(xdotool getwindowgeometry --shell "$song")"
  click $((X + (4 + 297 + 18) * s)) $((Y + 9 * s)) # close it; the ringtone goes on

  click $((mx + 294 * s)) $((my + 9 * s)) # minimise to the tray
  sleep 1
  icon=$(xwininfo -root -tree | grep '"Tunelix": ("tunelix"' | head -1)
  size=$(awk '{ print $(NF-1) }' <<<"$icon"); at=$(awk '{ print $NF }' <<<"$icon")
  w=${size%%x*}; h=${size#*x}; h=${h%%+*}; ix=$(cut -d+ -f2 <<<"$at"); iy=$(cut -d+ -f3 <<<"$at")
  click $((ix + w / 2)) $((iy + h / 2))
  wait_for 600 sh -c "xdotool search --onlyvisible --name '^Tunelix-Mobri\$' | grep -q ."
  sleep 1.5 # its fade-in
  shot "$(window Tunelix-Mobri)" "$out/status$suffix.png"

  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
done
done
