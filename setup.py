"""Builds and installs the Orvel module with the interpreter's own setuptools,
offline, for Python 2.7 and 3:

    python -m pip install --no-build-isolation .

One extension from the module, the engine and the stand-in platform, plus its
type stubs as the stub-only package Orvel-stubs.
"""
import base64
import glob
import hashlib
import os
import sys
import sysconfig
import zipfile

from setuptools import Command, Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def sources():
    return sorted(os.path.relpath(path, HERE)
                  for part in ("module", "capture", os.path.join("platform", "standin"))
                  for path in glob.glob(os.path.join(HERE, part, "*.cc")))


class BuildExtWithStubs(build_ext):
    def build_extensions(self):
        # The compiler is set up for C: its C-only flag only draws warnings on C++.
        for flags in (self.compiler.compiler_so, getattr(self.compiler, "compiler", [])):
            while "-Wstrict-prototypes" in flags:
                flags.remove("-Wstrict-prototypes")
        build_ext.build_extensions(self)

    def run(self):
        build_ext.run(self)
        stubs = os.path.join(self.build_lib, "Orvel-stubs")
        self.mkpath(stubs)
        self.copy_file(os.path.join(HERE, "module", "Orvel.pyi"), os.path.join(stubs, "__init__.pyi"))


class BdistWheel(Command):
    """A wheel of the built extension and stubs. Recent pips build every project
    through a wheel, and the interpreters here have setuptools but not the
    `wheel` package, so the few lines a wheel takes are written out here."""

    description = "build a wheel of the extension"
    user_options = [("dist-dir=", "d", "directory to put the wheel in")]

    def initialize_options(self):
        self.dist_dir = None

    def finalize_options(self):
        if self.dist_dir is None:
            self.dist_dir = "dist"

    def egg2dist(self, egg_info_dir, dist_info_dir):
        """The dist-info directory for pip's metadata step, from egg-info."""
        if not os.path.isdir(dist_info_dir):
            os.makedirs(dist_info_dir)
        with open(os.path.join(egg_info_dir, "PKG-INFO"), "rb") as pkg_info:
            metadata = pkg_info.read()
        with open(os.path.join(dist_info_dir, "METADATA"), "wb") as out:
            out.write(metadata)

    def run(self):
        self.run_command("build")
        self.run_command("egg_info")
        build_lib = self.get_finalized_command("build").build_lib
        egg_info_dir = self.get_finalized_command("egg_info").egg_info
        name, version = self.distribution.get_name(), self.distribution.get_version()
        python = "cp%d%d" % sys.version_info[:2]
        abi = python + ("m" if sys.version_info < (3, 8) and sysconfig.get_config_var("WITH_PYMALLOC") else "")
        tag = "%s-%s-%s" % (python, abi, sysconfig.get_platform().replace("-", "_").replace(".", "_"))
        dist_info = "%s-%s.dist-info" % (name, version)
        with open(os.path.join(egg_info_dir, "PKG-INFO"), "rb") as pkg_info:
            metadata = pkg_info.read()
        wheel = ("Wheel-Version: 1.0\nGenerator: Orvel setup.py\nRoot-Is-Purelib: false\nTag: %s\n" % tag).encode()

        self.mkpath(self.dist_dir)
        path = os.path.join(self.dist_dir, "%s-%s-%s.whl" % (name, version, tag))
        records = []
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            def add(arcname, data):
                archive.writestr(arcname, data)
                digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
                records.append("%s,sha256=%s,%d" % (arcname, digest, len(data)))

            for root, _, files in os.walk(build_lib):
                for file_name in sorted(files):
                    full = os.path.join(root, file_name)
                    with open(full, "rb") as content:
                        add(os.path.relpath(full, build_lib).replace(os.sep, "/"), content.read())
            add(dist_info + "/METADATA", metadata)
            add(dist_info + "/WHEEL", wheel)
            records.append(dist_info + "/RECORD,,")
            archive.writestr(dist_info + "/RECORD", "\n".join(records) + "\n")


setup(
    name="Orvel",
    version="1.0.0",
    description="Live video frames from the first video input device",
    ext_modules=[
        Extension(
            "Orvel",
            sources=sources(),
            include_dirs=[HERE],
            language="c++",
            extra_compile_args=["-std=c++17", "-fvisibility=hidden", "-fvisibility-inlines-hidden"],
            libraries=["pthread"],
        )
    ],
    cmdclass={"build_ext": BuildExtWithStubs, "bdist_wheel": BdistWheel},
    # Beside, not inside, the CMake build that shares the name build/.
    options={"build": {"build_base": os.path.join("build", "setuptools")}},
    zip_safe=False,
)
