// Waits for frames that an asyncio event loop awaits: nextFrameAsync and
// framesAsync.
//
// One waiter thread serves the whole process. Every engine with a wait
// pending rings one bell on each frame; the waiter, woken by it (or every
// 100 ms, so that a stop or the device's trouble is seen too), asks each
// event loop with waits pending to look at them, through the loop's own
// call_soon_threadsafe. The look runs on the loop's thread: it takes a frame
// only for a wait whose future is still pending, so a cancelled wait has
// taken nothing, and nothing ever blocks the loop. The registry below is
// touched only with the interpreter lock held.
#include "module/compat.h"

#include "module/async_waits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/frame_bell.h"
#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/engine_errors.h"
#include "module/fork_guard.h"
#include "module/frame_waits.h"

// The registry relies on the interpreter lock; a free-threaded build has none.
#if ORVEL_PY3 && !defined(Py_GIL_DISABLED)

namespace {

enum class WaitKind {
  kFrame,       // nextFrameAsync(): None
  kTimedFrame,  // nextFrameAsync(timeout): True, or False when the time ran out
  kIteration,   // framesAsync(): the frame, or StopAsyncIteration at the end
};

// Each reference owned.
struct PendingWait {
  PyObject* capture;
  PyObject* future;
  PyObject* loop;
  PyObject* timer;  // the loop's handle of the timeout, or NULL
  WaitKind kind;
};

std::vector<PendingWait> pending;
std::vector<PyObject*> loopsToLook;  // a look is on its way to each; owned
PyObject* lookFunction = NULL;
PyObject* timeoutFunction = NULL;
// Never deleted: an engine may still point at it as it goes.
FrameBell* bell = NULL;

// What the waiter thread reads without the interpreter lock.
std::atomic<size_t> pendingCount{0};
std::atomic<bool> stopping{false};
std::atomic<bool> waiterRunning{false};
unsigned waiterGeneration = 0;

constexpr std::chrono::milliseconds kWaiterSlice{100};

CaptureObject* AsCapture(PyObject* object) { return reinterpret_cast<CaptureObject*>(object); }

// Not closed, not inherited through fork: false with Orvel.error set.
bool CaptureUsable(CaptureObject* self) {
  CaptureReader reader(self);
  return static_cast<bool>(reader);
}

// Off the interpreter lock except while it asks the loops to look.
void ScheduleLooks();
void WaiterLoop() {
  while (!stopping.load(std::memory_order_acquire)) {
    bell->Wait(kWaiterSlice);
    if (stopping.load(std::memory_order_acquire) || pendingCount.load(std::memory_order_acquire) == 0) continue;
    PyGILState_STATE state = PyGILState_Ensure();
    // The interpreter's exit may have begun while this thread waited for the lock.
    if (!stopping.load(std::memory_order_acquire)) ScheduleLooks();
    PyGILState_Release(state);
  }
  waiterRunning.store(false, std::memory_order_release);
}

// At the interpreter's exit, before it finalizes: the waiter must be gone
// before taking the interpreter lock could end its thread.
PyObject* StopWaiter(PyObject*, PyObject*) {
  stopping.store(true, std::memory_order_release);
  if (bell) bell->Ring();
  Py_BEGIN_ALLOW_THREADS
  for (int i = 0; i < 200 && waiterRunning.load(std::memory_order_acquire); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

PyMethodDef stopWaiterDef = {"_stopAsyncWaiter", StopWaiter, METH_NOARGS, NULL};

bool StartWaiter() {
  if (waiterRunning.load(std::memory_order_acquire) && waiterGeneration == OrvelForkGeneration()) return true;
  if (!bell) {
    if (!EngineCall([] { bell = new FrameBell(); })) return false;
    PyObject* atexit = PyImport_ImportModule("atexit");
    PyObject* stop = atexit ? PyCFunction_NewEx(&stopWaiterDef, NULL, NULL) : NULL;
    PyObject* registered = stop ? PyObject_CallMethod(atexit, "register", "O", stop) : NULL;
    Py_XDECREF(atexit);
    Py_XDECREF(stop);
    if (registered == NULL) return false;
    Py_DECREF(registered);
  }
  // In a child of fork() the parent's waiter is not running, whatever it says.
  waiterGeneration = OrvelForkGeneration();
  stopping.store(false, std::memory_order_release);
  waiterRunning.store(true, std::memory_order_release);
  try {
    std::thread(WaiterLoop).detach();
  } catch (const std::system_error&) {
    waiterRunning.store(false, std::memory_order_release);
    PyErr_SetString(PyExc_RuntimeError, "could not start the thread that waits for frames");
    return false;
  }
  return true;
}

bool SameCapturePending(PyObject* capture) {
  for (const PendingWait& wait : pending)
    if (wait.capture == capture) return true;
  return false;
}

// Drops the entry of `future` (if still there) and what it held.
void Forget(PyObject* future) {
  auto found = std::find_if(pending.begin(), pending.end(), [future](const PendingWait& w) { return w.future == future; });
  if (found == pending.end()) return;
  PendingWait wait = *found;
  pending.erase(found);
  pendingCount.store(pending.size(), std::memory_order_release);
  if (wait.timer) {
    PyObject* cancelled = PyObject_CallMethod(wait.timer, "cancel", NULL);
    if (cancelled == NULL) PyErr_Clear();
    Py_XDECREF(cancelled);
  }
  CaptureObject* self = AsCapture(wait.capture);
  // The engine lives while the interpreter lock is held and capture is set.
  if (self->capture && !SameCapturePending(wait.capture)) self->capture->SetFrameBell(NULL);
  Py_DECREF(wait.capture);
  Py_DECREF(wait.future);
  Py_DECREF(wait.loop);
  Py_XDECREF(wait.timer);
}

// Whether the future is no longer pending (cancelled, or already settled);
// true on an error too, which is then cleared: such a future takes nothing.
bool FutureDone(PyObject* future) {
  PyObject* done = PyObject_CallMethod(future, "done", NULL);
  if (done == NULL) {
    PyErr_Clear();
    return true;
  }
  const int isDone = PyObject_IsTrue(done);
  Py_DECREF(done);
  if (isDone < 0) PyErr_Clear();
  return isDone != 0;
}

void SetResult(PyObject* future, PyObject* result) {
  if (result == NULL) return;
  PyObject* done = PyObject_CallMethod(future, "set_result", "O", result);
  Py_DECREF(result);
  if (done == NULL) PyErr_Clear();  // settled meanwhile: nobody waits for it
  Py_XDECREF(done);
}

// The error now set goes to the future instead of to the caller.
void SetErrorOnFuture(PyObject* future) {
  PyObject* type = NULL;
  PyObject* value = NULL;
  PyObject* traceback = NULL;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value && traceback) PyException_SetTraceback(value, traceback);
  if (value) {
    PyObject* done = PyObject_CallMethod(future, "set_exception", "O", value);
    if (done == NULL) PyErr_Clear();
    Py_XDECREF(done);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
}

void EndIteration(PyObject* future) {
  PyErr_SetNone(PyExc_StopAsyncIteration);
  SetErrorOnFuture(future);
}

// What an iteration yields for the frame that just became current.
PyObject* IterationResult(PyObject* capture) {
  if (PyObject_HasAttrString(capture, "getFrame")) return PyObject_CallMethod(capture, "getFrame", NULL);
  Py_INCREF(capture);
  return capture;
}

const char kStoppedWhileWaiting[] = "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame";

// Settles `wait` when it can be: a frame is there, the wait failed or ended,
// or (`outOfTime`) its time ran out. False when it must wait on. A wait that
// began on an object not capturing fails as nextFrame would; one that the
// object's stop or close ended, as a blocking wait ended that way does.
bool Settle(const PendingWait& wait, bool outOfTime, bool began = false) {
  if (FutureDone(wait.future)) return true;
  CaptureObject* self = AsCapture(wait.capture);
  const bool ended = self->capture == NULL || !self->capture->IsCapturing();
  if (ended && wait.kind == WaitKind::kIteration) {
    EndIteration(wait.future);
    return true;
  }
  if (ended && !began) {
    PyErr_SetString(OrvelError(), kStoppedWhileWaiting);
    SetErrorOnFuture(wait.future);
    return true;
  }
  bool got = false;
  {
    const IVideoCapture::Clock::time_point now = IVideoCapture::Clock::now();
    // Another thread's call on the object: look again at the next frame, or
    // give up without a frame if the time is out.
    CaptureCall call(self, CallGate::Call::kOrdinary, false, &now);
    if (call.timedOut() && !outOfTime) return false;
    if (!call.timedOut()) {
      if (!call) {
        SetErrorOnFuture(wait.future);
        return true;
      }
      IVideoCapture* engine = self->capture;
      if (!EngineCall([&] {
            // The wait with no time left takes the frame; when none is there
            // it leaves the object as a timed-out wait does.
            if (engine->FrameWaiting() || outOfTime) got = engine->WaitForNextFrame(now);
          })) {
        SetErrorOnFuture(wait.future);
        return true;
      }
      if (!got && !outOfTime) return false;
    }
  }
  switch (wait.kind) {
    case WaitKind::kFrame:
      Py_INCREF(Py_None);
      SetResult(wait.future, Py_None);
      break;
    case WaitKind::kTimedFrame:
      SetResult(wait.future, PyBool_FromLong(got));
      break;
    case WaitKind::kIteration:
      if (!got) {
        EndIteration(wait.future);
        break;
      }
      PyObject* frame = IterationResult(wait.capture);
      if (frame == NULL)
        SetErrorOnFuture(wait.future);
      else
        SetResult(wait.future, frame);
      break;
  }
  return true;
}

// A look on `loop`'s thread at each of its waits. Python code the look runs
// may change the registry, so each wait is copied and found again by its
// future.
PyObject* Look(PyObject*, PyObject* loop) {
  auto scheduled = std::find(loopsToLook.begin(), loopsToLook.end(), loop);
  if (scheduled != loopsToLook.end()) {
    loopsToLook.erase(scheduled);
    Py_DECREF(loop);
  }
  std::vector<PyObject*> futures;
  for (const PendingWait& wait : pending)
    if (wait.loop == loop) {
      Py_INCREF(wait.future);
      futures.push_back(wait.future);
    }
  for (PyObject* future : futures) {
    auto found = std::find_if(pending.begin(), pending.end(), [future](const PendingWait& w) { return w.future == future; });
    if (found != pending.end()) {
      PendingWait wait = *found;
      Py_INCREF(wait.capture);
      if (Settle(wait, false)) Forget(future);
      Py_DECREF(wait.capture);
    }
    Py_DECREF(future);
  }
  Py_RETURN_NONE;
}

PyMethodDef lookDef = {"_lookAtAsyncWaits", Look, METH_O, NULL};

// The loop's timer: the wait's time ran out.
PyObject* TimeOut(PyObject*, PyObject* future) {
  auto found = std::find_if(pending.begin(), pending.end(), [future](const PendingWait& w) { return w.future == future; });
  if (found == pending.end()) Py_RETURN_NONE;
  PendingWait wait = *found;
  Py_INCREF(wait.capture);
  Py_INCREF(future);
  Settle(wait, true);
  Forget(future);
  Py_DECREF(future);
  Py_DECREF(wait.capture);
  Py_RETURN_NONE;
}

PyMethodDef timeoutDef = {"_asyncWaitTimedOut", TimeOut, METH_O, NULL};

// A closed loop runs nothing more: its waits can never be settled.
void ForgetLoop(PyObject* loop) {
  std::vector<PyObject*> futures;
  for (const PendingWait& wait : pending)
    if (wait.loop == loop) futures.push_back(wait.future);
  for (PyObject* future : futures) Forget(future);
}

void ScheduleLooks() {
  std::vector<PyObject*> loops;
  for (const PendingWait& wait : pending)
    if (std::find(loops.begin(), loops.end(), wait.loop) == loops.end() &&
        std::find(loopsToLook.begin(), loopsToLook.end(), wait.loop) == loopsToLook.end()) {
      Py_INCREF(wait.loop);
      loops.push_back(wait.loop);
    }
  for (PyObject* loop : loops) {
    // Listed first: the call lets go of the interpreter lock (it writes to the
    // loop's socket), and the look may run on the loop's thread before it
    // returns.
    loopsToLook.push_back(loop);  // the reference goes with it
    PyObject* handle = PyObject_CallMethod(loop, "call_soon_threadsafe", "OO", lookFunction, loop);
    if (handle == NULL) {
      PyErr_Clear();
      auto listed = std::find(loopsToLook.begin(), loopsToLook.end(), loop);
      if (listed != loopsToLook.end()) {
        loopsToLook.erase(listed);
        Py_DECREF(loop);
      }
      ForgetLoop(loop);
      continue;
    }
    Py_DECREF(handle);
  }
}

PyObject* RunningLoop() {
  PyObject* asyncio = PyImport_ImportModule("asyncio");
  if (asyncio == NULL) return NULL;
  PyObject* loop = PyObject_CallMethod(asyncio, "_get_running_loop", NULL);
  Py_DECREF(asyncio);
  if (loop == Py_None) {
    Py_DECREF(loop);
    PyErr_SetString(PyExc_RuntimeError, "wait for frames asynchronously inside a running asyncio event loop");
    return NULL;
  }
  return loop;
}

bool MakeFunctions() {
  if (lookFunction == NULL) lookFunction = PyCFunction_NewEx(&lookDef, NULL, NULL);
  if (timeoutFunction == NULL) timeoutFunction = PyCFunction_NewEx(&timeoutDef, NULL, NULL);
  return lookFunction != NULL && timeoutFunction != NULL;
}

// A new future of the running loop that the next frame of `capture` settles.
PyObject* AwaitFrame(PyObject* capture, PyObject* timeoutValue, WaitKind kind) {
  bool given = false;
  bool limited = false;
  IVideoCapture::Clock::duration timeout{};
  if (!Capture_timeout(timeoutValue, &given, &limited, &timeout)) return NULL;
  if (kind == WaitKind::kFrame && given) kind = WaitKind::kTimedFrame;
  CaptureObject* self = AsCapture(capture);
  if (!CaptureUsable(self) || !MakeFunctions() || !StartWaiter()) return NULL;
  PyObject* loop = RunningLoop();
  if (loop == NULL) return NULL;
  PyObject* future = PyObject_CallMethod(loop, "create_future", NULL);
  if (future == NULL) {
    Py_DECREF(loop);
    return NULL;
  }
  PyObject* timer = NULL;
  if (given) {
    const double seconds = limited ? std::chrono::duration<double>(timeout).count() : 3.0e8;
    timer = PyObject_CallMethod(loop, "call_later", "dOO", seconds, timeoutFunction, future);
    if (timer == NULL) {
      Py_DECREF(future);
      Py_DECREF(loop);
      return NULL;
    }
  }
  Py_INCREF(capture);
  Py_INCREF(future);
  pending.push_back(PendingWait{capture, future, loop, timer, kind});
  pendingCount.store(pending.size(), std::memory_order_release);
  self->capture->SetFrameBell(bell);
  // A frame already there, or a wait that cannot be, settles at once.
  PendingWait wait = pending.back();
  Py_INCREF(capture);
  if (Settle(wait, false, true)) Forget(future);
  Py_DECREF(capture);
  return future;
}

// A future of the running loop already settled with `result` (taken).
PyObject* SettledFuture(PyObject* result) {
  if (result == NULL) return NULL;
  PyObject* loop = RunningLoop();
  PyObject* future = loop ? PyObject_CallMethod(loop, "create_future", NULL) : NULL;
  Py_XDECREF(loop);
  if (future == NULL) {
    Py_DECREF(result);
    return NULL;
  }
  SetResult(future, result);
  return future;
}

/* The iterator of framesAsync */

struct FramesAsyncObject {
  PyObject_HEAD
  PyObject* capture;
  PyObject* timeout;
  bool started;
};

PyTypeObject* framesAsyncType = NULL;

void FramesAsync_dealloc(PyObject* object) {
  FramesAsyncObject* self = reinterpret_cast<FramesAsyncObject*>(object);
  PyTypeObject* type = Py_TYPE(object);
  Py_XDECREF(self->capture);
  Py_XDECREF(self->timeout);
  freefunc release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  release(object);
#if PY_VERSION_HEX >= 0x03080000
  Py_DECREF(type);
#endif
}

PyObject* FramesAsync_aiter(PyObject* self) {
  Py_INCREF(self);
  return self;
}

// The first step starts capturing if the object is not, without waiting for
// a frame there: the step's own wait does.
PyObject* FramesAsync_anext(PyObject* object) {
  FramesAsyncObject* self = reinterpret_cast<FramesAsyncObject*>(object);
  CaptureObject* capture = AsCapture(self->capture);
  // Closed or stopped since the last step: the end, not a failure.
  if (capture->capture == NULL || (self->started && !capture->capture->IsCapturing())) {
    PyErr_SetNone(PyExc_StopAsyncIteration);
    return NULL;
  }
  if (!self->started) {
    self->started = true;
    if (!capture->capture->IsCapturing()) {
      bool got = false;
      {
        CaptureCall call(capture);
        if (!call) return NULL;
        IVideoCapture* engine = capture->capture;
        if (!UnlockedEngineCall([&] { got = engine->StartCapture(IVideoCapture::Clock::now()); })) return NULL;
      }
      // The start's first frame is the first step's.
      if (got) return SettledFuture(IterationResult(self->capture));
    }
  }
  return AwaitFrame(self->capture, self->timeout, WaitKind::kIteration);
}

PyType_Slot framesAsyncSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(FramesAsync_dealloc)},
    {Py_am_aiter, reinterpret_cast<void*>(FramesAsync_aiter)},
    {Py_am_anext, reinterpret_cast<void*>(FramesAsync_anext)},
    {Py_tp_doc, const_cast<char*>("The frames of a Capture, for async for: see Capture.framesAsync.")},
    {0, NULL},
};

PyType_Spec framesAsyncSpec = {"Orvel.FramesAsync", static_cast<int>(sizeof(FramesAsyncObject)), 0,
                               Py_TPFLAGS_DEFAULT, framesAsyncSlots};

}  // namespace

