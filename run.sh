#!/usr/bin/env bash
# Builds the Orvel module for one Python (python3, or $PYTHON) and runs the main
# job: capture frames from the first video input device (the built-in virtual
# capture card on a machine without one), measure the frame rate and write a
# PNG snapshot. Only what the snapshot needs is built; ./test.sh builds the rest.
#
#   ./run.sh [snapshot.png] [frames]      (JOBS=n sets the build's parallelism)
set -euo pipefail
cd "$(dirname "$0")"

python=${PYTHON:-python3}
tag=$("$python" -c 'import sys; print("%d%d" % sys.version_info[:2])')
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

echo "== checking build dependencies"
./scripts/install-deps.sh
echo "== configuring (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! grep -q "^Orvel_py$tag:" <(cmake --build build --target help 2>/dev/null | sed -n 's/^\.\.\. \([^ ]*\).*/\1:/p'); then
  echo "no Orvel module can be built for $python (Python $tag, headers missing?); set PYTHON to another" >&2
  exit 1
fi
echo "== building the module for $python (Python $tag) with $jobs jobs"
# The progress lines only ([ 42%] Building CXX object ...); all of it in the log.
log=build/run-build.log
set +e
cmake --build build --target "Orvel_py$tag" -j"$jobs" 2>&1 | tee "$log" | grep --line-buffered -E '^\[ *[0-9]+%\]'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  echo "the build failed (the whole output is in $log)" >&2
  exit "$status"
fi
echo "== running examples/snapshot.py"
exec "$python" examples/snapshot.py "${1:-snapshot.png}" "${2:-60}"
