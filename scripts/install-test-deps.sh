#!/usr/bin/env bash
# Installs what the tests, fuzzers, benchmarks and browser tests need, on top
# of scripts/install-deps.sh: GoogleTest and Google Benchmark, clang with its
# sanitizer and fuzzer runtimes, Ninja, valgrind (callgrind), tshark as the
# independent decoder of captures, Debian's chromium and node with the
# browser tests' packages (npm ci, exactly as the lockfile pins them; no
# browser download).
set -euo pipefail
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  ninja-build libgtest-dev libgmock-dev googletest libbenchmark-dev \
  clang libclang-rt-14-dev valgrind \
  tshark chromium chromium-driver fonts-liberation >/dev/null
# Node: the system's own when it has one (Debian's npm would conflict with
# another vendor's nodejs).
command -v node >/dev/null || $SUDO apt-get install -y -qq --no-install-recommends nodejs >/dev/null
command -v npm >/dev/null || $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
(cd "$(dirname "$0")/../tests/web" && npm ci --no-audit --no-fund --loglevel=error)
