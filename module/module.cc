// The module Orvel: its functions Capture and listDevices, its method table, and
// its initialisation.
#include "module/compat.h"

#include <climits>
#include <utility>
#include <string>
#include <vector>

#include "capture/video_capture.h"
#include "module/async_waits.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/engine_errors.h"
#include "module/error_explanations.h"
#include "module/fork_guard.h"
#include "module/fourcc.h"
#include "module/frame_buffer.h"
#include "module/frame_object.h"
#include "module/main_thread.h"
#include "module/mode_type.h"
#include "module/module_functions.h"
#include "module/python_lists.h"

/* Module functions */

// `device` chooses by position (an int) or by text: a device's path, else its
// friendly name; None or nothing means the first device.
static bool Orvel_deviceChoice(PyObject* device, DeviceChoice* choice) {
  // NULL means that the keyword was left out. Either way choice keeps the state the caller
  // constructed it with, which stands for the first device.
  if (device == NULL || device == Py_None) return true;
  if (OrvelText_Check(device)) {
    std::string name;
    if (!OrvelText_ToUTF8(device, &name)) return false;
    // The same text fills both fields, since only a later lookup can tell a path from a friendly
    // name. The copy has to come before the move, which leaves name with unspecified contents.
    choice->path = name;
    choice->friendlyName = std::move(name);
    return true;
  }
  // Python's bool is a subclass of int, so without the first test device=True would pass as
  // position 1. Here it falls through to the TypeError.
  if (!PyBool_Check(device) && OrvelInteger_Check(device)) {
    long position = PyLong_AsLong(device);
    // -1 is both a legal result and the error mark, so only PyErr_Occurred tells them apart. An
    // int too large for a C long has its error cleared and becomes a position no device has; other
    // errors go to the caller.
    if (position == -1 && PyErr_Occurred()) {
      if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
      PyErr_Clear();
      position = -1;  // no device has such a position
    }
    // Every negative position becomes -1, and so does one past INT32_MAX. Where long has 64 bits,
    // 3000000000 gets this far, and a bare cast would wrap it to -1294967296.
    choice->position = position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
    return true;
  }
  PyErr_SetString(PyExc_TypeError, "device must be a position (int), a path or a friendly name (str)");
  return false;
}

PyDoc_STRVAR(
    Orvel_Capture_doc,
    ORVEL_DOC(
        "Capture(*args, device=None)",
        "Open a video input device and connect its capture graph, stopped.\n\n"
        "Positional arguments are ignored, with a UserWarning that names device=. device: a position in listDevices() (int), or a "
        "device's path from listDeviceInfo(), else its id, else its friendly name (str, matched "
        "exactly); by default the first device.\n"
        "Returns a new Capture object (its methods: help(Orvel.CaptureType)). Raises Orvel.error when there is no such device or "
        "the graph cannot be built, TypeError for a device of another type."));
// Positional arguments are accepted and ignored, as they always were; the one
// keyword, device, chooses the device. Capture(1) looks as if it opened
// device 1, so a warning says how to.
static PyObject* Orvel_Capture(PyObject* self, PyObject* args, PyObject* kwargs) {
  // PyErr_WarnEx returns a negative value when the script's warning filters turn the warning into
  // an exception. That exception is then set, and no device is opened.
  if (PyTuple_Size(args) > 0 &&
      PyErr_WarnEx(PyExc_UserWarning,
                   "Orvel.Capture() ignores positional arguments: choose the device with device=, "
                   "e.g. Orvel.Capture(device=1)",
                   1) < 0)
    return NULL;
  PyObject* device = NULL;
  // kwargs is NULL when the call has no keywords; device then stays NULL, which Orvel_deviceChoice
  // accepts.
  if (kwargs != NULL) {
    static const char* keywords[] = {"device", NULL};
    // The parser gets an empty tuple in place of args. Given the real one, "|O" would take the 1
    // of Capture(1) as the device instead of ignoring it.
    PyObject* none = PyTuple_New(0);
    if (none == NULL) return NULL;
    // An unknown keyword fails here with a TypeError. The object stored in device is borrowed from
    // kwargs, so it is not released in this function.
    int parsed = PyArg_ParseTupleAndKeywords(none, kwargs, "|O:Capture", const_cast<char**>(keywords), &device);
    Py_DECREF(none);
    if (!parsed) return NULL;
  }
  DeviceChoice choice;
  if (!Orvel_deviceChoice(device, &choice)) return NULL;
  PyObject* capture = Capture_New(choice);
  // Reached only on failure, and the caller gets NULL whatever this call does. It receives the
  // object the script passed, not the parsed choice, and that may be NULL.
  if (capture == NULL) Orvel_explainMissingDevice(device);
  return capture;
}

PyDoc_STRVAR(Orvel_listDevices_doc,
             ORVEL_DOC("listDevices()",
                       "The friendly names of the video input devices, in device order: position 0 is the "
                       "device Capture() opens.\n\nReturns a list of str (empty without devices). Raises "
                       "Orvel.error when COM or the device enumerator fails: 'DShowVideoCapture::"
                       "ListDevices - Failed to initialize COM', '... - Could not create SystemDeviceEnum' "
                       "or '... - Could not create enumerator for the VideoInputDeviceCategory'."));
static PyObject* Orvel_listDevices(PyObject* self, PyObject* args) {
  // A format without any units makes the parser reject every argument with a TypeError that names
  // listDevices.
  if (!PyArg_ParseTuple(args, ":listDevices")) return NULL;
  // Declared outside the lambda so that the engine call fills plain C++ strings only. Python
  // objects are made after it has returned.
  std::vector<std::string> names;
  // Discovery may block on the platform.
  if (!UnlockedEngineCall([&] { names = IVideoCapture::ListDevices(); })) return NULL;
  // The list keeps the order of the vector, so the index of a name is its device position. If one
  // str cannot be made, the whole list is released and NULL returned.
  return OrvelList_FromEach(names, [](const std::string& name) {
    return OrvelStr_FromUTF8(name.data(), static_cast<Py_ssize_t>(name.size()));
  });
}

