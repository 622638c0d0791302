#!/usr/bin/env bash
# Builds Orvel's wheels for every Python interpreter on this machine into dist/:
# one for each of 2.7 and 3.6 to 3.10, one cp311-abi3 wheel that serves 3.11
# and every later Python, and one for the free-threaded 3.13 (cp313-cp313t,
# which scripts/free-threaded-python.sh builds once and caches). Each is the wheel pip would build for that interpreter
# (pip_backend/): the module alone, stripped, with its stubs; the stand-in's
# test library is not in it.
#   scripts/build-wheels.sh [PYTHON...]   (default: pyenv's interpreters, /usr/bin's, the free-threaded one)
# ORVEL_JOBS or CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-${ORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}}

if [ "$#" -gt 0 ]; then
  candidates=("$@")
else
  shopt -s nullglob
  candidates=("$HOME"/.pyenv/versions/*/bin/python2.7 "$HOME"/.pyenv/versions/*/bin/python3.[0-9]
              "$HOME"/.pyenv/versions/*/bin/python3.[0-9][0-9] /usr/bin/python2.7 /usr/bin/python3)
  shopt -u nullglob
  if free_threaded=$(ORVEL_JOBS=$CMAKE_BUILD_PARALLEL_LEVEL ./scripts/free-threaded-python.sh); then
    candidates+=("$free_threaded")
  else
    echo "(no free-threaded Python: no cp313t wheel)" >&2
  fi
fi

# One wheel per tag: the first interpreter with headers for each (every 3.11 and
# later one shares the abi3 wheel).
declare -A seen=()
built=()
mkdir -p dist
names=$(mktemp -d)
check=$(mktemp -d)
trap 'rm -rf "$names" "$check"' EXIT
for python in "${candidates[@]}"; do
  tag=$("$python" - <<'PY' 2>/dev/null
import os, sys, sysconfig
sys.path.insert(0, "pip_backend")
import orvel_build
if os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
    print(orvel_build.python_tag())
PY
) || continue
  [ -n "$tag" ] || { echo "(skipped $python: no Python.h)" >&2; continue; }
  [ -z "${seen[$tag]:-}" ] || continue
  seen[$tag]=1
  echo "== $tag: $python" >&2
  # The build's own output goes to stderr; the wheel's name to a file.
  "$python" -c '
import sys
sys.path.insert(0, "pip_backend")
import orvel_build
name = orvel_build.build_wheel(sys.argv[1])
with open(sys.argv[2], "w") as out:
    out.write(name)' "$PWD/dist" "$names/$tag" >&2
  built+=("dist/$(cat "$names/$tag")")
done
[ "${#built[@]}" -gt 0 ] || { echo "no interpreter with headers found" >&2; exit 1; }

# What a shipped module exports: its init function and the stand-in's seam
# alone, no scenario, fault or probe function.
for wheel in "${built[@]}"; do
  rm -rf "${check:?}"/*
  python3 -m zipfile -e "$wheel" "$check"
  ./module/tests/module_exports_test.sh shipped . "$check"/Orvel*.so >/dev/null
done
echo "Wheels in dist/:"
for wheel in "${built[@]}"; do
  printf '  %s  %s KB\n' "$(basename "$wheel")" $(( $(wc -c <"$wheel") / 1024 ))
done
