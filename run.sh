#!/usr/bin/env bash
# Builds Orvel and runs the main job: capture frames from the first video input
# device (the built-in virtual capture card on a machine without one), measure
# the frame rate and write a PNG snapshot.
#
#   ./run.sh [snapshot.png] [frames]
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" >/dev/null

python=${PYTHON:-python3}
tag=$("$python" -c 'import sys; print("%d%d" % sys.version_info[:2])')
PYTHONPATH="build/python$tag" exec "$python" examples/snapshot.py "${1:-snapshot.png}" "${2:-60}"
