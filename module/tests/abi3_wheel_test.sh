#!/usr/bin/env bash
# One wheel for every Python from 3.11 on: builds Orvel's cp311-abi3 wheel from a
# copy of the source tree with the first interpreter given, installs it into each
# interpreter given, checks what pip shows of it and captures a frame through it,
# then runs the whole Python suite on the installed module, with the build's
# test library (ORVEL_TESTING_LIBRARY) attached to it.
#   abi3_wheel_test.sh SOURCE_DIR PYTHON...     (each Python 3.11 or later)
set -euo pipefail
source_dir=$(cd "$1" && pwd)
shift
pythons=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
log=$scratch/log
: >"$log"

fail() {
  tail -n 80 "$log" >&2
  echo "FAILED: $*" >&2
  exit 1
}

mkdir "$scratch/tree"
tar -C "$source_dir" --exclude=./build --exclude='./build-*' --exclude=./.git --exclude=./dist -cf - . |
  tar -C "$scratch/tree" -xf -
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
builder=${pythons[0]}
wheel_of() {  # wheel_of DIRECTORY [ENV...]: builds the wheel into DIRECTORY, prints its path
  local directory=$1
  shift
  (cd "$scratch/tree" && env "$@" "$builder" -m pip wheel --disable-pip-version-check --no-index --no-deps \
     -w "$directory" .) >>"$log" 2>&1 || fail "pip wheel $*"
  local wheels=("$directory"/*.whl)
  [ "${#wheels[@]}" -eq 1 ] || fail "pip wheel made ${#wheels[@]} wheels in $directory"
  echo "${wheels[0]}"
}
[ -f "${ORVEL_TESTING_LIBRARY:-}" ] || fail "no test library: ORVEL_TESTING_LIBRARY names it"
shipped=$(wheel_of "$scratch/shipped")
case "$(basename "$shipped")" in
  Orvel-*-cp311-abi3-*.whl) ;;
  *) fail "the wheel is $(basename "$shipped"), not Orvel-...-cp311-abi3-....whl" ;;
esac

# The shipped module exports its init function and the seam alone.
mkdir "$scratch/unpacked"
"$builder" -m zipfile -e "$shipped" "$scratch/unpacked"
module=$(ls "$scratch"/unpacked/Orvel*.so)
[ "$(basename "$module")" = Orvel.abi3.so ] || fail "the wheel holds $(basename "$module"), not Orvel.abi3.so"
"$source_dir/module/tests/module_exports_test.sh" shipped "$source_dir" "$module" >>"$log" 2>&1 ||
  fail "the shipped module's exports"

for python in "${pythons[@]}"; do
  version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  site=$scratch/site-$version
  "$python" -m pip install --disable-pip-version-check --no-index --no-deps --target "$site" "$shipped" \
    >>"$log" 2>&1 || fail "pip install into $version"
  (cd "$scratch" && PYTHONPATH="$site" "$python" -c '
import os, sys
import Orvel
assert os.path.dirname(Orvel.__file__) == sys.argv[1], Orvel.__file__
assert Orvel.__file__.endswith("Orvel.abi3.so"), Orvel.__file__
c = Orvel.Capture()
c.startCapture()
c.nextFrame()
(w, h), bits, fourcc = c.getFormat()
assert len(c.getFrameAsString()) == w * abs(h) * bits // 8, c.getFormat()
assert type(c).__module__ == "Orvel", type(c).__module__
print(Orvel.__version__)
' "$site") >"$scratch/version" 2>>"$log" || fail "the shipped module in $version"
  # What pip reads of the wheel's metadata.
  PYTHONPATH="$site" "$python" -m pip show --disable-pip-version-check -v Orvel >"$scratch/show" 2>>"$log" ||
    fail "pip show in $version"
  for line in "Name: Orvel" "Version: $(cat "$scratch/version")" \
              "Summary: Live video frames from the first video input device" "License: Proprietary" \
              "Programming Language :: Python :: 3.13" "Topic :: Multimedia :: Video :: Capture"; do
    grep -qF "$line" "$scratch/show" || { cat "$scratch/show" >>"$log"; fail "pip show in $version lacks '$line'"; }
  done
  echo "Python $version: $(basename "$shipped") installs and captures, pip shows its metadata" >>"$log"

  (cd "$source_dir/module/tests" && PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 \
     "$python" -m unittest discover -s . -p "*_test.py") >"$scratch/suite" 2>&1 ||
    { cat "$scratch/suite" >>"$log"; fail "the Python suite on $version with the wheel's module"; }
  echo "Python $version: the suite passes with the wheel's module: $(tail -n 1 "$scratch/suite")" >>"$log"
done
grep "^Python " "$log"
echo "$(basename "$shipped"): $(wc -c <"$shipped") bytes"
