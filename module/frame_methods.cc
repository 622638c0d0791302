// The format getters and the capture and frame methods of Capture.
#include "module/compat.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/frame_buffer.h"
#include "module/frame_waits.h"
#include "module/main_thread.h"

/* Format getters: one copy of the cached format each; they cannot fail. */

PyObject* Capture_getWidth(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getWidth")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  return OrvelInt_FromLong(self->capture->GetCurrentFormat().width);
}

PyObject* Capture_getHeight(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getHeight")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  return OrvelInt_FromLong(self->capture->GetCurrentFormat().height);
}

PyObject* Capture_getDimensions(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getDimensions")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  const VideoFormat format = self->capture->GetCurrentFormat();
  return Py_BuildValue("(ii)", format.width, format.height);
}

PyObject* Capture_getBitsPerPixel(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getBitsPerPixel")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  return OrvelInt_FromLong(self->capture->GetCurrentFormat().bitsPerPixel);
}

PyObject* Capture_getFourCC(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFourCC")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  return OrvelInt_FromLong(self->capture->GetCurrentFormat().fourCC);
}

PyObject* Capture_getFormat(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFormat")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  const VideoFormat format = self->capture->GetCurrentFormat();
  return Py_BuildValue("((ii)ii)", format.width, format.height, format.bitsPerPixel, format.fourCC);
}

/* Capture control */

// The engine's waits block with the interpreter lock released, so every other
// thread runs; on the thread that runs signal handlers they take it back every
// 100 ms to run them, so Ctrl-C reaches a waiting script.
bool Capture_interrupted(void* context) {
  PyThreadState** saved = static_cast<PyThreadState**>(context);
  PyEval_RestoreThread(*saved);
  const bool interrupted = PyErr_CheckSignals() != 0;
  *saved = PyEval_SaveThread();
  return interrupted;
}

// The optional time limit of the waits: false with an error set for a value
// that is not one; *limited false when none was given.
bool Capture_timeout(PyObject* value, bool* limited, DShowVideoCapture::Clock::duration* timeout) {
  *limited = value != NULL && value != Py_None;
  if (!*limited) return true;
  if (!PyNumber_Check(value) || OrvelBytesOrText_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "timeout must be a number of seconds");
    return false;
  }
  const double seconds = PyFloat_AsDouble(value);
  if (seconds == -1.0 && PyErr_Occurred()) return false;
  if (std::isnan(seconds) || seconds < 0) {
    PyErr_SetString(PyExc_ValueError, "timeout must be a non-negative number of seconds");
    return false;
  }
  // Ten years is as good as forever, and keeps the deadline representable.
  const double capped = seconds < 3.0e8 ? seconds : 3.0e8;
  *timeout = std::chrono::duration_cast<DShowVideoCapture::Clock::duration>(std::chrono::duration<double>(capped));
  return true;
}

// Waits in the engine with the interpreter lock released. Without a limit the
// result is None; with one, True for a frame and False when the time ran out.
template <class Wait>
static PyObject* Capture_wait(CaptureObject* self, PyObject* args, PyObject* kwargs, const char* format,
                              Wait wait) {
  static const char* keywords[] = {"timeout", NULL};
  PyObject* value = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &value)) return NULL;
  bool limited = false;
  DShowVideoCapture::Clock::duration timeout{};
  if (!Capture_timeout(value, &limited, &timeout)) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  DShowVideoCapture* engine = self->capture;
  const DShowVideoCapture::Clock::time_point deadline = DShowVideoCapture::Clock::now() + timeout;
  PyThreadState* saved = NULL;
  // A signal handler may wait on this object inside a wait on it: the outer
  // wait gets its own check back.
  const auto outerCheck = engine->GetInterruptCheck();
  if (OrvelSignalsReachThisThread())
    engine->SetInterruptCheck(Capture_interrupted, &saved);
  else
    engine->SetInterruptCheck(NULL, NULL);
  bool gotFrame = false;
  std::exception_ptr failure;
  saved = PyEval_SaveThread();
  // Only what the engine throws is caught: should a finalizing interpreter
  // end this thread by unwinding it, that must go on (the turn is left on the
  // way out).
  try {
    gotFrame = wait(engine, limited ? &deadline : NULL);
  } catch (const IVideoCapture::Exception&) {
    failure = std::current_exception();
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  PyEval_RestoreThread(saved);
  // The check must not outlive this frame's `saved`. (A close() from a signal
  // handler deletes the engine only when the outermost call leaves.)
  engine->SetInterruptCheck(outerCheck.first, outerCheck.second);
  if (failure && !EngineCall([&] { std::rethrow_exception(failure); })) return NULL;
  if (PyErr_Occurred()) return NULL;  // a signal handler raised: the wait ended without a frame
  if (!limited) Py_RETURN_NONE;
  return PyBool_FromLong(gotFrame);
}

