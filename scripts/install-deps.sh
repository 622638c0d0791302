#!/usr/bin/env bash
# Installs what the build needs and a fresh machine may lack: a C++ compiler,
# CMake and GoogleTest from Debian's packages. The Python interpreters (2.7 and
# 3.x, with headers) come from pyenv, as the machine provides them.
set -euo pipefail

missing=()
command -v g++ >/dev/null || missing+=(g++)
command -v cmake >/dev/null || missing+=(cmake)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
command -v mypy >/dev/null || missing+=(mypy)  # checks the type stubs
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages: ${missing[*]} (install them, or run as root)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

if ! ls "${HOME}"/.pyenv/versions/*/include/python*/Python.h >/dev/null 2>&1 &&
   ! ls /usr/include/python3*/Python.h >/dev/null 2>&1; then
  echo "no Python with headers found: installing python3-dev" >&2
  [ "$(id -u)" = 0 ] && { apt-get update -qq; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-dev; }
fi