void OrvelAsyncWaitsPoke() {
  if (bell) bell->Ring();
}

PyDoc_STRVAR(
    Capture_nextFrameAsync_doc,
    ORVEL_METHOD_DOC_KW(
        "nextFrameAsync", "timeout=None",
        "An awaitable (an asyncio future of the running loop) for a frame newer than the current one, "
        "which becomes the current one when it comes: await c.nextFrameAsync().\n\n"
        "Nothing blocks the event loop while it waits, and no thread is started per wait. Its result is "
        "None without a timeout; with one (seconds, a real number >= 0), True for a frame and False when "
        "the time ran out. Cancelling it ends the wait at once and takes no frame: the current frame "
        "stays, and the next wait gets the next frame. Raises Orvel.error as nextFrame does (when not "
        "capturing, or when the capture stopped or failed during the wait), RuntimeError outside a "
        "running event loop. Python 3 only."));
static PyObject* Capture_nextFrameAsync(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"timeout", NULL};
  PyObject* timeout = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:nextFrameAsync", const_cast<char**>(keywords), &timeout))
    return NULL;
  return AwaitFrame(reinterpret_cast<PyObject*>(self), timeout, WaitKind::kFrame);
}

PyDoc_STRVAR(
    Capture_framesAsync_doc,
    ORVEL_METHOD_DOC_KW(
        "framesAsync", "timeout=None",
        "An asynchronous iterator over the frames: async for frame in c.framesAsync(). It starts "
        "capturing if the object is not, then yields each new frame (waiting as nextFrameAsync does); "
        "it ends when the object is stopped or closed, or when timeout seconds pass without a new "
        "frame. Raises Orvel.error when the capture fails. Python 3 only."));