PyObject* Capture_startCapture(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  return Capture_wait(self, args, kwargs, "|O:startCapture",
                      [](DShowVideoCapture* engine, const DShowVideoCapture::Clock::time_point* deadline) {
                        if (deadline) return engine->StartCapture(*deadline);
                        engine->StartCapture();
                        return true;
                      });
}

PyObject* Capture_stopCapture(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":stopCapture")) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  if (!EngineCall([self] { self->capture->StopCapture(); })) return NULL;
  Py_RETURN_NONE;
}

PyObject* Capture_isCapturing(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":isCapturing")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  bool capturing = false;
  if (!EngineCall([&] { capturing = self->capture->IsCapturing(); })) return NULL;
  return OrvelInt_FromLong(capturing ? 1 : 0);
}

PyObject* Capture_nextFrame(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  return Capture_wait(self, args, kwargs, "|O:nextFrame",
                      [](DShowVideoCapture* engine, const DShowVideoCapture::Clock::time_point* deadline) {
                        if (deadline) return engine->WaitForNextFrame(*deadline);
                        engine->WaitForNextFrame();
                        return true;
                      });
}

/* Frames */

// Size first, then address; the engine keeps both on the same current frame
// until the next wait, which cannot come while this call holds the turn.
PyObject* Capture_getFrameAsString(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsString")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  int32_t size = 0;
  const unsigned char* address = NULL;
  if (!EngineCall([&] {
        size = self->capture->GetCurrentFrameSize();
        address = self->capture->GetCurrentFrame();
      }))
    return NULL;
  return OrvelBytes_FromStringAndSize(reinterpret_cast<const char*>(address), size);
}

// Zero copy: the view holds a reference to the frame's memory, so it shows the
// same bytes for as long as it lives, whatever happens to the capture. The size
// is asked first, as for getFrameAsString, so both fail with the same message;
// the view's extent is that of the memory itself.
PyObject* Capture_getFrameAsBuffer(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsBuffer")) return NULL;
  ComPtr<ISampleMemory> memory;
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

// Time and number come with the bytes, from the same current frame.
PyObject* Capture_getFrameTime(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameTime")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  DShowVideoCapture::FrameStamp stamp{};
  if (!EngineCall([&] { stamp = self->capture->GetCurrentFrameStamp(); })) return NULL;
  return PyFloat_FromDouble(stamp.sampleTime);
}

PyObject* Capture_getFrameHostTime(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameHostTime")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  DShowVideoCapture::FrameStamp stamp{};
  if (!EngineCall([&] { stamp = self->capture->GetCurrentFrameStamp(); })) return NULL;
  return PyFloat_FromDouble(stamp.hostTime);
}

PyObject* Capture_getFrameNumber(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameNumber")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  DShowVideoCapture::FrameStamp stamp{};
  if (!EngineCall([&] { stamp = self->capture->GetCurrentFrameStamp(); })) return NULL;
  return OrvelInt_FromLong(static_cast<long>(stamp.number));
}
