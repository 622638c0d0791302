"""Orvel's own build backend: pip's build hooks (PEP 517), and the same steps for
setup.py on pips too old to call them.

A wheel is the module, stripped of debug information, and its type stubs as the
stub-only package Orvel-stubs, both built and laid out by the project's CMake
build for the one interpreter that runs this file (ORVEL_MODULE_ONLY: no tests,
no GoogleTest, no test library). From Python 3.11 on the module is built on
the Limited API and the wheel is cp311-abi3: one wheel for 3.11 and every later
Python. The wheel itself is a zip written here, so nothing is needed beyond
what each interpreter ships: no setuptools, no `wheel`.

Runs on Python 2.7 and 3.
"""
from __future__ import print_function

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

import elf_audit

NAME = "Orvel"
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _project_version():
    """The version the CMake project declares, which the module reports as
    Orvel.__version__."""
    with io.open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"project\(Orvel\s+VERSION\s+([0-9.]+)", cmake.read()).group(1)


VERSION = _project_version()
DIST_INFO = "%s-%s.dist-info" % (NAME, VERSION)
SUMMARY = "Live video frames from the first video input device"
# No license has been chosen for Orvel: until one is, it is not open source.
LICENSE = "Proprietary"
REQUIRES_PYTHON = ">=2.7, !=3.0.*, !=3.1.*, !=3.2.*, !=3.3.*, !=3.4.*, !=3.5.*"
CLASSIFIERS = [
    "Development Status :: 4 - Beta",
    "Intended Audience :: Developers",
    "License :: Other/Proprietary License",
    "Operating System :: Microsoft :: Windows",
    "Operating System :: POSIX :: Linux",
    "Programming Language :: C++",
    "Programming Language :: Python :: 2",
    "Programming Language :: Python :: 2.7",
    "Programming Language :: Python :: 3",
] + ["Programming Language :: Python :: 3.%d" % minor for minor in range(6, 14)] + [
    "Programming Language :: Python :: Implementation :: CPython",
    "Topic :: Multimedia :: Video :: Capture",
]


def metadata():
    """The core metadata (METADATA, PKG-INFO): the README is the description."""
    with io.open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as readme:
        description = readme.read()
    headers = ["Metadata-Version: 2.1", "Name: " + NAME, "Version: " + VERSION, "Summary: " + SUMMARY,
               "License: " + LICENSE]
    headers += ["Classifier: " + classifier for classifier in CLASSIFIERS]
    headers += ["Requires-Python: " + REQUIRES_PYTHON, "Description-Content-Type: text/markdown"]
    return "\n".join(headers) + "\n\n" + description


def _stable_abi():
    """Whether this interpreter's module is the Limited API one (3.11 on; a
    free-threaded interpreter has no stable ABI)."""
    return sys.version_info >= (3, 11) and not sysconfig.get_config_var("Py_GIL_DISABLED")


def python_tag():
    """The interpreter and ABI parts of the wheel's tag: cp311-abi3 from 3.11
    on, else this interpreter's own, e.g. cp310-cp310 or cp27-cp27mu."""
    if _stable_abi():
        return "cp311-abi3"
    python = "cp%d%d" % sys.version_info[:2]
    abi = python
    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        abi += "t"
    if hasattr(sys, "gettotalrefcount"):
        abi += "d"
    if sys.version_info < (3, 8) and sysconfig.get_config_var("WITH_PYMALLOC") in (1, None):
        abi += "m"
    if sys.version_info < (3, 3) and sys.maxunicode == 0x10FFFF:
        abi += "u"
    return "%s-%s" % (python, abi)


def platform_tag(staging=None):
    """The platform part of the wheel's tag, for the module staged in
    `staging` (None: before it is built): on Linux the manylinux tag the
    module's own glibc needs allow (elf_audit), else e.g. win_amd64."""
    modules = [name for name in os.listdir(staging) if name.endswith(".so")] if staging else []
    if sys.platform.startswith("linux") and modules:
        return elf_audit.linux_platform_tag(os.path.join(staging, modules[0]))
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def wheel_tag(staging=None):
    """The tag pip expects of the module built here for this interpreter, e.g.
    cp311-abi3-linux_x86_64 or cp27-cp27mu-linux_x86_64."""
    return "%s-%s" % (python_tag(), platform_tag(staging))


