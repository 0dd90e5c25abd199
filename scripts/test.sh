#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the ordinary build (unit, integration
# and browser tests), then the unit and integration tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer. scripts/test-more.sh runs the thread-sanitizer build and fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=address -DKESTROVA_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure -L "unit|integration"
