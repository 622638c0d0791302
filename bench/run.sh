#!/usr/bin/env bash
# Builds Orvel and runs the benchmarks; prints figures beside their targets.
#   bench/run.sh --windows   the Windows cross-build's benchmark, under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--windows" ]; then
  ./scripts/install-windows-deps.sh
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-windows -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
  exec ./scripts/wine-run.sh build-windows/bin windows_capture_bench.exe
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
build/bench/handoff_bench
python=${PYTHON:-python3}
tag=$("$python" -c 'import sys; print("%d%d" % sys.version_info[:2])')
PYTHONPATH="build/python$tag" "$python" bench/frames_bench.py
