#!/usr/bin/env bash
# The wheel as a user gets it: built for PYTHON by the project's own backend,
# checked by the wheel audit (wheel_audit_cases.py), then installed by pip with
# the own Python of bare Debian 12 roots (scripts/clean-root/make-root.sh,
# cached) and run there in a chroot: one root with python3 alone, where Orvel
# offers the virtual card and snapshots its bars; one with PipeWire too, where
# it captures the virtual camera VIRTUAL_CAMERA through the PipeWire library it
# loads itself. Each run has a scratch layer of its own over the cached root.
# Needs root; exits 77 (skipped) without it.
#
#   module/tests/clean_root_test.sh PYTHON [VIRTUAL_CAMERA]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
python=${1:?usage: $0 PYTHON [VIRTUAL_CAMERA]}
camera=${2:-}
if [ "$(id -u)" != 0 ]; then
  echo "skipped: bare roots and chroot need root"
  exit 77
fi
start=$SECONDS
work=$(mktemp -d /tmp/orvel-clean-root.XXXXXX)
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/dist"
# A few jobs: the suite's other tests run beside it.
wheel=$(cd "$tree" && CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-${ORVEL_JOBS:-4}} "$python" -c 'import sys; sys.path.insert(0, "pip_backend"); import orvel_build
print(orvel_build.build_wheel(sys.argv[1]))' "$work/dist" | tail -n1)
echo "wheel: $wheel, $(stat -c %s "$work/dist/$wheel") bytes ($((SECONDS - start)) s)"
case "$wheel" in
  *-manylinux_2_*_x86_64.whl) ;;
  *) echo "FAIL: the wheel is not tagged manylinux: $wheel"; exit 1 ;;
esac
if ! ORVEL_WHEEL=$work/dist/$wheel PYTHONPATH=$tree/pip_backend:$here PYTHONDONTWRITEBYTECODE=1 \
     "$python" -m unittest -v wheel_audit_cases; then
  echo "FAIL: the wheel audit's cases"
  exit 1
fi

# pip itself, from the one this machine's interpreter bundles: the bare root has none.
pip_wheel=$("$python" -c 'import ensurepip, glob, os
print(sorted(glob.glob(os.path.join(os.path.dirname(ensurepip.__file__), "_bundled", "pip-*.whl")))[-1])')

# Runs clean_root_check.py with ARGS in a scratch layer over the root ROOT,
# after pip installed the wheel there.
run_in_root() {
  local root=$1 name=$2
  shift 2
  local layer=$work/$name
  mkdir -p "$layer/upper" "$layer/work" "$layer/mnt"
  mount -t overlay overlay -o "lowerdir=$root,upperdir=$layer/upper,workdir=$layer/work" "$layer/mnt"
  mounts+=("$layer/mnt")
  mount -t proc proc "$layer/mnt/proc"
  mounts+=("$layer/mnt/proc")
  # wireplumber watches logind's folders, which a root without systemd running lacks.
  mkdir -p "$layer/mnt/run/systemd/"{seats,sessions,users,machines}
  local inside=/tmp/orvel-test
  mkdir -p "$layer/mnt$inside"
  cp "$work/dist/$wheel" "$pip_wheel" "$here/clean_root_check.py" "$here/pipewire_session.py" "$layer/mnt$inside/"
  [ -z "$camera" ] || cp "$camera" "$layer/mnt$inside/virtual_camera"
  local run_start=$SECONDS
  local env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 PYTHONDONTWRITEBYTECODE=1)
  timeout 300 chroot "$layer/mnt" "${env[@]}" python3 "$inside/$(basename "$pip_wheel")/pip" install -q \
    --no-index --no-deps --no-cache-dir --disable-pip-version-check --root-user-action=ignore --break-system-packages "$inside/$wheel"
  (cd / && timeout 120 chroot "$layer/mnt" "${env[@]}" python3 "$inside/clean_root_check.py" "$@")
  echo "  ($name: installed and checked in $((SECONDS - run_start)) s)"
}

make_root=$tree/scripts/clean-root/make-root.sh
echo "== a bare root, Python alone"
root=$("$make_root" python3)
run_in_root "$root" bare card

if [ -n "$camera" ]; then
  echo "== the same with PipeWire"
  root=$("$make_root" python3 pipewire wireplumber dbus-daemon)
  run_in_root "$root" pipewire camera "/tmp/orvel-test/virtual_camera"
else
  echo "(no virtual camera program built: no camera run)"
fi
echo "clean roots passed in $((SECONDS - start)) s"
