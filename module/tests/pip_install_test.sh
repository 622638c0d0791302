#!/usr/bin/env bash
# Installs Orvel from the source tree with pip, offline and without build
# isolation, into a scratch directory, then captures a frame through the
# installed module and checks that the type stubs came with it.
#   pip_install_test.sh PYTHON SOURCE_DIR
set -euo pipefail
python=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A copy, so that the build leaves nothing in the work tree.
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$scratch" -xf -
mkdir "$scratch/site"
"$python" -m pip install -q --disable-pip-version-check --no-build-isolation --no-index \
  --target "$scratch/site" "$scratch" 2>&1 | grep -v "Running pip as the 'root' user" || true

cd "$scratch/site"
test -f Orvel-stubs/__init__.pyi
PYTHONPATH="$scratch/site" "$python" -c '
import Orvel
c = Orvel.Capture()
c.startCapture()
c.nextFrame()
(w, h), bits, fourcc = c.getFormat()
assert len(c.getFrameAsString()) == w * abs(h) * bits // 8, c.getFormat()
assert sorted(n for n in dir(Orvel) if not n.startswith("__")) == ["Capture", "error"]
print("installed Orvel captures %dx%d frames" % (w, h))
'
