#!/usr/bin/env bash
# Serves a release folder as three loopback mirrors with nginx (HEAD and Range work):
#   serve.sh start RELEASE_DIR STATE_DIR [BASE_PORT [TLS_DIR]]   prints the mirror addresses
#   serve.sh stop STATE_DIR
# With TLS_DIR (server.pem and server.key, as scripts/make-test-ca.sh writes them) mirror 1
# speaks HTTPS.
# Mirror 1 and 2 are unshaped; mirror 3 sends each response at 128 KiB/s, so that a
# download visibly fetches its segments from several mirrors at once.
set -euo pipefail

# /usr/sbin is not on an ordinary user's PATH on Debian.
nginx=$(command -v nginx || true)
[ -n "$nginx" ] || nginx=/usr/sbin/nginx

cmd=${1:?usage: serve.sh start RELEASE_DIR STATE_DIR [BASE_PORT] | stop STATE_DIR}
case "$cmd" in
  start)
    release=$(cd "${2:?release folder}" && pwd)
    state=${3:?state folder}
    base=${4:-18081}
    tls=${5:-}
    first="listen 127.0.0.1:$base;"
    scheme=http
    if [ -n "$tls" ]; then
      tls=$(cd "$tls" && pwd)
      first="listen 127.0.0.1:$base ssl; ssl_certificate $tls/server.pem; ssl_certificate_key $tls/server.key;"
      scheme=https
    fi
    mkdir -p "$state/logs" "$state/run" "$state/tmp"
    state=$(cd "$state" && pwd)
    # Started by root, nginx hands requests to an unprivileged worker user, which cannot
    # read a release under a private home folder (mode 0700): serve as the invoking user.
    user=""
    [ "$(id -u)" -eq 0 ] && user="user $(id -un) $(id -gn);"
    cat > "$state/nginx.conf" <<CONF
$user
worker_processes 1;
pid $state/run/nginx.pid;
error_log $state/logs/error.log warn;
events { worker_connections 256; }
http {
    default_type application/octet-stream;
    types { application/xml xml; audio/mpeg mp3; }
    sendfile on;
    keepalive_requests 10000;
    access_log $state/logs/access.log;
    client_body_temp_path $state/tmp;
    proxy_temp_path $state/tmp;
    fastcgi_temp_path $state/tmp;
    uwsgi_temp_path $state/tmp;
    scgi_temp_path $state/tmp;
    root $release;
    server { $first }
    server { listen 127.0.0.1:$((base + 1)); }
    server { listen 127.0.0.1:$((base + 2)); limit_rate 128k; }
}
CONF
    "$nginx" -p "$state" -c "$state/nginx.conf" -e "$state/logs/error.log"
    echo "$scheme://127.0.0.1:$base/"
    for i in 1 2; do echo "http://127.0.0.1:$((base + i))/"; done
    ;;
  stop)
    state=$(cd "${2:?state folder}" && pwd)
    if [ -f "$state/run/nginx.pid" ]; then
      "$nginx" -p "$state" -c "$state/nginx.conf" -e "$state/logs/error.log" -s quit || true
    fi
    ;;
  *) echo "usage: serve.sh start RELEASE_DIR STATE_DIR [BASE_PORT] | stop STATE_DIR" >&2; exit 2 ;;
esac
