// What the module's waits for frames share (frame_methods.cc).
#pragma once

#include "module/compat.h"

#include <exception>
#include <stdexcept>

#include "capture/video_capture.h"
#include "module/capture_object.h"

// A wait's optional time limit: false with TypeError or ValueError set for a
// value that is not one. *given is false when none was passed; *limited false
// when the wait has no limit (none given, or one beyond ten years).
bool Capture_timeout(PyObject* value, bool* given, bool* limited, IVideoCapture::Clock::duration* timeout);

// The time limit of a method whose one argument is `timeout`, its deadline
// counted from the call.
struct WaitLimit {
  bool given = false;
  bool limited = false;
  IVideoCapture::Clock::time_point deadline;
  // NULL for no limit.
  const IVideoCapture::Clock::time_point* get() const { return limited ? &deadline : NULL; }
};

// Parses (args, kwargs) by `format` ("|O:name"); false with an error set.
bool Capture_waitLimit(PyObject* args, PyObject* kwargs, const char* format, WaitLimit* limit);

// Runs `wait()` with the interpreter lock released into *saved, where an
// interrupt check finds it to run signal handlers, and returns what it threw.
// Only what the engine throws is caught: should a finalizing interpreter end
// this thread by unwinding it, that must go on.
template <class Wait>
std::exception_ptr Capture_waitReleased(PyThreadState** saved, Wait wait) {
  std::exception_ptr failure;
  *saved = PyEval_SaveThread();
  try {
    wait();
  } catch (const IVideoCapture::Exception&) {
    failure = std::current_exception();
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  PyEval_RestoreThread(*saved);
  return failure;
}

// The same for a wait that holds the object's turn: a stopCapture() or close()
// queued behind it ends it.
template <class Wait>
std::exception_ptr Capture_waitReleased(CaptureObject* self, PyThreadState** saved, Wait wait) {
  const bool outerWaits = self->session->gate.SetHolderWaits(true);
  std::exception_ptr failure = Capture_waitReleased(saved, wait);
  self->session->gate.SetHolderWaits(outerWaits);
  return failure;
}

// startCapture() and nextFrame(), which the frame iterator calls for each frame.
PyObject* Capture_startCapture(CaptureObject* self, PyObject* args, PyObject* kwargs);
PyObject* Capture_nextFrame(CaptureObject* self, PyObject* args, PyObject* kwargs);
