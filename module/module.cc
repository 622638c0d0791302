// The module Orvel: its one function Capture, its exception class error, and the
// translation of engine failures into that class.
#include "module/compat.h"

#include <new>

#include "capture/video_capture.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/fork_guard.h"
#include "module/frame_buffer.h"
#include "module/main_thread.h"

// Created once, at the first import; the module dictionary holds another
// reference, this one is for the error paths and lives as long as the process.
static PyObject* Orvel_error = NULL;

PyObject* OrvelError() { return Orvel_error; }

void SetErrorFromEngineFailure() {
  try {
    throw;
  } catch (const IVideoCapture::Exception& failure) {
    PyErr_SetString(Orvel_error, failure.message.c_str());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (...) {
    PyErr_SetString(Orvel_error, "unexpected failure inside the capture engine");
  }
}

/* Module functions */

// Arguments are accepted and ignored: there is nothing to choose.
static PyObject* Orvel_Capture(PyObject* self, PyObject* args) { return Capture_New(); }

static PyMethodDef moduleMethods[] = {
    {"Capture", Orvel_Capture, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

ORVEL_MODULE_DEF(Orvel_module, "Orvel", moduleMethods);

ORVEL_MODULE_INIT(Orvel) {
  OrvelWatchForks();
  OrvelRecordMainThread();
  if (PyType_Ready(&CaptureType) < 0 || PyType_Ready(&FrameBufferType) < 0) return NULL;
  PyObject* module = ORVEL_MODULE_CREATE(Orvel_module);
  if (module == NULL) return NULL;
  if (Orvel_error == NULL) Orvel_error = OrvelException_New("Orvel.error");
  if (Orvel_error == NULL || PyDict_SetItemString(PyModule_GetDict(module), "error", Orvel_error) < 0) {
    Py_DECREF(module);
    return NULL;
  }
  return module;
}
