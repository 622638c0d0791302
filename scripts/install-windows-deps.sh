#!/usr/bin/env bash
# Installs what the Windows cross-build and its Wine run need, from Debian's
# packages: mingw-w64 with the posix thread model, Wine (64-bit), the GoogleTest
# sources to build for the target, and for the Windows interpreters
# (ci/windows-python/) zlib for mingw-w64, the machine's Python 3.11 to
# freeze 3.11's modules with, and a deb-src entry to fetch CPython's and
# libffi's sources from.
set -euo pipefail
here=$(dirname "$0")
. "$here/apt.sh"

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v cmake >/dev/null || missing+=(cmake)
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || missing+=(libz-mingw-w64-dev)
[ -x /usr/bin/python3.11 ] || missing+=(python3.11)
command -v patch >/dev/null || missing+=(patch)
command -v make >/dev/null || missing+=(make)
apt_install ${missing[@]+"${missing[@]}"}

if [ "$(id -u)" = 0 ]; then
  "$here/../ci/windows-python/deb-src.sh"
fi
