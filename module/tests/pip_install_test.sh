#!/usr/bin/env bash
# Installs Orvel from a copy of the source tree with pip, offline, into a scratch
# directory, the way docs/install.md says for this pip; captures a frame through the
# installed module, checks that the stubs came with it, that the module is
# stripped and exports its init function and the stand-in's seam alone (no
# scenario, fault or probe function), then uninstalls it and checks
# that nothing is left.
#   pip_install_test.sh PYTHON SOURCE_DIR
set -euo pipefail
python=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
log=$scratch/log
site=$scratch/site

fail() {
  cat "$log" >&2
  echo "FAILED: $*" >&2
  exit 1
}

# A copy, so that the build leaves nothing in the work tree.
mkdir "$scratch/tree"
tar -C "$source_dir" --exclude=./build --exclude='./build-*' --exclude=./.git --exclude=./dist -cf - . |
  tar -C "$scratch/tree" -xf -

# Pips before 20.0 (2.7's 19.2, 3.6's 18.1) cannot load a backend from the tree by
# themselves: docs/install.md's command for them names its directory.
pip_major=$("$python" -c 'import pip; print(pip.__version__.split(".")[0])')
pip_env=()
pip_options=()
if [ "$pip_major" -lt 20 ]; then
  pip_env=(PYTHONPATH=pip_backend)
  pip_options=(--no-build-isolation)
fi
# Several builds may run side by side with the other tests.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
(cd "$scratch/tree" && env "${pip_env[@]}" "$python" -m pip install --disable-pip-version-check --no-index \
  "${pip_options[@]}" --target "$site" .) >"$log" 2>&1 || fail "pip install (pip $pip_major)"

test -f "$site/Orvel-stubs/__init__.pyi" || fail "no stubs installed"
# The wheel's tag: cp311-abi3 from 3.11 on, cpXY-cpXYt on a free-threaded
# Python, else the interpreter's own.
want_tag=$("$python" -c '
import sys, sysconfig
v = "%d%d" % sys.version_info[:2]
if sysconfig.get_config_var("Py_GIL_DISABLED"):
    print("cp%s-cp%st-" % (v, v))
elif sys.version_info >= (3, 11):
    print("cp311-abi3-")
else:
    print("cp%s-cp%s" % (v, v))')
wheel_file=$(ls "$site"/Orvel-*.dist-info/WHEEL 2>/dev/null || ls "$site"/Orvel-*.egg-info/PKG-INFO 2>/dev/null || true)
case "$wheel_file" in
  *WHEEL) grep -q "^Tag: $want_tag" "$wheel_file" || fail "the wheel's tag is $(grep ^Tag: "$wheel_file"), not $want_tag..." ;;
esac
module=$(ls "$site"/Orvel*.so)
if command -v readelf >/dev/null && readelf -S "$module" | grep -q '\.debug_'; then
  fail "$module keeps its debug information"
fi
"$source_dir/module/tests/module_exports_test.sh" shipped "$source_dir" "$module" >>"$log" 2>&1 ||
  fail "the installed module exports more than its init function and the seam"
(cd "$scratch" && PYTHONPATH="$site" "$python" -c '
import os, sys
import Orvel
assert os.path.dirname(Orvel.__file__) == sys.argv[1], Orvel.__file__
c = Orvel.Capture()
c.startCapture()
c.nextFrame()
(w, h), bits, fourcc = c.getFormat()
assert len(c.getFrameAsString()) == w * abs(h) * bits // 8, c.getFormat()
names = set(n for n in dir(Orvel) if not n.startswith("__"))
assert set(["Capture", "error"]) <= names <= set(["Capture", "CaptureType", "error", "listDevices",
                                                  "listDeviceInfo", "hostTime", "fourcc", "fourccName", "waitAny", "Frame",
                                                  "Mode", "waitDeviceChange", "usePortal"]), names
print("installed Orvel captures %dx%d frames" % (w, h))
' "$site") >>"$log" 2>&1 || fail "the installed module"

(cd "$scratch" && PYTHONPATH="$site" "$python" -m pip uninstall -y Orvel) >>"$log" 2>&1 || fail "pip uninstall"
if [ -d "$site" ] && [ -n "$(ls -A "$site")" ]; then
  fail "pip uninstall left: $(cd "$site" && find . -mindepth 1 | tr '\n' ' ')"
fi
grep "installed Orvel captures" "$log"
