// The capture and frame methods of Capture.
#include "module/compat.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "module/async_waits.h"
#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/frame_buffer.h"
#include "module/frame_waits.h"
#include "module/main_thread.h"

/* Capture control */

// The optional time limit of the waits: false with an error set for a value
// that is not one. *given is false when none was passed; *limited false when
// the wait has no limit: none given, or one beyond ten years (a number too
// large for a double included), which is as good as forever.
bool Capture_timeout(PyObject* value, bool* given, bool* limited, IVideoCapture::Clock::duration* timeout) {
  *given = value != NULL && value != Py_None;
  *limited = false;
  if (!*given) return true;
  if (!PyNumber_Check(value) || OrvelBytesOrText_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "timeout must be a number of seconds");
    return false;
  }
  static const char kNegative[] = "timeout must be a non-negative number of seconds";
  double seconds = PyFloat_AsDouble(value);
  if (seconds == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
    // An integer beyond what a double holds: its sign decides.
    PyErr_Clear();
    PyObject* zero = OrvelInt_FromLong(0);
    if (zero == NULL) return false;
    const int negative = PyObject_RichCompareBool(value, zero, Py_LT);
    Py_DECREF(zero);
    if (negative < 0) return false;
    if (negative) {
      PyErr_SetString(PyExc_ValueError, kNegative);
      return false;
    }
    return true;
  }
  if (std::isnan(seconds) || seconds < 0) {
    PyErr_SetString(PyExc_ValueError, kNegative);
    return false;
  }
  if (seconds >= 3.0e8) return true;
  *limited = true;
  *timeout = std::chrono::duration_cast<IVideoCapture::Clock::duration>(std::chrono::duration<double>(seconds));
  return true;
}

bool Capture_waitLimit(PyObject* args, PyObject* kwargs, const char* format, WaitLimit* limit) {
  static const char* keywords[] = {"timeout", NULL};
  PyObject* value = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &value)) return false;
  IVideoCapture::Clock::duration timeout{};
  if (!Capture_timeout(value, &limit->given, &limit->limited, &timeout)) return false;
  limit->deadline = IVideoCapture::Clock::now() + timeout;
  return true;
}

// Waits in the engine with the interpreter lock released, so every other
// thread runs; on the thread that runs signal handlers the wait takes the lock
// back every 100 ms to run them, so Ctrl-C reaches a waiting script. The time
// limit counts from the call, the wait for the object's turn included; it ends
// that wait only behind another wait for a frame, whose start left the object
// as a timed-out wait leaves it (capturing, no current frame). Behind any
// other call the turn is waited for, and the engine then takes only a frame
// already there, so a late turn still gives the documented result. Without
// a timeout the result is None; with one, True for a frame and False when the
// time ran out.
template <class Wait>
static PyObject* Capture_wait(CaptureObject* self, PyObject* args, PyObject* kwargs, const char* format,
                              Wait wait) {
  WaitLimit limit;
  if (!Capture_waitLimit(args, kwargs, format, &limit)) return NULL;
  CaptureCall call(self, CallGate::Call::kOrdinary, false, limit.get(), true);
  if (call.timedOut()) return PyBool_FromLong(0);
  if (!call) return NULL;
  IVideoCapture* engine = self->capture;
  PyThreadState* saved = NULL;
  // A signal handler may wait on this object inside a wait on it: the outer
  // wait gets its own check back.
  const auto outerCheck = engine->GetInterruptCheck();
  if (OrvelSignalsReachThisThread())
    engine->SetInterruptCheck(OrvelSignalsInterrupt, &saved);
  else
    engine->SetInterruptCheck(NULL, NULL);
  bool gotFrame = false;
  const std::exception_ptr failure =
      Capture_waitReleased(self, &saved, [&] { gotFrame = wait(engine, limit.get()); });
  // The check must not outlive this frame's `saved`. (A close() from a signal
  // handler deletes the engine only when the outermost call leaves.)
  engine->SetInterruptCheck(outerCheck.first, outerCheck.second);
  if (failure && !EngineCall([&] { std::rethrow_exception(failure); })) return NULL;
  if (PyErr_Occurred()) return NULL;  // a signal handler raised: the wait ended without a frame
  if (!limit.given) Py_RETURN_NONE;
  return PyBool_FromLong(gotFrame);
}

