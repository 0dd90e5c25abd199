#!/usr/bin/env bash
# Load on the real program: 200 concurrent clients for at most a minute in all (two rounds of
# 30 s, and a bounded number of requests) against build/kestrova in a temporary program folder on
# port 8900, with the yt-dlp stand-in as the media tool. The driver (bench/load_driver.py) checks
# every answer, that the library is whole at the end, that every download ended and no tool
# process is left, and that the program's threads and resident memory come back to their level
# before the load (and that memory does not grow from round to round).
# Usage: bench/load.sh [clients] [seconds] [max requests]
set -euo pipefail
cd "$(dirname "$0")/.."
clients="${1:-200}"
seconds="${2:-60}"
max_requests="${3:-40000}"
binary="${KESTROVA_BINARY:-build/kestrova}"
[ -x "$binary" ] || { echo "no program at $binary: build it first (scripts/run.sh or cmake)" >&2; exit 1; }
if (exec 3<>/dev/tcp/127.0.0.1/8900) 2>/dev/null; then
  echo "port 8900 is taken: stop the running program first" >&2
  exit 1
fi

root="$(mktemp -d /tmp/kestrova-load-XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
dir="$root/program"
mkdir -p "$dir" "$root/home" "$root/bin"
cp "$binary" "$dir/kestrova"
built="$(dirname "$binary")"
for f in index.html styles.css favicon.ico icon.ico; do
  [ -f "$built/$f" ] && cp "$built/$f" "$dir/"
done
[ -d "$built/js" ] && cp -r "$built/js" "$dir/js"
# Browser mode opens the default browser once: a stand-in that only records the call.
printf '#!/bin/sh\necho "$@" >> "%s"\n' "$root/bin/opened" > "$root/bin/xdg-open"
chmod +x "$root/bin/xdg-open"

cp tests/fakes/yt-dlp "$dir/yt-dlp"
chmod +x "$dir/yt-dlp"
# A channel listing for -J runs (both languages alike), a version, and otherwise a short
# download that reports its progress.
cat > "$dir/fake-ytdlp.sh" <<'SNIPPET'
rm -f "$here/fake-ytdlp-calls/"*"-$$"
case " $* " in
  *" --version "*) echo "2025.01.15"; exit 0 ;;
  *" -J "*)
    printf '{"channel_id": "UCload", "channel": "Load", "title": "Load - Videos", "entries": ['
    for i in $(seq 1 30); do
      [ "$i" -gt 1 ] && printf ', '
      printf '{"id": "vid%05d", "title": "Episode %d", "duration": %d, "upload_date": "20240115"}' "$i" "$i" "$((i * 61))"
    done
    printf ']}\n'
    exit 0 ;;
esac
echo "[download] Destination: $HOME/Downloads/Kestrova/x/Title.mp4"
for p in 10.0 55.5 100.0; do echo "[download]  $p% of 1.00MiB at 2.00MiB/s ETA 00:01"; sleep 0.01; done
exit 0
SNIPPET

env -u DISPLAY -u WAYLAND_DISPLAY HOME="$root/home" PATH="$root/bin:$PATH" "$dir/kestrova" &
pid=$!
disown "$pid"  # ended by the trap; no job notice
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/8900) 2>/dev/null && break
  sleep 0.1
done
python3 bench/load_driver.py --pid "$pid" --dir "$dir" --clients "$clients" \
  --seconds "$seconds" --max-requests "$max_requests"
