#!/usr/bin/env bash
# Installs the Windows wheel with pip, as the README says, in a fresh copy of a
# Windows interpreter under Wine: Debian's pip wheel (python3-pip-whl, from the
# Debian 13 root) unpacked into the copy's site-packages as its own pip, then
# `python.exe -m pip install --no-index WHEEL`, then `python.exe
# examples\snapshot.py out.png` from a folder that is not the source tree;
# the picture must be a whole PNG of the device's frame size, not black.
#   windows_pip_test.sh PYTHON_FOLDER WHEEL BIN_DIR
set -euo pipefail
python=$1
wheel=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
bin=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

debian13=$("$root/ci/debian13/root.sh")
pip_wheel=$(ls "$debian13"/usr/share/python-wheels/pip-*.whl | head -n1)
cp -al "$python" "$scratch/python"
rm -rf "$scratch/python/Lib/site-packages"
mkdir "$scratch/python/Lib/site-packages"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$pip_wheel" "$scratch/python/Lib/site-packages"

# Only the command line and the fresh prefix say what pip does.
unset PYTHONPATH $(compgen -e | grep "^PIP_" || true)
export PYTHONDONTWRITEBYTECODE=1
exe=$scratch/python/python.exe
"$root/ci/wine-run.sh" "$bin" -- "$exe" -m pip install --no-index --disable-pip-version-check \
  "$(windows_path "$wheel")" | tee "$scratch/pip.log"
grep -qi "^Successfully installed Orvel-" "$scratch/pip.log" || { echo "FAILED: pip did not install $wheel" >&2; exit 1; }
ls "$scratch/python/Lib/site-packages/Orvel.pyd" >/dev/null

mkdir -p "$scratch/elsewhere/examples"
cp "$root/examples/snapshot.py" "$root/examples/orvel_from_tree.py" "$scratch/elsewhere/examples/"
ORVEL_WINE_DIR=$scratch/elsewhere "$root/ci/wine-run.sh" "$bin" -- "$exe" 'examples\snapshot.py' out.png
python3 - "$scratch/elsewhere/out.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", data[16:24])
at, idat = 8, b""
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + size]
    at += 12 + size
raw = zlib.decompress(idat)
assert len(raw) == height * (1 + width * 3), (len(raw), width, height)
assert (width, height) == (640, 480), (width, height)
rows = [raw[y * (1 + width * 3) + 1:(y + 1) * (1 + width * 3)] for y in range(height)]
assert any(any(row) for row in rows), "the picture is black"
print("pip-installed Orvel wrote a %dx%d picture" % (width, height))
PY
