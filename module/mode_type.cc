// Orvel.Mode, written in Python: a namedtuple compares, unpacks, pickles and
// prints as a tuple does on both Python 2 and 3, which is what the old results
// were, with names and a readable repr on top.
#include "module/mode_type.h"

namespace {

// Builds the Mode class by running Python source once, then makes its instances from C++.
// OrvelMakeModeType compiles the text, runs it in a namespace of its own and keeps the class in
// modeType as well as in the module's dictionary. OrvelMode_New calls that class, so
// OrvelMakeModeType must have succeeded first.
const char kModeSource[] =
    "import collections\n"
    "\n"
    "class Mode(collections.namedtuple('Mode', 'dimensions bitsPerPixel fourCC framesPerSecond')):\n"
    "    '''A native format with its frame rate: the tuple ((width, height), bitsPerPixel,\n"
    "    fourCC, framesPerSecond), with those names and width, height (negative for a\n"
    "    top-down image), topDown and fourCCName ('YUY2', 'RGB24', 'RGB32') besides.'''\n"
    "    __slots__ = ()\n"
    "\n"
    "    @property\n"
    "    def width(self):\n"
    "        return self[0][0]\n"
    "\n"
    "    @property\n"
    "    def height(self):\n"
    "        return self[0][1]\n"
    "\n"
    "    @property\n"
    "    def topDown(self):\n"
    "        return self[0][1] < 0\n"
    "\n"
    "    @property\n"
    "    def fourCCName(self):\n"
    "        return _fourccName(self[2], self[1])\n"
    "\n"
    "    def __repr__(self):\n"
    "        return 'Mode(%dx%d%s %s @ %r)' % (self[0][0], abs(self[0][1]), ' top-down' if self[0][1] < 0 else '',\n"
    "                                         self.fourCCName, round(self[3], 3))\n"
    "\n"
    "Mode.__module__ = 'Orvel'\n";

// NULL until OrvelMakeModeType sets it; from then on it owns a reference to the class.
PyObject* modeType = NULL;

}  // namespace

bool OrvelMakeModeType(PyObject* moduleDict) {
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  PyObject* compile = builtins ? PyDict_GetItemString(builtins, "compile") : NULL;
  PyObject* eval = builtins ? PyDict_GetItemString(builtins, "eval") : NULL;
  PyObject* fourccName = PyDict_GetItemString(moduleDict, "fourccName");
  // PyDict_GetItemString sets no error for a missing key, so one is set here. fourccName must
  // already be in moduleDict when this runs.
  if (compile == NULL || eval == NULL || fourccName == NULL) {
    PyErr_SetString(PyExc_ImportError, "Orvel.Mode cannot be made here");
    return false;
  }
  PyObject* names = PyDict_New();
  if (names == NULL) return false;
  bool made = false;
  PyObject* code = NULL;
  // These names become the globals of the class's methods: fourCCName looks up _fourccName here
  // each time it is read.
  if (PyDict_SetItemString(names, "__builtins__", builtins) == 0 &&
      PyDict_SetItemString(names, "__name__", PyDict_GetItemString(moduleDict, "__name__")) == 0 &&
      PyDict_SetItemString(names, "_fourccName", fourccName) == 0 &&
      (code = PyObject_CallFunction(compile, const_cast<char*>("sss"), kModeSource, "<Orvel.Mode>", "exec")) != NULL) {
    // Calling eval on code compiled in "exec" mode runs it and gives None. It works on Python 2 as
    // well, where exec is a statement and cannot be called.
    PyObject* done = PyObject_CallFunctionObjArgs(eval, code, names, NULL);
    if (done != NULL) {
      Py_DECREF(done);
      modeType = PyDict_GetItemString(names, "Mode");
      if (modeType != NULL) {
        // The lookup lent a reference that belongs to names, which is released below, so modeType
        // takes its own.
        Py_INCREF(modeType);
        made = PyDict_SetItemString(moduleDict, "Mode", modeType) == 0;
      }
    }
  }
  Py_XDECREF(code);
  Py_DECREF(names);
  return made;
}

PyObject* OrvelMode_New(const IVideoCapture::VideoMode& mode) {
  const VideoFormat& format = mode.format;
  // The inner parentheses make one tuple of the size, so Mode gets four arguments, as in
  // Mode((640, -480), 24, fourCC, 30.0). The negative height is passed on as it is, and topDown is
  // read from its sign.
  return PyObject_CallFunction(modeType, const_cast<char*>("(ii)iid"), format.width, format.height, format.bitsPerPixel, format.fourCC,
                               mode.framesPerSecond);
}
