#!/usr/bin/env bash
# Installs what the build needs and a fresh machine may lack: a C++ compiler,
# CMake, GoogleTest, libyuv and libjpeg-turbo from Debian's packages, PyAV (with numpy) for the system's
# python3 as a test peer; and, for the machine's cameras,
# PipeWire's client library and headers, plus what the camera tests run
# (PipeWire, WirePlumber, a D-Bus daemon and libdbus for a fake Camera portal, PipeWire's own test source and
# GStreamer's pipewiresink, videotestsrc and jpegenc as producers no one here
# wrote); and what the wheel's tests use. The Python interpreters (2.7 and 3.x, with headers) come from pyenv,
# as the machine provides them.
set -euo pipefail
. "$(dirname "$0")/apt.sh"

camera_packages=(pkg-config libpipewire-0.3-dev pipewire wireplumber dbus-daemon libdbus-1-dev libspa-0.2-modules
                 gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pipewire)

missing=()
command -v g++ >/dev/null || missing+=(g++)
command -v cmake >/dev/null || missing+=(cmake)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
command -v mypy >/dev/null || missing+=(mypy)  # checks the type stubs
# numpy's own stubs, which the type stubs' arrays name, for mypy's python3.
if [ -x /usr/bin/python3 ] && ! /usr/bin/python3 -c "import numpy.typing" 2>/dev/null; then missing+=(python3-numpy); fi
[ -f /usr/include/libyuv.h ] || missing+=(libyuv-dev)  # converted frames
[ -f /usr/include/turbojpeg.h ] || missing+=(libturbojpeg0-dev)  # MJPG frames
# A test peer for the system's python3: examples/record.py writes through PyAV,
# and its numpy tests the arrays.
if [ -x /usr/bin/python3 ] && ! /usr/bin/python3 -c "import av" 2>/dev/null; then missing+=(python3-av); fi
apt_install ${missing[@]+"${missing[@]}"}

# Without these the build has no cameras and skips their tests, and says so.
camera_missing=()
if command -v dpkg-query >/dev/null; then
  for package in "${camera_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || camera_missing+=("$package")
  done
fi
apt_install ${camera_missing[@]+"${camera_missing[@]}"} || echo "(no cameras without them)" >&2

# The wheel's tests: bare Debian roots to install it in, and patchelf to plant
# a library in a copy of its module. Without them those tests fail or skip.
packaging_missing=()
command -v debootstrap >/dev/null || packaging_missing+=(debootstrap)
command -v patchelf >/dev/null || packaging_missing+=(patchelf)
apt_install ${packaging_missing[@]+"${packaging_missing[@]}"} || echo "(no clean-root wheel test without them)" >&2

if ! ls "${HOME}"/.pyenv/versions/*/include/python*/Python.h >/dev/null 2>&1 &&
   ! ls /usr/include/python3*/Python.h >/dev/null 2>&1; then
  echo "no Python with headers found: installing python3-dev" >&2
  apt_install python3-dev || true
fi

# pyright checks the type stubs beside mypy; from the npm registry (Debian has
# no package of it), and the check skips without it.
if ! command -v pyright >/dev/null && command -v npm >/dev/null; then
  timeout 300 npm install -g pyright >/dev/null 2>&1 || echo "(no pyright: the stubs are checked by mypy alone)" >&2
fi
