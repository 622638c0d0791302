#!/usr/bin/env bash
# Cross-builds the module with the UCRT toolchain, inside the Debian 13 root,
# for the Windows interpreter folders given: frame conversion's libraries first
# (scripts/build-windows-libs.sh, cached under /var/cache/orvel/windows-ucrt),
# then the one Limited API module, BUILD_DIR/abi3/Orvel.pyd, for the folders
# from 3.11 on (the oldest first: its headers and python3.dll), and
# BUILD_DIR/python<tag>/Orvel.pyd for any older one. Needs root.
#
#   ci/debian13/build-ucrt.sh BUILD_DIR JOBS PYTHON_FOLDER...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
if [ -z "${ORVEL_IN_DEBIAN13:-}" ]; then
  ORVEL_IN_DEBIAN13=1 exec "$here/run.sh" "$here/build-ucrt.sh" "$@"
fi
build=$1
jobs=$2
shift 2
"$tree/ci/windows-python/deb-src.sh"
export ORVEL_WINDOWS_TOOLCHAIN=ucrt ORVEL_WINDOWS_CACHE=/var/cache/orvel/windows-ucrt
"$tree/scripts/build-windows-libs.sh" "$jobs" >&2
pythons=$(IFS=';'; echo "$*")
cmake -S "$tree" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/mingw-w64-ucrt-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_MODULE_ONLY=ON -DORVEL_WINDOWS_ABI3=ON "-DORVEL_WINDOWS_PYTHONS=$pythons" >/dev/null
cmake --build "$build" -j"$jobs"
