#!/usr/bin/env bash
# Builds Orvel and runs the benchmarks; prints figures beside their targets.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
build/bench/handoff_bench
python=${PYTHON:-python3}
tag=$("$python" -c 'import sys; print("%d%d" % sys.version_info[:2])')
PYTHONPATH="build/python$tag" "$python" bench/frames_bench.py
PYTHONPATH="build/python$tag" "$python" bench/camera_bench.py build
