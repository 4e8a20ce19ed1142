# Sourced by the client benchmarks: a work folder for the client, and a desktop for it on
# its own display.
#   make_workdir            -> sets work (removed at exit, with every process in pids
#                              stopped), with pf/Ring and a private tmp/
#   start_desktop WORKDIR   -> sets platform (xcb, or offscreen without Xvfb and openbox),
#                              exports DISPLAY, appends the started processes to pids
make_workdir() {
  work=$(mktemp -d)
  pids=()
  trap cleanup_workdir EXIT
  mkdir -p "$work/pf/Ring" "$work/tmp"
  chmod 700 "$work/tmp"
}
cleanup_workdir() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

start_desktop() {
  platform=offscreen
  command -v Xvfb >/dev/null && command -v openbox >/dev/null || return 0
  exec 3> "$1/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$1/display")"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
  if command -v trayer >/dev/null; then
    trayer --edge bottom --align right --widthtype pixel --width 96 --height 24 >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
  fi
  platform=xcb
}
