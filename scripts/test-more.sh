#!/usr/bin/env bash
# The slower checks that scripts/test.sh leaves out: the unit and integration tests under
# ThreadSanitizer, then every fuzz target for a short while (fuzz/run.sh; pass a number of
# seconds per target, default 30). Run scripts/test.sh first on a fresh machine: it installs
# what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds="${1:-30}"
jobs="$(nproc)"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=thread -DKESTROVA_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
# halt_on_error: a race fails its test instead of only being printed. atexit_sleep_ms=0: no
# second's pause at exit, during which a watchdog under test would see its heartbeats stop.
# The window test is left out: the web view's libraries (WebKitGTK, GLib, fontconfig) are not
# built with the sanitizer, and their own synchronisation reads to it as races.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 atexit_sleep_ms=0" \
  ctest --test-dir build-tsan -j"$jobs" --output-on-failure -L "unit|integration" \
  -E "ProgramStartup.WindowMode"

fuzz/run.sh "$fuzz_seconds"
