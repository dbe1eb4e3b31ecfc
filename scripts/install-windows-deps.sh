#!/usr/bin/env bash
# Tools of the 32-bit Windows build and its tests under Wine: the MinGW-w64
# cross-compiler (posix threads, C++20), widl and windres, Wine (32-bit) and
# Wine's IDL files and type libraries. Needs root; safe to run again.
set -euo pipefail

if [[ $(id -u) -ne 0 ]]; then
  echo "install-windows-deps: run as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq \
  cmake make python3 \
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools \
  wine wine32:i386 libwine-dev:i386 >/dev/null
echo "install-windows-deps: $(i686-w64-mingw32-g++-posix --version | head -1); $(wine --version)"
