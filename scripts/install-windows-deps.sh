#!/usr/bin/env bash
# Installs what the Windows cross-build and its Wine run need, from Debian's
# packages: mingw-w64 with the posix thread model, Wine (64-bit), and the
# GoogleTest sources to build for the target.
set -euo pipefail
. "$(dirname "$0")/apt.sh"

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v cmake >/dev/null || missing+=(cmake)
apt_install ${missing[@]+"${missing[@]}"}
