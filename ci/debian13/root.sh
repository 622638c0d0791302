#!/usr/bin/env bash
# Prints the folder of the Debian 13 root that holds the UCRT toolchain
# (mingw-w64's x86_64-w64-mingw32ucrt, GCC 14, posix threads), Wine 10, Python
# 3.13 and Debian's pip wheel, making it first if it is not yet in the cache
# (scripts/clean-root/make-root.sh). Needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ORVEL_ROOT_SUITE=trixie exec "$here/../../scripts/clean-root/make-root.sh" \
  g++-mingw-w64-ucrt64 wine64 python3 python3.13 python3-pip-whl make patch cmake nasm dpkg-dev xz-utils