static PyObject* Capture_framesAsync(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"timeout", NULL};
  PyObject* timeout = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:framesAsync", const_cast<char**>(keywords), &timeout))
    return NULL;
  bool given = false;
  bool limited = false;
  IVideoCapture::Clock::duration checked{};
  if (!Capture_timeout(timeout, &given, &limited, &checked) || !CaptureUsable(self)) return NULL;
  if (framesAsyncType == NULL) {
    framesAsyncType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&framesAsyncSpec));
    if (framesAsyncType == NULL) return NULL;
  }
  PyObject* object = PyType_GenericAlloc(framesAsyncType, 0);
  if (object == NULL) return NULL;
  FramesAsyncObject* iterator = reinterpret_cast<FramesAsyncObject*>(object);
  Py_INCREF(reinterpret_cast<PyObject*>(self));
  Py_INCREF(timeout);
  iterator->capture = reinterpret_cast<PyObject*>(self);
  iterator->timeout = timeout;
  iterator->started = false;
  return object;
}

#else  // Python 2 has no asyncio; a free-threaded Python not yet these waits

void OrvelAsyncWaitsPoke() {}

static PyObject* Orvel_noAsyncio(const char* name) {
#if ORVEL_PY3
  PyErr_Format(PyExc_NotImplementedError, "%s needs an interpreter with its global lock (not free-threaded)", name);
#else
  PyErr_Format(PyExc_NotImplementedError, "%s needs asyncio: Python 3.6 or newer", name);
#endif
  return NULL;
}

PyDoc_STRVAR(Capture_nextFrameAsync_doc,
             ORVEL_METHOD_DOC_KW("nextFrameAsync", "timeout=None",
                                 "Python 3 only: on Python 2 raises NotImplementedError."));
static PyObject* Capture_nextFrameAsync(CaptureObject*, PyObject*, PyObject*) { return Orvel_noAsyncio("nextFrameAsync"); }

PyDoc_STRVAR(Capture_framesAsync_doc,
             ORVEL_METHOD_DOC_KW("framesAsync", "timeout=None",
                                 "Python 3 only: on Python 2 raises NotImplementedError."));
static PyObject* Capture_framesAsync(CaptureObject*, PyObject*, PyObject*) { return Orvel_noAsyncio("framesAsync"); }

#endif

PyMethodDef Capture_asyncMethods[] = {
    CAPTURE_KEYWORD_METHOD(nextFrameAsync),
    CAPTURE_KEYWORD_METHOD(framesAsync),
    {NULL, NULL, 0, NULL},
};
