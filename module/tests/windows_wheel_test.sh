#!/usr/bin/env bash
# Installs the Windows wheel as pip does (unpacked into site-packages) in a
# scratch copy of a Windows interpreter and captures a frame through it under
# Wine; first checks that the wheel's RECORD lists every file with its hash.
#   windows_wheel_test.sh PYTHON_FOLDER WHEEL BIN_DIR
set -euo pipefail
python=$1
wheel=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
bin=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$wheel" <<'PY'
import base64, hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as wheel:
    names = set(wheel.namelist())
    record = [n for n in names if n.endswith(".dist-info/RECORD")]
    assert len(record) == 1, record
    listed = {}
    for line in wheel.read(record[0]).decode("utf-8").splitlines():
        path, digest, size = line.rsplit(",", 2)
        listed[path] = (digest, size)
    assert set(listed) == names, "RECORD lists %s, the wheel holds %s" % (sorted(listed), sorted(names))
    for name in names - set(record):
        data = wheel.read(name)
        digest = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert listed[name] == (digest, str(len(data))), name
    assert {"Orvel.pyd", "Orvel-stubs/__init__.pyi"} <= names, names
print("RECORD lists every file of %s with its hash" % sys.argv[1].rsplit("/", 1)[-1])
PY

# The interpreter's files linked, not copied; site-packages of its own.
cp -al "$python" "$scratch/python"
rm -rf "$scratch/python/Lib/site-packages"
mkdir "$scratch/python/Lib/site-packages"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$wheel" "$scratch/python/Lib/site-packages"

cat > "$scratch/capture.py" <<'PY'
import os, sys
import Orvel
where = os.path.dirname(Orvel.__file__)
assert os.path.basename(where).lower() == "site-packages", Orvel.__file__
assert os.path.isfile(os.path.join(where, "Orvel-stubs", "__init__.pyi"))
capture = Orvel.Capture()
capture.startCapture()
capture.nextFrame()
width, height = capture.getDimensions()
assert len(capture.getFrameAsString()) == width * height * capture.getBitsPerPixel() // 8
print("Orvel from the wheel captured a %dx%d frame in Python %d.%d" % ((width, height) + sys.version_info[:2]))
PY
unset PYTHONPATH
export PYTHONDONTWRITEBYTECODE=1
"$root/ci/wine-run.sh" "$bin" -- "$scratch/python/python.exe" "Z:${scratch//\//\\}\\capture.py"
