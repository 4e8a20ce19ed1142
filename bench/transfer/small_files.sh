#!/usr/bin/env bash
# Many small ringtones, the real workload: tunelix-get --all, one file at a time
# (--jobs 1) and JOBS at once (its default, 5), beside aria2c -j1 (one file at a time,
# the same three mirrors; once more with each file's MD5 to check, the work tunelix-get
# always does), aria2c's own default (5 files at once) and, as the floor, wget and curl
# fetching the same files from one mirror over one kept connection.
#   bench/transfer/small_files.sh [BUILD_DIR]
#       (FILES=200 REPEATS=5 DELAY_MS=0 JOBS=5 WALK=0 PORT_BASE=8281)
# DELAY_MS puts delay_proxy.py in front of each mirror (that many ms each way), and the
# table then shows the protocol's limit: per file one round trip, the HEADs and the
# ranged GETs of the file's runs sent together over kept connections.
# The ringtones are unique MP3s of 200-400 KB made once with lame and kept in
# $BENCH_DIR/www. Three unshaped nginx mirrors listen on 127.0.0.1-.3. Runs are
# interleaved (repeat -> tool); the table shows medians of wall and CPU time.
# WALK=1 then lets the client's automatic download walk fetch the same files from the
# same mirrors (bench/client/walk.sh) and prints its files per minute.
# The table counts the requests each tool sent per file (the mirrors' access log).
# TUNELIX_GET_BEFORE=PATH adds another build of tunelix-get as "tunelix-get-before", so
# that a change is measured beside the code it replaces, in the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath -m "${1:-$root/build}") # before any cd
files=${FILES:-200}
jobs=${JOBS:-5} # tunelix-get's files at once in its second row
repeats=${REPEATS:-5}
export BENCH_DIR=${BENCH_DIR:-/tmp/tunelix-bench-small}
mkdir -p "$BENCH_DIR"/{www,logs,run,tmp,bin}
cd "$BENCH_DIR"

