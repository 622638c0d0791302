#!/usr/bin/env bash
# Runs the module's Python tests in a Windows interpreter under Wine, against
# Wine's DirectShow and the fake capture device, with the module the Windows
# build made for that interpreter (from ORVEL_MODULE_BUILD when that names
# another build, the UCRT one: the fake device stays BUILD_DIR's): its abi3/
# module from 3.11 on where it has one, else its python<tag>/ one.
#
#   ci/windows-python/run-tests.sh PYTHON_FOLDER BUILD_DIR [unittest arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
python=$1
build=$(cd "$2" && pwd)
modules=$(cd "${ORVEL_MODULE_BUILD:-$build}" && pwd)
shift 2
tag=$(sed -n 's/^#define PY_M[AI][JN]OR_VERSION[[:space:]]*\([0-9]*\).*/\1/p' "$python/include/patchlevel.h" | tr -d '\n')
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

export PYTHONPATH PYTHONDONTWRITEBYTECODE=1 ORVEL_FAKE_DEVICE
tests=$(windows_path "$root/module/tests")
module_dir=$modules/python$tag
# From 3.11 on, the build's one Limited API module where it made one.
if [ "$tag" != 27 ] && [ -f "$modules/abi3/Orvel.pyd" ]; then
  module_dir=$modules/abi3
fi
PYTHONPATH="$(windows_path "$module_dir");$tests"  # the tests too, to name one
ORVEL_FAKE_DEVICE=$(windows_path "$build/bin/orvel_fake_capture.dll")
if [ $# -eq 0 ]; then
  set -- discover -s "$tests" -p '*_test.py'
fi
echo "Python $tag tests under Wine ($python)"
exec "$root/ci/wine-run.sh" "$build/bin" -- "$python/python.exe" -m unittest "$@"
