#!/usr/bin/env bash
# Builds and passes every test:
#   0. the layer check: no #include against the layer order;
#   1. the Linux build and its test suite;
#   2. the same suite under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. a short, reproducible run of the request fuzzer (clang, libFuzzer);
#   4. the Windows modules through COM under Wine, compared byte for byte
#      with the Linux tool, and their setup program: every module this
#      machine can run (the 32-bit and the 64-bit one, or the 64-bit one
#      where 32-bit programs cannot run; it says which and why). Skipped with
#      a notice when the MinGW/Wine tools are not installed:
#      scripts/install-windows-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== layers"
python3 scripts/check-layers.py

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQXR_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== request fuzzer (short fixed-seed run)"
JOBS="$jobs" bash scripts/fuzz.sh

echo "== Windows modules through COM under Wine"
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
  command -v makensis >/dev/null && { command -v wine64 >/dev/null || [[ -x /usr/lib/wine/wine64 ]]; }; then
  QXR_JOBS="$jobs" QXR_LINUX_TOOL="$PWD/build/qxr500" bash scripts/test-windows.sh
else
  echo "SKIPPED: the Windows tools (MinGW, NSIS, Wine) are not installed: bash scripts/install-windows-deps.sh"
fi
