#!/usr/bin/env bash
# Builds Orvel and runs every test: the C++ tests of the stand-in platform and the
# engine, and the Python tests of the module on every interpreter it was built for.
#
#   ./test.sh                      plain build (build/)
#   ./test.sh --sanitize=address   everything under AddressSanitizer + UBSan (build-asan/)
#   ./test.sh --sanitize=thread    the C++ tests under ThreadSanitizer (build-tsan/)
#   ./test.sh --windows            cross-built with mingw-w64: the engine tests under
#                                  Wine's DirectShow, and the module's Python tests in
#                                  a Windows CPython of our own under Wine, built once
#                                  and cached (build-windows/, scripts/windows-python/)
set -euo pipefail
cd "$(dirname "$0")"

sanitize=""
windows=""
for arg in "$@"; do
  case "$arg" in
    --sanitize=address|--sanitize=thread) sanitize="${arg#--sanitize=}" ;;
    --windows) windows=1 ;;
    *) echo "usage: $0 [--sanitize=address|thread|--windows]" >&2; exit 2 ;;
  esac
done
jobs=${ORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}

if [ -n "$windows" ]; then
  ./scripts/install-windows-deps.sh
  # Frame conversion's libraries for Windows, built once into a cache.
  ./scripts/build-windows-libs.sh "$jobs" || echo "(the Windows build keeps raw frames only)" >&2
  pythons=$(for version in 3.11 2.7; do ORVEL_JOBS=$jobs ./scripts/windows-python/build.sh $version; done)
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DORVEL_WINDOWS_PYTHONS=${pythons//$'\n'/;}" >/dev/null
  cmake --build build-windows -j"$jobs"
  # What runs on this machine: the modules' export tables.
  ctest --test-dir build-windows --output-on-failure -L windows-host
  timeout 300 ./scripts/wine-run.sh build-windows/bin own_sample_grabber_check.exe \
    windows_platform_tests.exe capture_tests.exe
  for python in $pythons; do
    timeout 600 ./scripts/windows-python/run-tests.sh "$python" build-windows
    wheel=$(CMAKE_BUILD_PARALLEL_LEVEL=$jobs python3 pip_backend/windows_wheel.py "$python" build-windows/dist |
            tail -n1)
    timeout 120 ./module/tests/windows_wheel_test.sh "$python" "$wheel" build-windows/bin
  done
  exit 0
fi

./scripts/install-deps.sh

build=build${sanitize:+-${sanitize/address/asan}}
build=${build/thread/tsan}
# A free-threaded 3.13 of our own, built once and cached: the module and its
# tests on it with the GIL off (a thread-sanitized build has no module).
extra_pythons=""
if [ "$sanitize" != thread ]; then
  extra_pythons=$(ORVEL_JOBS=$jobs ./scripts/free-threaded-python.sh) ||
    { echo "(no free-threaded Python: its tests are left out)" >&2; extra_pythons=""; }
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_SANITIZE="$sanitize" \
      -DORVEL_EXTRA_PYTHONS="$extra_pythons" >/dev/null
cmake --build "$build" -j"$jobs"

# (A thread-sanitized build has only the C++ tests: the interpreters are not
# built with ThreadSanitizer, so they cannot load a module that is.)
ctest --test-dir "$build" --output-on-failure -j"$jobs"
