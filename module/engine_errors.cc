#include "module/engine_errors.h"

#include <new>

#include "capture/video_capture.h"

// Created once, at the first import; the module dictionary holds another
// reference, this one is for the error paths and lives as long as the process.
static PyObject* Orvel_error = NULL;

bool OrvelMakeError() {
  if (Orvel_error != NULL) return true;
  // Every Orvel.error has both; a refusal sets them to what was asked and
  // what the device offers.
  PyObject* attributes = Py_BuildValue("{s:O,s:O}", "requested", Py_None, "offered", Py_None);
  if (attributes == NULL) return false;
  Orvel_error = PyErr_NewException(const_cast<char*>("Orvel.error"), NULL, attributes);
  Py_DECREF(attributes);
  return Orvel_error != NULL;
}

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