// Functions that take keywords have three parameters, not the two of PyCFunction, hence the cast
// by way of void (*)(void). Their METH_KEYWORDS flag makes the interpreter pass the third, so cast
// and flag must go together. The NULL entry ends the table.
static PyMethodDef moduleMethods[] = {
    {"Capture", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(Orvel_Capture)), METH_VARARGS | METH_KEYWORDS, Orvel_Capture_doc},
    {"listDevices", Orvel_listDevices, METH_VARARGS, Orvel_listDevices_doc},
    {"listDeviceInfo", Orvel_listDeviceInfo, METH_VARARGS, Orvel_listDeviceInfo_doc},
    {"waitDeviceChange", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(Orvel_waitDeviceChange)), METH_VARARGS | METH_KEYWORDS, Orvel_waitDeviceChange_doc},
    {"hostTime", Orvel_hostTime, METH_VARARGS, Orvel_hostTime_doc},
    {"fourcc", Orvel_fourcc, METH_VARARGS, Orvel_fourcc_doc},
    {"fourccName", Orvel_fourccName, METH_VARARGS, Orvel_fourccName_doc},
    {"waitAny", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(Orvel_waitAny)), METH_VARARGS | METH_KEYWORDS, Orvel_waitAny_doc},
    {NULL, NULL, 0, NULL},
};

PyDoc_STRVAR(Orvel_doc,
             "Live frames from a video capture device.\n\n"
             "Capture() opens the first video input device (listDevices() names them all) and connects "
             "it to a sample grabber and a null renderer. Frames are the device's bytes in the connected "
             "format, unconverted, handed out without a copy; getFrameAsBGR(), getFrameAsRGB(), "
             "getFrameAsGray() and getFrameAsArray() convert them. Every engine failure raises "
             "Orvel.error with the engine's message; one the engine does not name, with 'unexpected "
             "failure inside the capture engine'.\n\n"
             "listDeviceInfo() gives each device's path and id, waitDeviceChange() waits for a device to come or go, hostTime() the clock frames are stamped on, "
             "waitAny() waits for frames of several devices at once, fourcc() and fourccName() translate "
             "compression codes and their names. __version__ is the module's version.");
ORVEL_MODULE_DEF(Orvel_module, "Orvel", Orvel_doc, moduleMethods);

// __all__ names every public name, so help(Orvel) shows CaptureType and its
// methods too (pydoc follows __all__ where a module has one).
static int Orvel_setAll(PyObject* dict) {
  // PyDict_Keys makes a new list, so sorting it leaves the dict alone. It is a snapshot: a name
  // added to the dict later would be missing from __all__.
  PyObject* names = PyDict_Keys(dict);
  if (names == NULL || PyList_Sort(names) < 0) {
    // names is NULL if the keys could not be listed, but a live list if the sort failed, so the
    // release must accept both.
    Py_XDECREF(names);
    return -1;
  }
  PyObject* all = PyList_New(0);
  // Testing all in the condition covers a failed PyList_New as well as a failure inside the loop,
  // where Py_CLEAR sets it to NULL. The Python error stays set in both cases.
  for (Py_ssize_t i = 0; all != NULL && i < OrvelList_GET_SIZE(names); ++i) {
    // A borrowed reference, valid while names lives, which is why names is released only after the
    // loop. PyList_Append takes a reference of its own.
    PyObject* name = OrvelList_GET_ITEM(names, i);
    std::string text;
    if (!OrvelText_ToUTF8(name, &text)) {
      Py_CLEAR(all);
    } else if (!text.empty() && text[0] != '_' && PyList_Append(all, name) < 0) {
      Py_CLEAR(all);
    }
  }
  Py_DECREF(names);
  if (all == NULL) return -1;
  // The dict takes its own reference, so the local one is dropped whether or not this succeeds.
  const int result = PyDict_SetItemString(dict, "__all__", all);
  Py_DECREF(all);
  return result;
}

ORVEL_MODULE_INIT(Orvel) {
  OrvelWatchForks();
  OrvelRecordMainThread();
  // These run before the module object exists, so a failure has nothing to release. CaptureType
  // must be ready before it goes into the dict below.
  if (!Capture_ReadyType() || !FrameBuffer_ReadyType() || !OrvelAsyncWaits_Ready()) return NULL;
  PyObject* module = ORVEL_MODULE_CREATE(Orvel_module);
  if (module == NULL) return NULL;
  // Borrowed from the module, so it is never released here.
  PyObject* dict = PyModule_GetDict(module);
  // The chain stops at its first failure, and its order matters. OrvelMakeError comes before
  // OrvelError() is stored, OrvelMakeModeType needs the fourccName that the method table supplied,
  // and Orvel_setAll comes last so that it sees the names added before it.
  if (OrvelModule_DeclareNoGIL(module) < 0 || !OrvelMakeError() || PyDict_SetItemString(dict, "error", OrvelError()) < 0 ||
      PyDict_SetItemString(dict, "CaptureType", reinterpret_cast<PyObject*>(CaptureType)) < 0 ||
      PyModule_AddStringConstant(module, "__version__", ORVEL_VERSION) < 0 || !Frame_Register(dict) || !OrvelMakeModeType(dict) ||
      Orvel_setAll(dict) < 0) {
    // Releases the partly filled module; the failed step's error remains for the import to raise.
    Py_DECREF(module);
    return NULL;
  }
  return module;
}
