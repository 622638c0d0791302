#include "module/engine_errors.h"

#include <new>

#include "capture/video_capture.h"

// Created once, at the first import; the module dictionary holds another
// reference, this one is for the error paths and lives as long as the process.
static PyObject* Orvel_error = NULL;

bool OrvelMakeError() {
  if (Orvel_error == NULL) Orvel_error = OrvelException_New("Orvel.error");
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
