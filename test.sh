#!/usr/bin/env bash
# Builds Orvel and runs every test: the C++ tests of the stand-in platform and the
# engine, and the Python tests of the module on every interpreter it was built for.
#
#   ./test.sh                      plain build (build/)
#   ./test.sh --sanitize=address   everything under AddressSanitizer + UBSan (build-asan/)
#   ./test.sh --sanitize=thread    the C++ tests under ThreadSanitizer (build-tsan/)
#   ./test.sh --windows            cross-built with mingw-w64: the engine tests under
#                                  Wine's DirectShow, and the module's Python tests in
#                                  Windows CPythons of our own under Wine 8 and 10,
#                                  built once and cached (build-windows/,
#                                  ci/windows-python/; the UCRT ones in the
#                                  Debian 13 root, build-windows-ucrt/, ci/debian13/)
#
# In CI (CI=true) every suite must run: a build that fails, or a suite that cannot
# run here (no PipeWire, no conversion libraries, no Python 2.7), fails the run and
# says which. Elsewhere such a suite is skipped and listed, with its reason, before
# the closing count of suites passed, failed and skipped.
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

ci=""
if [ "${CI:-}" = true ]; then
  ci=1
  # The Python suites read it: a suite that cannot run fails instead of skipping.
  export ORVEL_EVERY_SUITE=1
fi

passed=0
failed=()
skipped=()

# A suite that cannot run here: in CI the run fails at once, saying which and why.
cannot_run() {
  if [ -n "$ci" ]; then
    echo "test.sh: $1 cannot run here: $2 (in CI every suite must run)" >&2
    exit 1
  fi
  skipped+=("$1: $2")
}

# Runs one suite; a failure is counted and the run goes on to the others.
suite() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "test.sh: $name failed" >&2
    failed+=("$name")
  fi
}

