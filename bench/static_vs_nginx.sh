#!/usr/bin/env bash
# GET of a 16 KB static file with wrk on loopback, Kestrova and nginx (keep-alive off) side by
# side in one run, then Kestrova's idle resident memory. Usage: bench/static_vs_nginx.sh [build]
# Needs wrk and nginx (apt-get install wrk nginx). Bounded: two 10-second runs.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/program" "$work/home"
cp "$build/kestrova" "$work/program/"
head -c 16384 /dev/urandom | base64 -w 100 | head -c 16384 > "$work/program/file16k.txt"

cat > "$work/nginx.conf" <<CONF
user root;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  types { text/plain txt; }
  server { listen 127.0.0.1:8901; root $work/program; }
}
CONF

(cd "$work/program" && HOME="$work/home" DISPLAY= WAYLAND_DISPLAY= PATH=/nonexistent exec ./kestrova) &
pid=$!
nginx -c "$work/nginx.conf"
sleep 1
echo "Kestrova idle resident memory at start: $(grep -E 'VmRSS' /proc/"$pid"/status | awk '{print $2, $3}')" \
     "(of which anonymous: $(awk '/RssAnon/ {print $2, $3}' /proc/"$pid"/status))"

run() {  # name url
  wrk -t2 -c32 -d10s "$2" | tee "$work/$1.txt" | grep -E "Requests/sec|Non-2xx|Socket errors" || true
}
echo "== Kestrova";  run kestrova http://127.0.0.1:8900/file16k.txt
echo "== nginx";     run nginx http://127.0.0.1:8901/file16k.txt
k=$(awk '/Requests\/sec/ {print $2}' "$work/kestrova.txt")
n=$(awk '/Requests\/sec/ {print $2}' "$work/nginx.txt")
echo "ratio Kestrova/nginx: $(awk -v k="$k" -v n="$n" 'BEGIN {printf "%.2f", k / n}')"

sleep 2
echo "Kestrova resident memory after the load: $(awk '/VmRSS/ {print $2, $3}' /proc/"$pid"/status)"