PyDoc_STRVAR(
    Capture_startCapture_doc,
    ORVEL_METHOD_DOC_KW("startCapture", "timeout=None",
                        "Run the graph and wait for its first frame, which becomes the current one.\n\n"
                        "timeout: seconds (a real number >= 0, counted from the call) or None for no limit. "
                        "Returns None without a "
                        "timeout; with one, True when a frame came and False when the time ran out (still "
                        "capturing; behind another thread's call that is not a wait, the graph is run once that "
                        "call returns). Ctrl-C raises KeyboardInterrupt and leaves the object not capturing. "
                        "Raises Orvel.error when the graph cannot run or a failed reconfiguration left it "
                        "apart, or with the trouble the device met while it was already capturing; "
                        "ValueError or TypeError for a bad timeout."));
PyObject* Capture_startCapture(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  return Capture_wait(self, args, kwargs, "|O:startCapture",
                      [](IVideoCapture* engine, const IVideoCapture::Clock::time_point* deadline) {
                        if (deadline) return engine->StartCapture(*deadline);
                        engine->StartCapture();
                        return true;
                      });
}

PyDoc_STRVAR(Capture_stopCapture_doc,
             ORVEL_METHOD_DOC0("stopCapture", "Stop the graph; afterwards not capturing. Returns None."));
static PyObject* Capture_stopCapture(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":stopCapture")) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([engine] { engine->StopCapture(); })) return NULL;
  OrvelAsyncWaitsPoke();
  Py_RETURN_NONE;
}

PyDoc_STRVAR(Capture_isCapturing_doc, ORVEL_METHOD_DOC0("isCapturing", "1 while capturing, else 0."));
static PyObject* Capture_isCapturing(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":isCapturing")) return NULL;
  bool capturing = false;
  if (!CaptureRead(self, [&](IVideoCapture& engine) { capturing = engine.IsCapturing(); })) return NULL;
  return OrvelInt_FromLong(capturing ? 1 : 0);
}

PyDoc_STRVAR(
    Capture_nextFrame_doc,
    ORVEL_METHOD_DOC_KW("nextFrame", "timeout=None",
                        "Wait for a frame newer than the current one, which becomes the current one.\n\n"
                        "timeout: seconds (a real number >= 0, counted from the call) or None for no limit. "
                        "Returns None without a "
                        "timeout; with one, True when a frame came and False when the time ran out, leaving no "
                        "current frame (behind another thread's call that is not a wait, once that call "
                        "returns, True for a frame already there). Ctrl-C raises KeyboardInterrupt. Raises Orvel.error when not capturing, or when the "
                        "capture stopped or failed during the wait; MemoryError when the device ran out of "
                        "memory for frames."));
PyObject* Capture_nextFrame(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  return Capture_wait(self, args, kwargs, "|O:nextFrame",
                      [](IVideoCapture* engine, const IVideoCapture::Clock::time_point* deadline) {
                        if (deadline) return engine->WaitForNextFrame(*deadline);
                        engine->WaitForNextFrame();
                        return true;
                      });
}

/* Frames */

PyDoc_STRVAR(
    Capture_getFrameAsString_doc,
    ORVEL_METHOD_DOC0("getFrameAsString",
                      "A copy of the current frame's bytes (str on Python 2, bytes on 3). " ORVEL_FRAME_ERRORS));
// Size first, then address; the engine keeps both on the same current frame
// until the next wait, which cannot come while this call holds the turn.
static PyObject* Capture_getFrameAsString(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsString")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  int64_t size = 0;
  const unsigned char* address = NULL;
  if (!EngineCall([&] {
        size = self->capture->GetCurrentFrameSize();
        address = self->capture->GetCurrentFrame();
      }))
    return NULL;
  // A frame larger than this interpreter can index is one it cannot hold.
  if (size > PY_SSIZE_T_MAX) return PyErr_NoMemory();
  return OrvelBytes_FromStringAndSize(reinterpret_cast<const char*>(address), static_cast<Py_ssize_t>(size));
}