summary() {
  if [ ${#skipped[@]} -gt 0 ]; then
    echo "Skipped:"
    printf '  %s\n' "${skipped[@]}"
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed:"
    printf '  %s\n' "${failed[@]}"
  fi
  echo "$passed passed, ${#failed[@]} failed, ${#skipped[@]} skipped"
  [ ${#failed[@]} -eq 0 ]
}

# Runs a function's suites in the background, beside the ones in front: its
# output is kept and shown, and its counts added, at collect_background.
background_pids=()
background_logs=()
in_background() {  # log, function [argument...]
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  (
    passed=0 failed=() skipped=()
    "$@"
    { echo "$passed"; printf '%s\n' ${failed[@]+"${failed[@]}"}; } > "$log.counts"
  ) > "$log" 2>&1 &
  background_pids+=($!)
  background_logs+=("$log")
}
collect_background() {
  local i log count name
  for i in ${background_pids[@]+"${!background_pids[@]}"}; do
    wait "${background_pids[$i]}" || true
    log=${background_logs[$i]}
    cat "$log"
    if [ -f "$log.counts" ]; then
      { read -r count; passed=$((passed + count))
        while IFS= read -r name; do [ -z "$name" ] || failed+=("$name"); done; } < "$log.counts"
    else
      failed+=("the suites of $log (they stopped before the end)")
    fi
    rm -f "$log" "$log.counts"
  done
}

# A wheel built from a Windows interpreter's folder (with TOOLCHAIN's
# mingw-w64), then installed into each interpreter given both ways: unpacked as
# pip does, and with pip itself where the interpreter has one that can (not 2.7:
# Debian's pip wheel needs 3.9 or later). From 3.11 on the one cp311-abi3 wheel
# serves the msvcrt 3.11 and the UCRT 3.13 alike.
windows_wheel_suites() {  # msvcrt|ucrt, folder to build from, folders to install into...
  local toolchain=$1 from=$2 wheel python dist=build-windows/dist build=(python3)
  shift 2
  if [ "$toolchain" = ucrt ]; then
    dist=build-windows-ucrt/dist
    build=(./ci/debian13/run.sh env ORVEL_WINDOWS_TOOLCHAIN=ucrt ORVEL_WINDOWS_CACHE=/var/cache/orvel/windows-ucrt python3)
  fi
  if wheel=$(CMAKE_BUILD_PARALLEL_LEVEL=$jobs "${build[@]}" pip_backend/windows_wheel.py "$from" "$dist" |
             tail -n1) && [ -n "$wheel" ]; then
    for python in "$@"; do
      suite "the wheel ${wheel##*/} in $python" timeout 120 ./module/tests/windows_wheel_test.sh "$python" "$wheel" build-windows/bin
      if [ -f "$python/include/patchlevel.h" ] && ! grep -q 'PY_MAJOR_VERSION[[:space:]]*2' "$python/include/patchlevel.h"; then
        suite "pip install of ${wheel##*/} in $python" timeout 300 ./module/tests/windows_pip_test.sh "$python" "$wheel" build-windows/bin
      fi
    done
  else
    echo "test.sh: the wheel for $from could not be built" >&2
    failed+=("the wheel for $from (not built)")
  fi
}

# The engine tests and every interpreter's Python tests under one Wine (8 is the
# machine's, 10 Debian 13's inside the root, ci/debian13/), each suite in
# the background: Wine's prefixes keep them apart, and most of their time is
# spent waiting for frames.
wine_suites() {  # wine version
  local wine=$1 python
  # 2.7 runs alone, before the others, under Wine 8 only: its Ctrl-C tests wait
  # without a bound for an interrupt that 2.7 drops when its pending-call lock is
  # busy, which a loaded machine makes likely.
  for python in ${pythons[@]+"${pythons[@]}"}; do
    if [[ "$python" == */cpython-2.7* ]] && [ "$wine" = 8 ]; then
      suite "the Python tests in $python under Wine $wine" \
        timeout 600 ./ci/windows-python/run-tests.sh "$python" build-windows
    fi
  done
  in_background "build-windows/engine-wine$wine.log" suite "the engine tests under Wine $wine" \
    env ORVEL_WINE="$wine" timeout 300 ./ci/wine-run.sh build-windows/bin \
    own_sample_grabber_check.exe windows_platform_tests.exe capture_tests.exe
  # From 3.11 on, the one UCRT-built abi3 module where it was built (in the
  # msvcrt 3.11 as in the UCRT 3.13), else 3.11's own msvcrt one.
  for python in ${pythons[@]+"${pythons[@]}"} ${ucrt_python:+"$ucrt_python"}; do
    [[ "$python" != */cpython-2.7* ]] || continue
    in_background "build-windows/${python##*/}-wine$wine.log" suite "the Python tests in $python under Wine $wine" \
      env ORVEL_WINE="$wine" ORVEL_MODULE_BUILD="${abi3_build:-build-windows}" \
      timeout 600 ./ci/windows-python/run-tests.sh "$python" build-windows
  done
}

if [ -n "$windows" ]; then
  ./scripts/install-windows-deps.sh
  # Frame conversion's libraries for Windows, built once into a cache.
  if ! ./scripts/build-windows-libs.sh "$jobs"; then
    cannot_run "frame conversion under Wine" "scripts/build-windows-libs.sh failed (the Windows build keeps raw frames only)"
  fi
  # Each interpreter on its own: a command substitution is out of set -e's reach.
  # 3.11 and 2.7 use msvcrt; 3.13 the UCRT, as python.org's do, built with the
  # UCRT toolchain of the Debian 13 root.
  pythons=()
  for version in 3.11 2.7; do
    if python=$(ORVEL_JOBS=$jobs ./ci/windows-python/build.sh $version) && [ -n "$python" ]; then
      pythons+=("$python")
    else
      cannot_run "the Python tests in Windows Python $version" "its build (ci/windows-python/build.sh $version) failed"
    fi
  done
  if ! { ucrt_python=$(ORVEL_JOBS=$jobs ./ci/windows-python/build.sh 3.13) && [ -n "$ucrt_python" ]; }; then
    ucrt_python=""
    cannot_run "the Python tests in the UCRT Windows Python 3.13" "its build (ci/windows-python/build.sh 3.13) failed"
  fi
  joined=$(IFS=';'; echo "${pythons[*]}")
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DORVEL_WINDOWS_PYTHONS=$joined" >/dev/null
  cmake --build build-windows -j"$jobs"
  # The one Limited API module for 3.11 on, with the UCRT toolchain, from the
  # oldest folder's headers and python3.dll (3.11's, whose names are the fewest).
  abi3_pythons=()
  for python in ${pythons[@]+"${pythons[@]}"}; do
    [[ "$python" != */cpython-3.11* ]] || abi3_pythons+=("$python")
  done
  [ -z "$ucrt_python" ] || abi3_pythons+=("$ucrt_python")
  abi3_build=""
  if [ -n "$ucrt_python" ]; then
    if ./ci/debian13/build-ucrt.sh build-windows-ucrt "$jobs" "${abi3_pythons[@]}"; then
      abi3_build=build-windows-ucrt
    else
      failed+=("the UCRT module's build (ci/debian13/build-ucrt.sh)")
      ucrt_python=""
      abi3_pythons=()
    fi
  fi
  # What runs on this machine: the modules' export tables.
  suite "the modules' exports" ctest --test-dir build-windows --output-on-failure -L windows-host
  if [ -n "$abi3_build" ]; then
    suite "the abi3 module's exports" ./module/tests/pyd_exports_test.sh x86_64-w64-mingw32-objdump \
      build-windows-ucrt/abi3/Orvel.pyd 3
  fi
  # The suites under Wine 8 and 10 beside each other; the wheels in front.
  wine_suites 8
  wine_suites 10
  for python in ${pythons[@]+"${pythons[@]}"}; do
    [[ "$python" != */cpython-2.7* ]] || windows_wheel_suites msvcrt "$python" "$python"
  done
  if [ ${#abi3_pythons[@]} -gt 0 ]; then
    windows_wheel_suites ucrt "${abi3_pythons[0]}" "${abi3_pythons[@]}"
  fi
  collect_background
  summary
  exit
fi

./scripts/install-deps.sh

build=build${sanitize:+-${sanitize/address/asan}}
build=${build/thread/tsan}
# A free-threaded 3.13 of our own, built once and cached: the module and its
# tests on it with the GIL off (a thread-sanitized build has no module).
extra_pythons=""
if [ "$sanitize" != thread ]; then
  extra_pythons=$(ORVEL_JOBS=$jobs ./scripts/free-threaded-python.sh) || {
    extra_pythons=""
    cannot_run "the free-threaded Python tests" "scripts/free-threaded-python.sh could not build the interpreter"
  }
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_SANITIZE="$sanitize" \
      -DORVEL_EXTRA_PYTHONS="$extra_pythons" >/dev/null
cmake --build "$build" -j"$jobs"

# The suites the README lists, where this build has them. (A thread-sanitized
# build has only the C++ tests: the interpreters are not built with
# ThreadSanitizer, so they cannot load a module that is.)
listed=$(ctest --test-dir "$build" -N)
if [ "$sanitize" != thread ]; then
  grep -q ' python27$' <<<"$listed" ||
    cannot_run "the Python 2.7 tests" "no Python 2.7 with headers (the module was not built for it)"
  grep -Eq ' python3[0-9]+$' <<<"$listed" || cannot_run "the Python 3 tests" "no Python 3 with headers"
  grep -q ' cameras_python' <<<"$listed" ||
    cannot_run "the camera tests" "no PipeWire development files (libpipewire-0.3), so no virtual camera"
fi

# Each ctest entry is a suite. One that cannot run here is skipped (by its
# SKIP_REGULAR_EXPRESSION or SKIP_RETURN_CODE), with the reason it printed.
log=$build/Testing/Temporary/LastTest.log
skip_reason() {
  awk -v name="$1" '$0 ~ ("Testing: " name "$") { on = 1; next }
                    on && /Testing: / { exit }
                    on && /cannot run here:|skipped:/ { sub(/^.*(cannot run here|skipped): */, ""); print; exit }' "$log"
}
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" | tee "$build/ctest-output.txt" || status=$?
while read -r name outcome; do
  case "$outcome" in
    Passed) passed=$((passed + 1)) ;;
    Skipped)
      reason=$(skip_reason "$name" 2>/dev/null || true)
      cannot_run "$name" "${reason:-it says it cannot run here}" ;;
    *) failed+=("$name ($outcome)") ;;
  esac
done < <(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+ *(\*\*\*)?([A-Za-z]+).*/\1 \3/p' "$build/ctest-output.txt")
if [ "$status" -ne 0 ] && [ ${#failed[@]} -eq 0 ]; then failed+=("ctest (exit status $status)"); fi
summary
