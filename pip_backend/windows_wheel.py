"""Builds Orvel's wheel for a Windows interpreter on this machine: the module
cross-built with mingw-w64 for the interpreter folder given (python.exe with
include/ and its DLL), stripped, with the stubs, zipped as the backend zips a
wheel for the interpreter that runs it.

    python3 pip_backend/windows_wheel.py PYTHON_FOLDER WHEEL_DIRECTORY

Prints the wheel's path. Runs on Python 2.7 and 3. With
ORVEL_WINDOWS_TOOLCHAIN=ucrt (inside the Debian 13 root, ci/debian13/) the
module is built with the UCRT toolchain instead of the msvcrt one. From 3.11 on
the wheel is cp311-abi3: the module on the Limited API, linked against the
folder's python3.dll alone, for every later Python and either C runtime (give
the oldest folder: its python3.dll holds the names the module may use).
"""
from __future__ import print_function

import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orvel_build  # noqa: E402


def interpreter_version(folder):
    with open(os.path.join(folder, "include", "patchlevel.h")) as header:
        text = header.read()
    major = int(re.search(r"#define PY_MAJOR_VERSION\s+(\d+)", text).group(1))
    minor = int(re.search(r"#define PY_MINOR_VERSION\s+(\d+)", text).group(1))
    return major, minor


def windows_tag(version):
    """cp311-abi3-win_amd64 from 3.11 on (one module on the Limited API);
    before, cp310-cp310-win_amd64, with pymalloc's m before 3.8."""
    if version >= (3, 11):
        return "cp311-abi3-win_amd64"
    python = "cp%d%d" % version
    return "%s-%s%s-win_amd64" % (python, python, "m" if version < (3, 8) else "")


def build(folder, wheel_directory):
    folder = os.path.abspath(folder)
    version = interpreter_version(folder)
    ucrt = os.environ.get("ORVEL_WINDOWS_TOOLCHAIN") == "ucrt"
    toolchain = "mingw-w64-ucrt-x86_64.cmake" if ucrt else "mingw-w64-x86_64.cmake"
    build_dir = os.path.join(orvel_build.SOURCE_DIR, "build",
                             "windows-wheel-%spy%d%d" % ("ucrt-" if ucrt else "", version[0], version[1]))
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.environ.get("ORVEL_JOBS") or "2"
    staging = tempfile.mkdtemp(prefix="orvel-windows-wheel-")
    try:
        orvel_build._run(["cmake", "-S", orvel_build.SOURCE_DIR, "-B", build_dir,
                          "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(orvel_build.SOURCE_DIR, "cmake", toolchain),
                          "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DORVEL_MODULE_ONLY=ON",
                          "-DORVEL_WINDOWS_ABI3=" + ("ON" if version >= (3, 11) else "OFF"),
                          "-DORVEL_WINDOWS_PYTHONS=" + folder])
        orvel_build._run(["cmake", "--build", build_dir, "--parallel", jobs])
        orvel_build._run(["cmake", "--install", build_dir, "--prefix", staging, "--strip"])
        files = []
        for root, _, names in os.walk(staging):
            files.extend(os.path.relpath(os.path.join(root, name), staging) for name in names)
        if not os.path.isdir(wheel_directory):
            os.makedirs(wheel_directory)
        name = orvel_build.write_wheel(wheel_directory, staging, sorted(files), windows_tag(version))
        return os.path.join(wheel_directory, name)
    finally:
        shutil.rmtree(staging, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    print(build(sys.argv[1], sys.argv[2]))
