#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz and runs them: the request fuzzer
# (names, objects, host values, method runs) and the frame fuzzer (the HART
# frame decoder, the simulated device and the master reading replies), the
# HART-IP reader and the serial frame reader (preamble hunting).
#
#   scripts/fuzz.sh             a short, reproducible run (fixed seed, fixed number of inputs)
#   scripts/fuzz.sh SECONDS     a run of that many seconds, random seed
#
# Findings (crash-*, leak-*, oom-*, timeout-*) are written to build-fuzz/findings;
# the exit status is non-zero when there is one. The corpus grows in
# build-fuzz/corpus and is reused by later runs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQXR_BUILD_FUZZ=ON -DQXR_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target request_fuzzer frame_fuzzer hartip_fuzzer serial_fuzzer
mkdir -p build-fuzz/corpus build-fuzz/findings
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for fuzzer in request_fuzzer frame_fuzzer hartip_fuzzer serial_fuzzer; do
  if [ $# -ge 1 ]; then
    limit=(-max_total_time="$1")
    corpus=build-fuzz/corpus/$fuzzer
  else
    # A fresh, empty corpus keeps the short run the same every time.
    corpus=build-fuzz/ci-corpus/$fuzzer
    rm -rf "$corpus"
    limit=(-seed=1 -runs="${FUZZ_RUNS:-20000}")
  fi
  mkdir -p "$corpus"
  ./build-fuzz/$fuzzer "${limit[@]}" -max_len=4096 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/findings/ "$corpus" || status=$?
done
exit "$status"
