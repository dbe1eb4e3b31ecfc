#!/usr/bin/env bash
# Tools of the Windows builds and their tests under Wine: the MinGW-w64
# cross-compilers for 32-bit and 64-bit Windows (posix threads, C++20), widl
# and windres, NSIS (makensis) for the setup program, 32-bit and 64-bit Wine
# and Wine's IDL files and type libraries. The i386 packages install on every
# amd64 machine, also where the kernel cannot execute 32-bit programs; the
# tests then run the 64-bit module only. Needs root; safe to run again.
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
  cmake make python3 nsis \
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools \
  wine wine32:i386 wine64 libwine-dev:i386 >/dev/null
# Reports what runs here; a Wine that cannot start is no failure of the installation.
version() { timeout 60 "$1" --version 2>&1 | tail -1 || true; }
echo "install-windows-deps: $(i686-w64-mingw32-g++-posix --version | head -1);" \
  "$(x86_64-w64-mingw32-g++-posix --version | head -1); makensis $(makensis -VERSION)"
echo "install-windows-deps: 32-bit Wine: $(version wine); 64-bit Wine: $(version /usr/lib/wine/wine64)"
