#!/usr/bin/env bash
# Builds the libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer and runs each
# one after the other for N seconds (default 60). Usage: fuzz/run.sh [seconds] [target...]
# The build folder is build-fuzz (or $KESTROVA_FUZZ_BUILD); each target's growing corpus lives
# there, seeded from fuzz/corpus/<name>/. A crash leaves its input as crash-* in the build
# folder's fuzz-out/<name>/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build="${KESTROVA_FUZZ_BUILD:-build-fuzz}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DKESTROVA_FUZZ=ON -DKESTROVA_SANITIZE=address \
  -DKESTROVA_BENCH=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cc; do targets+=("$(basename "$src" _fuzz.cc)"); done
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzz}"

asan_options="${ASAN_OPTIONS:-abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for name in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$name"
  out="$build/fuzz-out/$name"
  mkdir -p "$corpus" "$out"
  max_len=4096
  export ASAN_OPTIONS="$asan_options"
  if [ "$name" = request ]; then
    # Whole requests, bodies included; the server's connection threads allocate while the
    # fuzzer looks for leaks, so leak checking would only report them.
    max_len=16384
    export ASAN_OPTIONS="$asan_options:detect_leaks=0"
  fi
  echo "== $name: ${seconds}s"
  if ! "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len="$max_len" \
      -print_final_stats=1 -artifact_prefix="$out/" "$corpus" "fuzz/corpus/$name" \
      >"$out/log.txt" 2>&1; then
    echo "   FAILED: see $out/log.txt"
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$out/log.txt" | sed 's/^/   /' || true
  echo "   corpus: $(find "$corpus" -type f | wc -l) inputs"
done
exit "$status"
