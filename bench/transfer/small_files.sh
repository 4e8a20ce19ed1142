#!/usr/bin/env bash
# Many small ringtones one after another, the real workload: tunelix-get --all beside
# aria2c -j1 (one file at a time, the same three mirrors) and, as the floor, wget and
# curl fetching the same files from one mirror over one kept connection.
#   bench/transfer/small_files.sh [BUILD_DIR]        (FILES=200 REPEATS=5)
# The ringtones are unique MP3s of 200-400 KB made once with lame and kept in
# $BENCH_DIR/www. Three unshaped nginx mirrors listen on 127.0.0.1-.3. Runs are
# interleaved (repeat -> tool); the table shows medians of wall and CPU time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
files=${FILES:-200}
repeats=${REPEATS:-5}
export BENCH_DIR=${BENCH_DIR:-/tmp/tunelix-bench-small}
mkdir -p "$BENCH_DIR"/{www,logs,run,tmp,bin}
cd "$BENCH_DIR"

[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" tunelix-get transfer-bench-catalogue >/dev/null
cp "$build/bin/tunelix-get" "$build/bin/transfer-bench-catalogue" bin/

# Unique MP3s: noise of a length that gives 200-400 KB at 128 kbit/s, each its own.
for i in $(seq 1 "$files"); do
  name=$(printf 'tone%04d.mp3' "$i")
  [ -s "www/$name" ] && continue
  seconds=$((13 + (i * 7919) % 12))
  head -c $((22050 * 2 * seconds)) /dev/urandom |
    lame --quiet -r -s 22.05 --bitwidth 16 --signed --little-endian -m m -b 128 - "www/$name" 2>/dev/null
done

ports=(8281 8282 8283)
hosts=(127.0.0.1 127.0.0.2 127.0.0.3)
cat > nginx.conf <<CONF
worker_processes 1;
pid run/nginx.pid;
events { worker_connections 1024; }
http {
    default_type application/octet-stream;
    sendfile on;
    keepalive_requests 100000;
    access_log off;
    client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp; uwsgi_temp_path tmp; scgi_temp_path tmp;
    root www;
    server { listen ${hosts[0]}:${ports[0]}; }
    server { listen ${hosts[1]}:${ports[1]}; }
    server { listen ${hosts[2]}:${ports[2]}; }
}
CONF
nginx -p "$BENCH_DIR" -c "$BENCH_DIR/nginx.conf" -e "$BENCH_DIR/logs/error.log"
trap 'nginx -p "$BENCH_DIR" -c "$BENCH_DIR/nginx.conf" -e "$BENCH_DIR/logs/error.log" -s quit || true' EXIT
sleep 0.3

: > rows.txt; : > aria.txt; : > one.txt
for i in $(seq 1 "$files"); do
  name=$(printf 'tone%04d.mp3' "$i")
  urls=""
  for m in 0 1 2; do urls+=" http://${hosts[$m]}:${ports[$m]}/$name"; done
  echo "$i $name $(stat -c %s "www/$name") $(md5sum "www/$name" | cut -d' ' -f1)$urls" >> rows.txt
  echo "$urls" | sed 's/^ //; s/ /\t/g' >> aria.txt
  echo "http://${hosts[0]}:${ports[0]}/$name" >> one.txt
done

timed() { # label command... -> "label wall cpu" appended to results
  local label=$1; shift
  /usr/bin/time -f "$label %e %U %S" -o time.txt "$@" >/dev/null 2>&1 || { echo "$label failed" >&2; return 1; }
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' time.txt >> results.txt
}
: > results.txt
for r in $(seq 1 "$repeats"); do
  rm -rf pf out && mkdir -p pf/Ring out
  bin/transfer-bench-catalogue pf/local.mdb < rows.txt
  timed tunelix-get bin/tunelix-get --folder pf --quiet --all
  rm -rf out && mkdir out
  timed aria2c-j1 aria2c -q -j1 -x3 -s3 -k 1M -d out -i aria.txt --allow-overwrite=true
  rm -rf out && mkdir out
  timed wget wget -q -P out -i one.txt
  rm -rf out && mkdir out
  timed curl sh -c 'cd out && xargs curl -s --remote-name-all < ../one.txt'
done

python3 - "$files" <<'PY'
import statistics, sys
files = int(sys.argv[1])
runs = {}
for line in open("results.txt"):
    tool, wall, cpu = line.split()
    runs.setdefault(tool, []).append((float(wall), float(cpu)))
base = statistics.median(w for w, _ in runs["aria2c-j1"])
print(f"{files} files, medians of {len(runs['tunelix-get'])} runs")
print("| tool | wall | files/s | CPU | wall / aria2c -j1 |")
print("|---|---|---|---|---|")
for tool in ("tunelix-get", "aria2c-j1", "wget", "curl"):
    wall = statistics.median(w for w, _ in runs[tool])
    cpu = statistics.median(c for _, c in runs[tool])
    print(f"| {tool} | {wall:.2f} s | {files / wall:.0f} | {cpu:.2f} s | {wall / base:.2f} |")
PY