PyDoc_STRVAR(
    Capture_getFrameAsBuffer_doc,
    ORVEL_METHOD_DOC0(
        "getFrameAsBuffer",
        "The current frame's bytes without a copy: a read-only buffer on Python 2, "
        "memoryview on 3. It keeps the frame alive and unchanged for as long as it lives. " ORVEL_FRAME_ERRORS));
// Zero copy: the view holds a reference to the frame's memory, so it shows the
// same bytes for as long as it lives, whatever happens to the capture. The size
// is asked first, as for getFrameAsString, so both fail with the same message;
// the view's extent is that of the memory itself.
static PyObject* Capture_getFrameAsBuffer(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsBuffer")) return NULL;
  FrameMemory memory;
  {
    CaptureCall call(self);
    if (!call) return NULL;
    if (!EngineCall([&] {
          self->capture->GetCurrentFrameSize();
          memory = self->capture->GetCurrentFrameMemory();
        }))
      return NULL;
  }
  return FrameBuffer_View(std::move(memory));
}

PyDoc_STRVAR(Capture_getFrameTime_doc,
             ORVEL_METHOD_DOC0("getFrameTime",
                               "The current frame's sample time in seconds (float), as the device stamped "
                               "it: the stream time since startCapture on DirectShow and the virtual card "
                               "(each run starts at 0), since streaming began on V4L2, the buffer's own "
                               "stamp on a PipeWire camera (0.0 without one). " ORVEL_FRAME_ERRORS));
// Time and number come with the bytes, from the same current frame.
static PyObject* Capture_getFrameTime(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameTime")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  IVideoCapture::FrameStamp stamp{};
  if (!EngineCall([&] { stamp = self->capture->GetCurrentFrameStamp(); })) return NULL;
  return PyFloat_FromDouble(stamp.sampleTime);
}

PyDoc_STRVAR(Capture_getFrameHostTime_doc,
             ORVEL_METHOD_DOC0("getFrameHostTime",
                               "When the current frame reached Orvel, in seconds (float) on the clock of "
                               "Orvel.hostTime(), the same for every device, so frames of several devices "
                               "can be lined up. " ORVEL_FRAME_ERRORS));
static PyObject* Capture_getFrameHostTime(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameHostTime")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  IVideoCapture::FrameStamp stamp{};
  if (!EngineCall([&] { stamp = self->capture->GetCurrentFrameStamp(); })) return NULL;
  return PyFloat_FromDouble(stamp.hostTime);
}

PyDoc_STRVAR(Capture_getFrameNumber_doc,
             ORVEL_METHOD_DOC0("getFrameNumber",
                               "The current frame's number (int) counted since startCapture: the first "
                               "frame is 1, and every frame the device delivered counts, so a gap shows "
                               "frames this script never saw. " ORVEL_FRAME_ERRORS));
static PyObject* Capture_getFrameNumber(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameNumber")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  IVideoCapture::FrameStamp stamp{};
  if (!EngineCall([&] { stamp = self->capture->GetCurrentFrameStamp(); })) return NULL;
  return OrvelInt_FromInt64(stamp.number);
}

PyMethodDef Capture_frameMethods[] = {
    CAPTURE_KEYWORD_METHOD(startCapture),
    CAPTURE_METHOD(stopCapture),
    CAPTURE_METHOD(isCapturing),
    CAPTURE_KEYWORD_METHOD(nextFrame),
    CAPTURE_METHOD(getFrameAsString),
    CAPTURE_METHOD(getFrameAsBuffer),
    CAPTURE_METHOD(getFrameTime),
    CAPTURE_METHOD(getFrameNumber),
    CAPTURE_METHOD(getFrameHostTime),
    {NULL, NULL, 0, NULL},
};
