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

if [ -n "$windows" ]; then
  ./scripts/install-windows-deps.sh
  # Frame conversion's libraries for Windows, built once into a cache.
  if ! ./scripts/build-windows-libs.sh "$jobs"; then
    cannot_run "frame conversion under Wine" "scripts/build-windows-libs.sh failed (the Windows build keeps raw frames only)"
  fi
  # Each interpreter on its own: a command substitution is out of set -e's reach.
  pythons=()
  for version in 3.11 2.7; do
    if python=$(ORVEL_JOBS=$jobs ./scripts/windows-python/build.sh $version) && [ -n "$python" ]; then
      pythons+=("$python")
    else
      cannot_run "the Python tests in Windows Python $version" "its build (scripts/windows-python/build.sh $version) failed"
    fi
  done
  joined=$(IFS=';'; echo "${pythons[*]}")
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DORVEL_WINDOWS_PYTHONS=$joined" >/dev/null
  cmake --build build-windows -j"$jobs"
  # What runs on this machine: the modules' export tables.
  suite "the modules' exports" ctest --test-dir build-windows --output-on-failure -L windows-host
  suite "the engine tests under Wine" timeout 300 ./scripts/wine-run.sh build-windows/bin \
    own_sample_grabber_check.exe windows_platform_tests.exe capture_tests.exe
  for python in "${pythons[@]}"; do
    suite "the Python tests in $python" timeout 600 ./scripts/windows-python/run-tests.sh "$python" build-windows
    if wheel=$(CMAKE_BUILD_PARALLEL_LEVEL=$jobs python3 pip_backend/windows_wheel.py "$python" build-windows/dist |
               tail -n1) && [ -n "$wheel" ]; then
      suite "the wheel for $python" timeout 120 ./module/tests/windows_wheel_test.sh "$python" "$wheel" build-windows/bin
    else
      echo "test.sh: the wheel for $python could not be built" >&2
      failed+=("the wheel for $python (not built)")
    fi
  done
  summary
  exit
fi

./scripts/install-deps.sh

build=build${sanitize:+-${sanitize/address/asan}}
build=${build/thread/tsan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_SANITIZE="$sanitize" >/dev/null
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
