#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz and runs each in turn. Every
# fuzz/*_fuzzer.cpp is one fuzzer; its header says what it feeds.
#
#   scripts/fuzz.sh             a short, reproducible run (fixed seed, fixed number of inputs)
#   scripts/fuzz.sh SECONDS     a run of that many seconds for each fuzzer, random seed
#
# QXR_FUZZ_BUILD=DIR uses a tree already configured with -DQXR_BUILD_FUZZ=ON
# (the test command's sanitized tree) in place of build-fuzz.
#
# Findings (crash-*, leak-*, oom-*, timeout-*) are written to DIR/findings;
# the exit status is non-zero when there is one. The corpora grow in
# DIR/corpus/FUZZER and are reused by later runs; fuzz/seeds/FUZZER
# (where present) seeds them, fuzz/FUZZER.dict (where present) is the
# fuzzer's dictionary.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
fuzzers=()
for source in fuzz/*_fuzzer.cpp; do fuzzers+=("$(basename "$source" .cpp)"); done
dir=${QXR_FUZZ_BUILD:-build-fuzz}
if [ -z "${QXR_FUZZ_BUILD:-}" ]; then
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQXR_BUILD_FUZZ=ON -DQXR_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" -j"$jobs" --target "${fuzzers[@]}"
mkdir -p "$dir"/findings
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for fuzzer in "${fuzzers[@]}"; do
  if [ $# -ge 1 ]; then
    limit=(-max_total_time="$1")
    corpus=$dir/corpus/$fuzzer
  else
    # A fresh, empty corpus keeps the short run the same every time.
    # The frame fuzzer runs whole exchanges (about 40 inputs a second under
    # the sanitizers), so its short run is shorter.
    runs=${FUZZ_RUNS:-20000}
    [ "$fuzzer" = frame_fuzzer ] && runs=${FRAME_FUZZ_RUNS:-3000}
    limit=(-seed=1 -runs="$runs")
    corpus=$dir/ci-corpus/$fuzzer
    rm -rf "$corpus"
  fi
  mkdir -p "$corpus"
  extra=()
  [ -f "fuzz/$fuzzer.dict" ] && extra+=(-dict="fuzz/$fuzzer.dict")
  seeds=()
  [ -d "fuzz/seeds/$fuzzer" ] && seeds+=("fuzz/seeds/$fuzzer")
  echo "== $fuzzer"
  "$dir/$fuzzer" "${limit[@]}" "${extra[@]}" -max_len=4096 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/" "$corpus" "${seeds[@]}" || status=$?
done
exit "$status"
