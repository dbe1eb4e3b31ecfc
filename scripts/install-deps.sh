#!/usr/bin/env bash
# Installs the Debian packages that building and running `qxr500` needs: the
# compiler, CMake and the libraries the tool links. Nothing here is for the
# tests (scripts/install-test-deps.sh) and nothing comes from npm, so the
# main job's command works on a minimal Debian with no other registry.
set -euo pipefail
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  g++ cmake make pkg-config \
  nlohmann-json3-dev libcli11-dev libcpp-httplib-dev libssl-dev >/dev/null
