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
# halt_on_error: a race fails its test instead of only being printed.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -j"$jobs" --output-on-failure -L "unit|integration"

fuzz/run.sh "$fuzz_seconds"
