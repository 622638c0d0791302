"""The test library, liborvel_testing.so: the stand-in's scenario, fault and
observation interface, loaded beside the Orvel module and attached to the seam
the module exports (the module itself holds none of it). ORVEL_TESTING_LIBRARY
names the library; without it, it is looked for in the build folder above the
module's (build/abi3/Orvel.abi3.so: build/liborvel_testing.so)."""
import ctypes
import os

import Orvel


def path():
    return os.environ.get("ORVEL_TESTING_LIBRARY") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(Orvel.__file__))), "liborvel_testing.so")


def load():
    """The test library, attached to the module imported as Orvel."""
    where = path()
    if not os.path.exists(where):
        raise ImportError("no test library at %s: a test build makes it, ORVEL_TESTING_LIBRARY names it" % where)
    testing = ctypes.CDLL(where)
    seam = ctypes.addressof(ctypes.c_char.in_dll(ctypes.CDLL(Orvel.__file__), "orvel_test_seam"))
    testing.orvel_testing_attach.argtypes = [ctypes.c_void_p]
    if testing.orvel_testing_attach(seam) != 0:
        raise ImportError("%s is not of the build of %s" % (where, Orvel.__file__))
    return testing
