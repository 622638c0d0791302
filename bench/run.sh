#!/usr/bin/env bash
# Builds Orvel and runs the benchmarks; prints figures beside their targets. Then,
# where Debian's python3 has the peers (python3-opencv, python3-gst-1.0 with
# gir1.2-gst-plugins-base-1.0, python3-numpy, and python3-dev to build the module
# for it), Orvel beside them (bench/peers.py). It installs nothing for that.
#   bench/run.sh --windows   the Windows cross-build's benchmark, under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--windows" ]; then
  ./scripts/install-windows-deps.sh
  python=$(./ci/windows-python/build.sh 3.11)
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DORVEL_WINDOWS_PYTHONS=$python" >/dev/null
  cmake --build build-windows -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
  ./ci/wine-run.sh build-windows/bin windows_capture_bench.exe
  windows_path() { printf 'Z:%s' "${1//\//\\}"; }
  PYTHONPATH=$(windows_path "$PWD/build-windows/python311") \
  ORVEL_FAKE_DEVICE=$(windows_path "$PWD/build-windows/bin/orvel_fake_capture.dll") \
    exec ./ci/wine-run.sh build-windows/bin -- "$python/python.exe" "$(windows_path "$PWD/bench/windows_python_bench.py")"
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
build/bench/handoff_bench
build/bench/picture_adjustment_bench
build/bench/conversion_bench
python=${PYTHON:-python3}
# From 3.11 on the tree's module is the one Limited API build, build/abi3.
module_dir() {
  "$2" -c 'import sys; print(sys.argv[1] + ("/abi3" if sys.version_info >= (3, 11) else "/python%d%d" % sys.version_info[:2]))' "$1"
}
PYTHONPATH=$(module_dir build "$python") "$python" bench/frames_bench.py
PYTHONPATH=$(module_dir build "$python") "$python" bench/camera_bench.py build
PYTHONPATH=$(module_dir build "$python") "$python" bench/wait_any_bench.py build
PYTHONPATH=$(module_dir build "$python") "$python" bench/async_bench.py

# The Limited API module against a version-specific one for the same
# interpreter (3.11 or later), built apart.
abi3_python=${ABI3_PYTHON:-$(ls "$HOME"/.pyenv/versions/3.11*/bin/python3.11 2>/dev/null | head -n 1)}
if [ -n "$abi3_python" ]; then
  cmake -S . -B build-versioned -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_MODULE_ONLY=ON -DORVEL_LIMITED_API=OFF \
        -DORVEL_PYTHONS="$abi3_python" >/dev/null
  cmake --build build-versioned -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
  abi3_tag=$("$abi3_python" -c 'import sys; print("%d%d" % sys.version_info[:2])')
  # Both attach build/'s test library.
  ORVEL_TESTING_LIBRARY=$PWD/build/liborvel_testing.so \
    "$abi3_python" bench/abi3_bench.py build/abi3 "build-versioned/python$abi3_tag" || true
else
  echo "bench/abi3_bench.py skipped: no Python 3.11 under pyenv (ABI3_PYTHON names one)"
fi

# Frame objects' loops need numpy: the system's python3 has it (python3-numpy,
# which scripts/install-deps.sh brings with python3-av), with the module built
# for its version.
numpy_python=/usr/bin/python3
numpy_tag=$("$numpy_python" -c 'import sys, numpy; print("%d%d" % sys.version_info[:2])' 2>/dev/null || true)
if [ -n "$numpy_tag" ] && [ -d "build/python$numpy_tag" ]; then
  PYTHONPATH="build/python$numpy_tag" "$numpy_python" bench/frame_objects_bench.py
else
  echo "bench/frame_objects_bench.py skipped: $numpy_python has no numpy, or no module was built for its version"
fi

peers=${PEERS_PYTHON:-/usr/bin/python3}
if [ -x "$peers" ] && "$peers" -c '
import os, sysconfig, cv2, numpy, gi
gi.require_version("Gst", "1.0"); gi.require_version("GstApp", "1.0")
from gi.repository import Gst, GstApp
assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' 2>/dev/null; then
  # A build of its own: Debian's 3.11 and pyenv's share a tag, not their headers.
  cmake -S . -B build-peers -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_MODULE_ONLY=ON -DORVEL_PYTHONS="$peers" >/dev/null
  cmake --build build-peers -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
  PYTHONPATH=$(module_dir build-peers "$peers") ORVEL_TESTING_LIBRARY=$PWD/build/liborvel_testing.so \
    "$peers" bench/peers.py
else
  echo "bench/peers.py skipped: $peers lacks OpenCV, GStreamer's Python bindings, numpy or its headers"
fi
