"""Builds and installs Orvel through setuptools, for the pips that do not call the
project's own build backend (pip 18 on Python 3.6 runs `setup.py install`). The
build is the backend's: CMake builds the module alone for this interpreter, and
installs it, stripped, with its stubs (Orvel-stubs). Every installed file goes
in the install record, so `pip uninstall Orvel` removes them all.

    python setup.py bdist_wheel     # the backend's wheel, in dist/
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "pip_backend"))

import orvel_build  # noqa: E402
from setuptools import Command, setup  # noqa: E402
from setuptools.command.build_ext import build_ext  # noqa: E402
from setuptools.command.install_lib import install_lib  # noqa: E402
from setuptools.dist import Distribution  # noqa: E402


class BinaryDistribution(Distribution):
    """A module built outside setuptools is still platform-specific: it goes to
    platlib, and build_ext runs."""

    def has_ext_modules(self):
        return True


class BuildWithCMake(build_ext):
    def run(self):
        if os.path.isdir(self.build_lib):
            shutil.rmtree(self.build_lib)
        os.makedirs(self.build_lib)
        orvel_build.build_module(os.path.abspath(self.build_lib))


class InstallEverything(install_lib):
    """distutils lists only the outputs of build_py and build_ext it knows of:
    the record would miss the module and the stubs."""

    outfiles = None

    def run(self):
        self.build()
        self.outfiles = self.install() or []

    def get_outputs(self):
        return list(self.outfiles or [])


class BdistWheel(Command):
    description = "build the wheel pip would build"
    user_options = [("dist-dir=", "d", "directory to put the wheel in")]

    def initialize_options(self):
        self.dist_dir = None

    def finalize_options(self):
        self.dist_dir = self.dist_dir or "dist"

    def run(self):
        self.mkpath(self.dist_dir)
        print("wrote " + os.path.join(self.dist_dir, orvel_build.build_wheel(self.dist_dir)))


setup(
    name=orvel_build.NAME,
    version=orvel_build.VERSION,
    description=orvel_build.SUMMARY,
    long_description=orvel_build.metadata().split("\n\n", 1)[1],
    long_description_content_type="text/markdown",
    license=orvel_build.LICENSE,
    classifiers=orvel_build.CLASSIFIERS,
    python_requires=orvel_build.REQUIRES_PYTHON,
    distclass=BinaryDistribution,
    cmdclass={"build_ext": BuildWithCMake, "install_lib": InstallEverything, "bdist_wheel": BdistWheel},
    # Beside, not inside, the CMake builds that share the name build/.
    options={"build": {"build_base": os.path.join("build", "setuptools")}},
    zip_safe=False,
)
