// Capture.reopen(timeout=None): the object's device again, once it is back.
#include "module/compat.h"

#include <exception>
#include <memory>

#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/engine_errors.h"
#include "module/frame_waits.h"
#include "module/main_thread.h"

// Reopen reports a stop through a flag and not by throwing, so the text of that error is kept
// here.
static const char kReopenStopped[] = "DShowVideoCapture::Reopen - Stopped or closed while waiting for the device";

PyDoc_STRVAR(
    Capture_reopen_doc,
    ORVEL_METHOD_DOC_KW(
        "reopen", "timeout=None",
        "After 'lost device' (or at any time): wait until a device with this object's device id "
        "(listDeviceInfo()'s 'id') is there, open it and connect it in the format the object had, or the "
        "nearest the device has, at its rate. When the object was capturing (or lost its device while it "
        "was), it captures again and waits for the first frame, whose number goes on from the last one's; "
        "else it is connected, stopped.\n\n"
        "timeout: seconds (a real number >= 0, counted from the call) or None for no limit. Returns None "
        "without a timeout; with one, True once the device is open again (a first frame it waited for may "
        "still be on its way) and False when the time ran out first, leaving the object as it was. "
        "Ctrl-C raises KeyboardInterrupt. Raises Orvel.error when stopCapture() or close() on another "
        "thread ended the wait, or as Capture() and startCapture() do."));
static PyObject* Capture_reopen(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  WaitLimit limit;
  if (!Capture_waitLimit(args, kwargs, "|O:reopen", &limit)) return NULL;
  // The same limit bounds this wait for the turn and the wait for the device further down. With
  // timeout=5, two seconds spent queued leave three for the device.
  CaptureCall call(self, CallGate::Call::kOrdinary, false, limit.get(), true);
  // Tested before the general failure below, because running out of time is an ordinary False for
  // the script and not an exception.
  if (call.timedOut()) return PyBool_FromLong(0);
  if (!call) return NULL;
  // Keeps hold of the old engine, which is still needed for its deletion after self->capture names
  // the new one.
  IVideoCapture* engine = self->capture;
  PyThreadState* saved = NULL;
  // A thread that signals do not reach passes NULL below, and its wait then runs without an
  // interrupt check.
  const bool signals = OrvelSignalsReachThisThread();
  std::unique_ptr<IVideoCapture> fresh;
  bool stopped = false;
  const std::exception_ptr failure = Capture_waitReleased(self, &saved, [&] {
    fresh = IVideoCapture::Reopen(*engine, limit.get(), signals ? OrvelSignalsInterrupt : NULL, &saved, &stopped);
  });
  // Noted now because release() empties fresh, and the return value still depends on it.
  const bool reopened = fresh != nullptr;
  if (reopened) {
    // Readers without the turn see one engine or the other, under this lock.
    self->capture = fresh.release();
    // The gate holds an engine pointer of its own, so it must be switched before the old engine is
    // deleted.
    self->session->gate.ReplaceEngine(self->capture);
    UnlockedEngineCall([engine] { delete engine; });
  }
  // Thrown again inside EngineCall so that it becomes a Python error in the same way as a failure
  // of any other engine call.
  if (failure && !EngineCall([&] { std::rethrow_exception(failure); })) return NULL;
  if (PyErr_Occurred()) return NULL;  // a signal handler raised
  // Comes after the engine's failure and the signal handler's exception, so either of those is
  // raised in preference to this message.
  if (stopped) {
    PyErr_SetString(OrvelError(), kReopenStopped);
    return NULL;
  }
  // Without a timeout there is no True or False to report. With one, False means the time ran out
  // and self->capture is still the old engine.
  if (!limit.given) Py_RETURN_NONE;
  return PyBool_FromLong(reopened);
}

PyMethodDef Capture_reopenMethods[] = {
    CAPTURE_KEYWORD_METHOD(reopen),
    {NULL, NULL, 0, NULL},
};
