"""Lets an example run straight from the source tree: when Orvel is not
installed, the module that ./run.sh or ./test.sh built for this interpreter
(build/python<major><minor>/, or build/abi3/ for Python 3.11 and later) is used."""
import os
import sys
import sysconfig

try:
    import Orvel  # noqa: F401 (installed)
except ImportError:
    stable_abi = sys.version_info >= (3, 11) and not sysconfig.get_config_var("Py_GIL_DISABLED")
    built = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "build",
                         "abi3" if stable_abi else "python%d%d" % sys.version_info[:2])
    if not os.path.isdir(built):
        raise SystemExit("Orvel is not installed and %s does not exist: run ./run.sh first "
                         "(or pip install .)" % os.path.normpath(built))
    sys.path.insert(0, built)
