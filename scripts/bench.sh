#!/usr/bin/env bash
# Reproduces the figures of bench/README.md: builds the benchmarks (Release)
# in build-bench, counts the instructions of full passes and of their
# host-call floor with callgrind, then runs every benchmark (the paired
# pass/floor timing, the per-family request rates, the method runs).
# Extra arguments go to the benchmark binary (e.g. --benchmark_filter=Variables).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQXR_BUILD_BENCH=ON -DQXR_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$jobs" --target qxr_bench >/dev/null
bin=build-bench/qxr_bench
out=build-bench/results
mkdir -p "$out"

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(uname -sr)"
echo "compiler: $(${CXX:-c++} --version | head -1)"

passes=5
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" --collect-atstart=no \
  --toggle-collect='qxr::bench::serverPassOnce*' --toggle-collect='qxr::bench::floorPassOnce*' \
  "$bin" --instructions "$passes" >/dev/null 2>&1
callgrind_annotate --inclusive=yes --threshold=100 "$out/callgrind.out" >"$out/inclusive.txt"
callgrind_annotate --threshold=100 "$out/callgrind.out" >"$out/exclusive.txt"

"$bin" --benchmark_out="$out/benchmark.json" --benchmark_out_format=json "$@"

python3 - "$out" "$passes" <<'PY'
import json, re, sys
out, passes = sys.argv[1], int(sys.argv[2])
line = re.compile(r"\s*([\d,]+) \([^)]*\)\s+(.*)")
def costs(path):
    for l in open(path):
        m = line.match(l)
        if m:
            yield int(m.group(1).replace(",", "")), m.group(2)
inclusive = {}
for n, name in costs(f"{out}/inclusive.txt"):
    for f in ("serverPassOnce", "floorPassOnce"):
        if f"qxr::bench::{f}(" in name:
            inclusive.setdefault(f, n)
# The replayer's own instructions: its loop, its step functions and helpers.
glue = sum(n for n, name in costs(f"{out}/exclusive.txt")
           if "qxr::bench::" in name and re.search(r"Replay::|kRows|::arg<|::put<|::self<", name))
server, floor = inclusive["serverPassOnce"] / passes, inclusive["floorPassOnce"] / passes
calls = floor - glue / passes
print(f"\ninstructions per full pass: server {server:,.0f}, floor {floor:,.0f} "
      f"(of which replayer {glue / passes:,.0f}), host calls alone {calls:,.0f}")
print(f"ratio to the floor: {server / floor:.3f}; to the host calls alone: {server / calls:.3f}")
for b in json.load(open(f"{out}/benchmark.json"))["benchmarks"]:
    if b["name"].startswith("BM_PassAgainstFloor"):
        print(f"time per full pass (thread CPU, median): server {b['server_us']:.0f} us, "
              f"floor {b['floor_us']:.0f} us, ratio {b['ratio']:.3f}")
PY