[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" tunelix-get transfer-bench-catalogue >/dev/null
cp "$build/bin/tunelix-get" "$build/bin/transfer-bench-catalogue" bin/
before=${TUNELIX_GET_BEFORE:-}
[ -n "$before" ] && cp "$before" bin/tunelix-get-before

# Unique MP3s: noise of a length that gives 200-400 KB at 128 kbit/s, each its own.
for i in $(seq 1 "$files"); do
  name=$(printf 'tone%04d.mp3' "$i")
  [ -s "www/$name" ] && continue
  seconds=$((13 + (i * 7919) % 12))
  head -c $((22050 * 2 * seconds)) /dev/urandom |
    lame --quiet -r -s 22.05 --bitwidth 16 --signed --little-endian -m m -b 128 - "www/$name" 2>/dev/null
done

port=${PORT_BASE:-8281} # the mirrors listen on PORT_BASE..+2, the delay proxy on +100
ports=("$port" $((port + 1)) $((port + 2)))
hosts=(127.0.0.1 127.0.0.2 127.0.0.3)
cat > nginx.conf <<CONF
worker_processes 1;
pid run/nginx.pid;
events { worker_connections 1024; }
http {
    default_type application/octet-stream;
    sendfile on;
    keepalive_requests 100000;
    log_format method '\$request_method';
    access_log logs/access.log method;
    client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp; uwsgi_temp_path tmp; scgi_temp_path tmp;
    root www;
    server { listen ${hosts[0]}:${ports[0]}; }
    server { listen ${hosts[1]}:${ports[1]}; }
    server { listen ${hosts[2]}:${ports[2]}; }
}
CONF
: > logs/access.log
nginx -p "$BENCH_DIR" -c "$BENCH_DIR/nginx.conf" -e "$BENCH_DIR/logs/error.log"
proxy=""
cleanup() {
  [ -n "$proxy" ] && kill "$proxy" 2>/dev/null || true
  nginx -p "$BENCH_DIR" -c "$BENCH_DIR/nginx.conf" -e "$BENCH_DIR/logs/error.log" -s quit || true
}
trap cleanup EXIT
delay=${DELAY_MS:-0}
if [ "$delay" != 0 ]; then
  routes=()
  for m in 0 1 2; do
    routes+=("${hosts[$m]}:$((ports[$m] + 100))=${hosts[$m]}:${ports[$m]}")
    ports[$m]=$((ports[$m] + 100))
  done
  python3 "$here/delay_proxy.py" "$delay" "${routes[@]}" &
  proxy=$!
fi
sleep 0.5

: > rows.txt; : > aria.txt; : > aria-md5.txt; : > one.txt
for i in $(seq 1 "$files"); do
  name=$(printf 'tone%04d.mp3' "$i")
  urls=""
  for m in 0 1 2; do urls+=" http://${hosts[$m]}:${ports[$m]}/$name"; done
  echo "$i $name $(stat -c %s "www/$name") $(md5sum "www/$name" | cut -d' ' -f1)$urls" >> rows.txt
  echo "$urls" | sed 's/^ //; s/ /\t/g' >> aria.txt
  { echo "$urls" | sed 's/^ //; s/ /\t/g'; echo "  checksum=md5=$(md5sum "www/$name" | cut -d' ' -f1)"; } >> aria-md5.txt
  echo "http://${hosts[0]}:${ports[0]}/$name" >> one.txt
done

timed() { # label command... -> "label wall cpu requests peak-kB" appended to results
  local label=$1; shift
  local lines
  lines=$(wc -l < logs/access.log)
  /usr/bin/time -f "$label %e %U %S %M" -o time.txt "$@" >/dev/null 2>&1 || { echo "$label failed" >&2; return 1; }
  sleep 0.2 # the last lines of the access log
  awk -v n=$(( $(wc -l < logs/access.log) - lines )) '{ printf "%s %s %.2f %d %s\n", $1, $2, $3 + $4, n, $5 }' time.txt >> results.txt
}
: > results.txt
for r in $(seq 1 "$repeats"); do
  rm -rf pf out && mkdir -p pf/Ring out
  bin/transfer-bench-catalogue pf/local.mdb < rows.txt
  timed tunelix-get-j1 bin/tunelix-get --folder pf --quiet --jobs 1 --all
  rm -rf pf && mkdir -p pf/Ring
  bin/transfer-bench-catalogue pf/local.mdb < rows.txt
  timed tunelix-get bin/tunelix-get --folder pf --quiet --jobs "$jobs" --all
  if [ -n "$before" ]; then
    rm -rf pf && mkdir -p pf/Ring
    bin/transfer-bench-catalogue pf/local.mdb < rows.txt
    timed tunelix-get-before bin/tunelix-get-before --folder pf --quiet --all
  fi
  rm -rf out && mkdir out
  timed aria2c-j1 aria2c -q -j1 -x3 -s3 -k 1M -d out -i aria.txt --allow-overwrite=true
  rm -rf out && mkdir out
  timed aria2c-j1-md5 aria2c -q -j1 -x3 -s3 -k 1M -d out -i aria-md5.txt --allow-overwrite=true
  rm -rf out && mkdir out
  timed aria2c aria2c -q -x3 -s3 -k 1M -d out -i aria-md5.txt --allow-overwrite=true
  rm -rf out && mkdir out
  timed wget wget -q -P out -i one.txt
  rm -rf out && mkdir out
  timed curl sh -c 'cd out && xargs curl -s --remote-name-all < ../one.txt'
done

python3 - "$files" "$delay" "$jobs" <<'PY'
import math, os, statistics, sys
files, delay, jobs = int(sys.argv[1]), float(sys.argv[2]) / 1000.0, int(sys.argv[3])
runs = {}
for line in open("results.txt"):
    tool, wall, cpu, requests, peak = line.split()
    runs.setdefault(tool, []).append((float(wall), float(cpu), int(requests), int(peak)))
base = statistics.median(r[0] for r in runs["aria2c-j1"])
many = statistics.median(r[0] for r in runs["aria2c"])
print(f"{files} files, {delay * 1000:.0f} ms added each way, medians of {len(runs['tunelix-get'])} runs "
      f"(peak memory: the largest); load average {os.getloadavg()[0]:.1f}")
names = {"tunelix-get-j1": "tunelix-get --jobs 1", "tunelix-get": f"tunelix-get --jobs {jobs}",
         "tunelix-get-before": "tunelix-get (before)", "aria2c-j1": "aria2c -j1",
         "aria2c-j1-md5": "aria2c -j1, MD5 checked", "aria2c": "aria2c (5 at once, MD5 checked)",
         "wget": "wget, one mirror", "curl": "curl, one mirror"}
print("| tool | wall | per file | CPU | requests per file | peak memory | wall / aria2c -j1 | wall / aria2c (5 at once) |")
print("|---|---|---|---|---|---|---|---|")
for tool in names:
    if tool not in runs:
        continue
    wall = statistics.median(r[0] for r in runs[tool])
    cpu = statistics.median(r[1] for r in runs[tool])
    requests = statistics.median(r[2] for r in runs[tool]) / files
    peak = max(r[3] for r in runs[tool]) / 1024
    print(f"| {names[tool]} | {wall:.2f} s | {wall / files * 1000:.1f} ms | {cpu:.2f} s | {requests:.2f} "
          f"| {peak:.1f} MB | {wall / base:.2f} | {wall / many:.2f} |")
if delay:
    rtt = 2 * delay
    # Per file, the HEADs and the first GETs (the segments split into runs over the three
    # mirrors) go out at once: one round trip, connections kept.
    limit = sum(1 for _ in open("rows.txt")) * rtt
    wall = statistics.median(r[0] for r in runs["tunelix-get-j1"])
    print(f"protocol limit one file at a time at {delay * 1000:.0f} ms each way: {limit:.2f} s; "
          f"tunelix-get --jobs 1 / limit = {wall / limit:.2f}")
PY

if [ "${WALK:-0}" = 1 ]; then
  bash "$root/bench/client/walk.sh" "$build" "$BENCH_DIR/rows.txt"
fi
