#!/usr/bin/env bash
# Builds Orvel and runs every test: the C++ tests of the stand-in platform and the
# engine, and the Python tests of the module on every interpreter it was built for.
#
#   ./test.sh                      plain build (build/)
#   ./test.sh --sanitize=address   everything under AddressSanitizer + UBSan (build-asan/)
#   ./test.sh --sanitize=thread    the C++ tests under ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")"

sanitize=""
for arg in "$@"; do
  case "$arg" in
    --sanitize=address|--sanitize=thread) sanitize="${arg#--sanitize=}" ;;
    *) echo "usage: $0 [--sanitize=address|thread]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh

build=build${sanitize:+-${sanitize/address/asan}}
build=${build/thread/tsan}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j"$jobs"

# (A thread-sanitized build has only the C++ tests: the interpreters are not
# built with ThreadSanitizer, so they cannot load a module that is.)
ctest --test-dir "$build" --output-on-failure -j"$jobs"
