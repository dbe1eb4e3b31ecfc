#!/usr/bin/env bash
# Installs the Debian packages the Linux build and its tests need.
set -euo pipefail
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  g++ cmake make pkg-config \
  nlohmann-json3-dev libcli11-dev libssl-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  clang libclang-rt-14-dev valgrind \
  tshark libcpp-httplib-dev chromium chromium-driver fonts-liberation >/dev/null
# Node for the explorer's browser tests: the system's own when it has one
# (Debian's npm would conflict with another vendor's nodejs).
command -v node >/dev/null || $SUDO apt-get install -y -qq --no-install-recommends nodejs >/dev/null
command -v npm >/dev/null || $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
# The test packages, exactly as the lockfile pins them; no browser download.
(cd "$(dirname "$0")/../tests/web" && npm ci --no-audit --no-fund --loglevel=error)
