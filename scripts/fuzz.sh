#!/usr/bin/env bash
# Builds the fuzzers (the server's requests; the explorer's HTTP request
# handling) with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz and runs it.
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
cmake --build build-fuzz -j"$jobs" --target request_fuzzer web_api_fuzzer
mkdir -p build-fuzz/corpus build-fuzz/findings
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ $# -ge 1 ]; then
  limit=(-max_total_time="$1")
else
  # A fresh, empty corpus keeps the short run the same every time.
  rm -rf build-fuzz/ci-corpus && mkdir -p build-fuzz/ci-corpus
  limit=(-seed=1 -runs="${FUZZ_RUNS:-20000}")
fi
corpus=build-fuzz/corpus
[ $# -ge 1 ] || corpus=build-fuzz/ci-corpus
./build-fuzz/request_fuzzer "${limit[@]}" -max_len=4096 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/findings/ "$corpus"
web_corpus=build-fuzz/web-corpus
[ $# -ge 1 ] || { rm -rf build-fuzz/web-ci-corpus; web_corpus=build-fuzz/web-ci-corpus; }
mkdir -p "$web_corpus"
# The explorer's handlers run method bodies on a thread of their own: the
# threads outlive single inputs, so leaks are checked by the API tests instead.
ASAN_OPTIONS=${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0} ./build-fuzz/web_api_fuzzer "${limit[@]}" -max_len=2048 -timeout=20 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/findings/web- "$web_corpus"
