#!/usr/bin/env bash
# Builds and passes every test, stage by stage, and prints each stage's time
# at the end (also when a stage fails):
#   installs  (with --install) scripts/install-deps.sh, install-test-deps.sh
#             and install-windows-deps.sh; the Windows tools install in the
#             background while the Linux build runs;
#   layers    no #include against the layer order;
#   build     the Linux build with its tests (Ninja, RelWithDebInfo);
#   suite     the whole suite on that build, the end-to-end and browser tests
#             (label `slow`) included;
#   sanitized one clang tree with AddressSanitizer, UndefinedBehaviorSanitizer
#             and the fuzzers' coverage instrumentation: the suite without the
#             `slow` tests (they drive the same code through whole processes
#             and add time, not findings), then a short, reproducible run of
#             every fuzzer from the same tree;
#   windows   the Windows modules through COM under Wine, compared byte for
#             byte with the Linux tool, and their setup program: every module
#             this machine can run (it says which and why). Skipped with a
#             notice when the MinGW/Wine tools are not installed.
# The suite and the sanitizer build run side by side, and so do the sanitized
# suite and the Windows build: each pair is one stage that waits on its
# network time while the other compiles. Builds run at a lower priority than
# tests, so that timing checks see a quiet machine.
#
#   scripts/test.sh [--install]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
logs=$root/build-logs
rm -rf "$logs"
mkdir -p "$logs"

names=()
times=()
results=()
started=$(date +%s)
summary() {
  echo
  echo "== stage times (s)"
  local i
  for i in "${!names[@]}"; do
    printf '%-28s %6s  %s\n' "${names[$i]}" "${times[$i]}" "${results[$i]}"
  done
  printf '%-28s %6s\n' "total" "$(($(date +%s) - started))"
}
trap summary EXIT

# stage NAME COMMAND...: runs it, records its time; a failure ends the run.
stage() {
  local name=$1 start status
  shift
  echo "== $name"
  start=$(date +%s)
  "$@"
  status=$?
  names+=("$name")
  times+=("$(($(date +%s) - start))")
  if [ $status -eq 0 ]; then results+=("ok"); else results+=("FAILED ($status)"); fi
  [ $status -eq 0 ] || exit $status
}

# side_by_side NAME-A "COMMAND A" NAME-B "COMMAND B": both at once, their
# output kept apart in build-logs/ and shown when both are done; each gets
# its own line in the summary.
side_by_side() {
  local name_a=$1 command_a=$2 name_b=$3 command_b=$4 start status_a status_b
  echo "== $name_a, beside: $name_b"
  start=$(date +%s)
  local log_a=$logs/${name_a// /-}.log log_b=$logs/${name_b// /-}.log
  ( s=$(date +%s); bash -c "$command_a"; status=$?; echo "$(($(date +%s) - s)) $status" >"$log_a.done"; exit $status ) \
    >"$log_a" 2>&1 &
  local pid_a=$!
  ( s=$(date +%s); bash -c "$command_b"; status=$?; echo "$(($(date +%s) - s)) $status" >"$log_b.done"; exit $status ) \
    >"$log_b" 2>&1 &
  local pid_b=$!
  wait $pid_a
  status_a=$?
  wait $pid_b
  status_b=$?
  echo "-- $name_a"
  cat "$log_a"
  echo "-- $name_b"
  cat "$log_b"
  local done_a done_b
  read -r done_a _ <"$log_a.done" || done_a="?"
  read -r done_b _ <"$log_b.done" || done_b="?"
  names+=("$name_a" "$name_b")
  times+=("$done_a" "$done_b")
  if [ $status_a -eq 0 ]; then results+=("ok"); else results+=("FAILED ($status_a)"); fi
  if [ $status_b -eq 0 ]; then results+=("ok"); else results+=("FAILED ($status_b)"); fi
  [ $status_a -eq 0 ] && [ $status_b -eq 0 ] || exit 1
}

windows_tools() {
  command -v i686-w64-mingw32-g++-posix >/dev/null && command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    command -v makensis >/dev/null && { command -v wine64 >/dev/null || [[ -x /usr/lib/wine/wine64 ]]; }
}

windows_install_pid=""
if [ "${1:-}" = "--install" ]; then
  stage "install: build" bash scripts/install-deps.sh
  stage "install: tests" bash scripts/install-test-deps.sh
  # apt is free again: the Windows tools install while Linux builds.
  (
    s=$(date +%s)
    bash scripts/install-windows-deps.sh >"$logs/install-windows.log" 2>&1
    status=$?
    echo "$(($(date +%s) - s)) $status" >"$logs/install-windows.done"
    exit $status
  ) &
  windows_install_pid=$!
fi

stage "layers" python3 scripts/check-layers.py

generator=""
command -v ninja >/dev/null && generator=Ninja
export generator jobs
# configure DIR OPTIONS...: a tree made by another generator starts anew.
configure() {
  local dir=$1
  shift
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx "CMAKE_GENERATOR:INTERNAL=${generator:-Unix Makefiles}" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S . -B "$dir" ${generator:+-G "$generator"} -DQXR_BUILD_TESTS=ON "$@" >/dev/null
}
build_plain() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build -j"$jobs"
}
# The sanitized tree: clang, so that the fuzzers (libFuzzer) link against the
# same objects the sanitized suite runs; -O1, as the sanitizers advise.
build_sanitized() {
  configure build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DQXR_BUILD_FUZZ=ON && nice -n 10 cmake --build build-asan -j"$jobs"
}
export -f configure build_sanitized

stage "build" build_plain

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
side_by_side "suite" "ctest --test-dir build --output-on-failure -j$jobs" "sanitized build" build_sanitized

if [ -n "$windows_install_pid" ]; then
  wait "$windows_install_pid"
  status=$?
  read -r seconds _ <"$logs/install-windows.done" || seconds="?"
  names+=("install: windows (beside)")
  times+=("$seconds")
  cat "$logs/install-windows.log"
  if [ $status -eq 0 ]; then results+=("ok"); else results+=("FAILED ($status)"); exit $status; fi
fi

windows_build="echo 'SKIPPED: the Windows tools (MinGW, NSIS, Wine) are not installed: bash scripts/install-windows-deps.sh'"
if windows_tools; then
  windows_build="QXR_JOBS=$jobs QXR_BUILD_ONLY=1 nice -n 10 bash scripts/test-windows.sh"
fi
side_by_side "sanitized suite" "ctest --test-dir build-asan --output-on-failure -j$jobs -LE slow" \
  "windows build" "$windows_build"

stage "fuzzers" env JOBS="$jobs" QXR_FUZZ_BUILD=build-asan bash scripts/fuzz.sh

if windows_tools; then
  stage "windows" env QXR_JOBS="$jobs" QXR_LINUX_TOOL="$root/build/qxr500" bash scripts/test-windows.sh
else
  echo "SKIPPED: the Windows tools (MinGW, NSIS, Wine) are not installed: bash scripts/install-windows-deps.sh"
fi