def _build_dir():
    """A build directory kept between installs from the same tree, one for each
    interpreter, so that a second install rebuilds only what changed (CMake
    tracks headers). A copy of the tree (older pips build in one) brings a
    directory CMake made for the original: it is started afresh."""
    key = hashlib.sha1(os.path.realpath(sys.executable).encode("utf-8")).hexdigest()[:10]
    path = os.path.join(SOURCE_DIR, "build", "pip-py%d%d-%s" % (sys.version_info[:2] + (key,)))
    cache = os.path.join(path, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as lines:
            home = [line.split("=", 1)[1].strip() for line in lines if line.startswith("CMAKE_HOME_DIRECTORY:")]
        if not home or os.path.realpath(home[0]) != os.path.realpath(SOURCE_DIR):
            shutil.rmtree(path)
    return path


def _run(command):
    print("+ " + " ".join(command))
    sys.stdout.flush()
    try:
        subprocess.check_call(command, cwd=SOURCE_DIR)
    except OSError as error:
        raise SystemExit("cannot run %s (%s): building Orvel needs CMake and a C++ compiler "
                         "(on Debian: apt-get install cmake g++ python3-dev)" % (command[0], error))
    except subprocess.CalledProcessError as error:
        raise SystemExit("building Orvel failed: %s exited with %d" % (command[0], error.returncode))


def build_module(staging):
    """Builds the module for this interpreter and installs it, stripped, and
    its stubs into the empty directory staging. Returns the files, relative to
    staging."""
    build = _build_dir()
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(_cpu_count())
    _run(["cmake", "-S", SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DORVEL_MODULE_ONLY=ON",
          "-DORVEL_SANITIZE=", "-DORVEL_LIMITED_API=ON",
          "-DORVEL_PYTHONS=" + sys.executable, "-DORVEL_STATIC_LIBS=" + _static_libs(jobs)])
    _run(["cmake", "--build", build, "--parallel", jobs])
    _run(["cmake", "--install", build, "--prefix", staging, "--strip"])
    files = []
    for root, _, names in os.walk(staging):
        files.extend(os.path.relpath(os.path.join(root, name), staging) for name in names)
    return sorted(files)


def _static_libs(jobs):
    """On Linux, the folder of the static libyuv and libjpeg-turbo that make the
    module self-contained, built once (scripts/build-static-libs.sh); empty
    where they cannot be built: the module then needs Debian's shared ones, and
    its wheel's tag says so."""
    if not sys.platform.startswith("linux"):
        return ""
    script = os.path.join(SOURCE_DIR, "scripts", "build-static-libs.sh")
    try:
        output = subprocess.check_output([script, jobs], cwd=SOURCE_DIR)
    except (OSError, subprocess.CalledProcessError) as error:
        print("(no static libyuv and libjpeg-turbo: %s; the module needs the shared ones)" % error)
        return ""
    return output.decode("utf-8").strip().splitlines()[-1]


def _cpu_count():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        import multiprocessing
        return multiprocessing.cpu_count()


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return "%s,sha256=%s,%d" % (arcname, digest, len(data))


def write_wheel(wheel_directory, staging, files, tag=None):
    """Zips the staged files with their dist-info; returns the wheel's file name.
    The tag is this interpreter's unless given (a cross-built wheel's)."""
    tag = tag or wheel_tag(staging)
    wheel_name = "%s-%s-%s.whl" % (NAME, VERSION, tag)
    generator = "Wheel-Version: 1.0\nGenerator: orvel_build\nRoot-Is-Purelib: false\nTag: %s\n" % tag
    records = []
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as archive:
        def add(arcname, data, mode=0o644):
            info = zipfile.ZipInfo(arcname, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
            records.append(_record_line(arcname, data))

        for name in files:
            path = os.path.join(staging, name)
            with open(path, "rb") as content:
                add(name.replace(os.sep, "/"), content.read(), 0o755 if os.access(path, os.X_OK) else 0o644)
        add(DIST_INFO + "/METADATA", metadata().encode("utf-8"))
        add(DIST_INFO + "/WHEEL", generator.encode("ascii"))
        records.append(DIST_INFO + "/RECORD,,")
        add(DIST_INFO + "/RECORD", ("\n".join(records) + "\n").encode("utf-8"))
    return wheel_name


# The hooks pip calls.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    target = os.path.join(metadata_directory, DIST_INFO)
    if not os.path.isdir(target):
        os.makedirs(target)
    with open(os.path.join(target, "METADATA"), "wb") as out:
        out.write(metadata().encode("utf-8"))
    return DIST_INFO


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    staging = tempfile.mkdtemp(prefix="orvel-wheel-")
    try:
        name = write_wheel(wheel_directory, staging, build_module(staging))
        faults = elf_audit.wheel_faults(os.path.join(wheel_directory, name))
        if faults:
            raise SystemExit("the wheel %s is not what its tag says: %s" % (name, "; ".join(faults)))
        return name
    finally:
        shutil.rmtree(staging, ignore_errors=True)


def build_sdist(sdist_directory, config_settings=None):
    """The source tree as it stands, without build output or version control."""
    base = "%s-%s" % (NAME, VERSION)
    skip_dirs = (".git", "dist", "__pycache__")

    def skipped(tarinfo):
        parts = tarinfo.name.split("/")[1:]
        if any(part in skip_dirs or part.endswith(".egg-info") for part in parts):
            return None
        if parts and parts[0].startswith("build"):
            return None
        if tarinfo.name.endswith(".pyc"):
            return None
        return tarinfo

    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as archive:
        archive.add(SOURCE_DIR, arcname=base, filter=skipped)
        pkg_info = metadata().encode("utf-8")
        info = tarfile.TarInfo(base + "/PKG-INFO")
        info.size, info.mode = len(pkg_info), 0o644
        archive.addfile(info, io.BytesIO(pkg_info))
    return name
