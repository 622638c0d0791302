// Waits for frames that an asyncio event loop awaits: nextFrameAsync and
// framesAsync.
//
// One waiter thread serves the whole process. Every engine with a wait
// pending rings one bell on each frame; the waiter, woken by it (or every
// 100 ms, so that a stop or the device's trouble is seen too), asks each
// event loop with waits pending to look at them, through the loop's own
// call_soon_threadsafe. The look runs on the loop's thread: it takes a frame
// only for a wait whose future is still pending, so a cancelled wait has
// taken nothing, and nothing ever blocks the loop. A future is only ever
// settled on its loop's thread; the registry below is shared by every thread
// that runs a loop, and by the waiter, so it has a lock of its own (the
// interpreter lock, where there is one, is let go by any Python call).
#include "module/compat.h"

#include "module/async_waits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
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

#if ORVEL_PY3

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

// Held only to read or change the two lists and the waiter's start, never
// across a call into Python or a wait: no Python code runs under it (a
// reference is taken under it, and let go after it), so no thread that holds
// it can be stopped by the interpreter while others queue behind it. Its
// holder is always a thread in the interpreter, which fork() waits for: a
// child never inherits it held.
std::mutex registry;
std::vector<PendingWait> pending;
std::vector<PyObject*> loopsToLook;  // a look is on its way to each; owned
unsigned waiterGeneration = 0;

// Made once at import.
PyObject* lookFunction = NULL;
PyObject* timeoutFunction = NULL;
PyTypeObject* framesAsyncType = NULL;
// Never deleted: an engine may still point at it as it goes.
FrameBell* bell = NULL;

// What the waiter thread reads without the registry's lock.
std::atomic<size_t> pendingCount{0};
std::atomic<bool> stopping{false};
std::atomic<bool> waiterRunning{false};

constexpr std::chrono::milliseconds kWaiterSlice{100};

CaptureObject* AsCapture(PyObject* object) { return reinterpret_cast<CaptureObject*>(object); }

// References let go when it goes: declared before a lock, after the lock is
// released.
class LetGo {
 public:
  LetGo() = default;
  LetGo(const LetGo&) = delete;
  LetGo& operator=(const LetGo&) = delete;
  ~LetGo() {
    for (PyObject* object : objects_) Py_XDECREF(object);
  }
  void Add(PyObject* object) { objects_.push_back(object); }

 private:
  std::vector<PyObject*> objects_;
};

// Not closed, not inherited through fork: false with Orvel.error set.
bool CaptureUsable(CaptureObject* self) {
  CaptureReader reader(self);
  return static_cast<bool>(reader);
}

// Whether the object no longer captures (closed, stopped, or never
// started). The engine is read under the object's own lock, which close()
// takes to clear it: another thread may be closing it.
bool CaptureEnded(CaptureObject* self) {
  std::lock_guard<std::mutex> engine(self->session->engineLock);
  return self->capture == NULL || self->session->closePending || !self->capture->IsCapturing();
}

// Attaches the bell to the object's engine, or detaches it (null), with the
// registry's lock held: so a wait that begins on one loop's thread and one that
// ends on another's leave the bell attached exactly while a wait is pending.
void RingOnFrames(PyObject* capture, FrameBell* to) {
  CaptureObject* self = AsCapture(capture);
  if (self->session->Inherited()) return;
  std::lock_guard<std::mutex> engine(self->session->engineLock);
  if (self->capture) self->capture->SetFrameBell(to);
}

// Off the interpreter except while it asks the loops to look.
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
  {
    std::lock_guard<std::mutex> lock(registry);
    if (waiterRunning.load(std::memory_order_acquire) && waiterGeneration == OrvelForkGeneration()) return true;
    // In a child of fork() the parent's waiter is not running, whatever it says.
    waiterGeneration = OrvelForkGeneration();
    stopping.store(false, std::memory_order_release);
    waiterRunning.store(true, std::memory_order_release);
    try {
      std::thread(WaiterLoop).detach();
      return true;
    } catch (const std::system_error&) {
      waiterRunning.store(false, std::memory_order_release);
    }
  }
  PyErr_SetString(PyExc_RuntimeError, "could not start the thread that waits for frames");
  return false;
}

// With the registry's lock held.
bool SameCapturePending(PyObject* capture) {
  for (const PendingWait& wait : pending)
    if (wait.capture == capture) return true;
  return false;
}

std::vector<PendingWait>::iterator Find(PyObject* future) {
  return std::find_if(pending.begin(), pending.end(), [future](const PendingWait& w) { return w.future == future; });
}

// Drops the entry of `future` (if still there) and what it held.
void Forget(PyObject* future) {
  LetGo letGo;
  PyObject* timer = NULL;
  {
    std::lock_guard<std::mutex> lock(registry);
    auto found = Find(future);
    if (found == pending.end()) return;
    const PendingWait wait = *found;
    pending.erase(found);
    pendingCount.store(pending.size(), std::memory_order_release);
    if (!SameCapturePending(wait.capture)) RingOnFrames(wait.capture, NULL);
    letGo.Add(wait.capture);
    letGo.Add(wait.future);
    letGo.Add(wait.loop);
    timer = wait.timer;
  }
  if (timer) {
    PyObject* cancelled = PyObject_CallMethod(timer, "cancel", NULL);
    if (cancelled == NULL) PyErr_Clear();
    Py_XDECREF(cancelled);
    Py_DECREF(timer);
  }
}

// The wait of `future` while it is registered, its capture and future owned
// (and loop and timer left out), in `*wait`; false once it is not.
bool Registered(PyObject* future, PendingWait* wait) {
  std::lock_guard<std::mutex> lock(registry);
  auto found = Find(future);
  if (found == pending.end()) return false;
  Py_INCREF(found->capture);
  Py_INCREF(found->future);
  *wait = PendingWait{found->capture, found->future, NULL, NULL, found->kind};
  return true;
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
// On the loop's thread, the only one that settles its futures.
bool Settle(const PendingWait& wait, bool outOfTime, bool began = false) {
  if (FutureDone(wait.future)) return true;
  CaptureObject* self = AsCapture(wait.capture);
  const bool ended = CaptureEnded(self);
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

// Settles the wait of `future` if it is still registered, and forgets it
// once settled.
void SettleRegistered(PyObject* future, bool outOfTime) {
  PendingWait wait;
  if (!Registered(future, &wait)) return;
  if (Settle(wait, outOfTime) || outOfTime) Forget(future);
  Py_DECREF(wait.capture);
  Py_DECREF(wait.future);
}

// Takes `loop` off the list of loops asked to look: its look came, or never will.
void Unlist(PyObject* loop) {
  LetGo letGo;
  std::lock_guard<std::mutex> lock(registry);
  auto listed = std::find(loopsToLook.begin(), loopsToLook.end(), loop);
  if (listed == loopsToLook.end()) return;
  loopsToLook.erase(listed);
  letGo.Add(loop);
}

// The futures of `loop`'s pending waits, each with a reference of its own.
std::vector<PyObject*> FuturesOf(PyObject* loop) {
  std::vector<PyObject*> futures;
  std::lock_guard<std::mutex> lock(registry);
  for (const PendingWait& wait : pending)
    if (wait.loop == loop) {
      Py_INCREF(wait.future);
      futures.push_back(wait.future);
    }
  return futures;
}

// A look on `loop`'s thread at each of its waits. Python code the look runs
// may change the registry, so each wait is found again by its future.
PyObject* Look(PyObject*, PyObject* loop) {
  Unlist(loop);  // the caller's argument keeps it alive
  const std::vector<PyObject*> futures = FuturesOf(loop);  // owned
  for (PyObject* future : futures) {
    SettleRegistered(future, false);
    Py_DECREF(future);
  }
  Py_RETURN_NONE;
}

PyMethodDef lookDef = {"_lookAtAsyncWaits", Look, METH_O, NULL};

// The loop's timer: the wait's time ran out.
PyObject* TimeOut(PyObject*, PyObject* future) {
  SettleRegistered(future, true);
  Py_RETURN_NONE;
}

PyMethodDef timeoutDef = {"_asyncWaitTimedOut", TimeOut, METH_O, NULL};

// A closed loop runs nothing more: its waits can never be settled.
void ForgetLoop(PyObject* loop) {
  const std::vector<PyObject*> futures = FuturesOf(loop);  // owned
  for (PyObject* future : futures) {
    Forget(future);
    Py_DECREF(future);
  }
}

// Asks each loop with waits pending to look at them, once: a loop already
// asked is not asked again until its look has run. One closed before it ran
// the look never will, and its waits are forgotten.
void ScheduleLooks() {
  std::vector<PyObject*> asked;  // owned
  std::vector<PyObject*> loops;  // owned, beside the reference loopsToLook holds
  {
    std::lock_guard<std::mutex> lock(registry);
    for (PyObject* loop : loopsToLook) {
      Py_INCREF(loop);
      asked.push_back(loop);
    }
    for (const PendingWait& wait : pending)
      if (std::find(loops.begin(), loops.end(), wait.loop) == loops.end() &&
          std::find(loopsToLook.begin(), loopsToLook.end(), wait.loop) == loopsToLook.end()) {
        // Listed before the call: the look may run on the loop's thread
        // before call_soon_threadsafe returns here.
        Py_INCREF(wait.loop);
        Py_INCREF(wait.loop);
        loops.push_back(wait.loop);
        loopsToLook.push_back(wait.loop);
      }
  }
  for (PyObject* loop : asked) {
    PyObject* closed = PyObject_CallMethod(loop, "is_closed", NULL);
    const int isClosed = closed ? PyObject_IsTrue(closed) : -1;
    Py_XDECREF(closed);
    if (isClosed != 0) {
      PyErr_Clear();
      Unlist(loop);
      ForgetLoop(loop);
    }
    Py_DECREF(loop);
  }
  for (PyObject* loop : loops) {
    PyObject* handle = PyObject_CallMethod(loop, "call_soon_threadsafe", "OO", lookFunction, loop);
    if (handle == NULL) {
      PyErr_Clear();  // closed
      Unlist(loop);
      ForgetLoop(loop);
    }
    Py_XDECREF(handle);
    Py_DECREF(loop);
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

// A new future of the running loop that the next frame of `capture` settles.
PyObject* AwaitFrame(PyObject* capture, PyObject* timeoutValue, WaitKind kind) {
  bool given = false;
  bool limited = false;
  IVideoCapture::Clock::duration timeout{};
  if (!Capture_timeout(timeoutValue, &given, &limited, &timeout)) return NULL;
  if (kind == WaitKind::kFrame && given) kind = WaitKind::kTimedFrame;
  CaptureObject* self = AsCapture(capture);
  if (!CaptureUsable(self) || !StartWaiter()) return NULL;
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
  {
    std::lock_guard<std::mutex> lock(registry);
    pending.push_back(PendingWait{capture, future, loop, timer, kind});
    pendingCount.store(pending.size(), std::memory_order_release);
    RingOnFrames(capture, bell);
  }
  // A frame already there, or a wait that cannot be, settles at once.
  Py_INCREF(capture);
  if (Settle(PendingWait{capture, future, NULL, NULL, kind}, false, true)) Forget(future);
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
  std::atomic<bool> started;  // two threads may step one iterator
};

void FramesAsync_dealloc(PyObject* object) {
  FramesAsyncObject* self = reinterpret_cast<FramesAsyncObject*>(object);
  PyTypeObject* type = Py_TYPE(object);
  Py_XDECREF(self->capture);
  Py_XDECREF(self->timeout);
  self->started.~atomic();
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
  bool closed = false;
  {
    std::lock_guard<std::mutex> engine(capture->session->engineLock);
    closed = capture->capture == NULL || capture->session->closePending;
  }
  // Closed or stopped since the last step: the end, not a failure.
  if (closed || (self->started.load() && CaptureEnded(capture))) {
    PyErr_SetNone(PyExc_StopAsyncIteration);
    return NULL;
  }
  if (!self->started.exchange(true) && CaptureEnded(capture)) {
    bool got = false;
    {
      CaptureCall call(capture);
      if (!call) return NULL;
      IVideoCapture* engine = capture->capture;
      // Another thread may have started it meanwhile.
      if (!engine->IsCapturing() &&
          !UnlockedEngineCall([&] { got = engine->StartCapture(IVideoCapture::Clock::now()); }))
        return NULL;
    }
    // The start's first frame is the first step's.
    if (got) return SettledFuture(IterationResult(self->capture));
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

bool OrvelAsyncWaits_Ready() {
  if (bell != NULL) return true;
  if (!EngineCall([] { bell = new FrameBell(); })) return false;
  lookFunction = PyCFunction_NewEx(&lookDef, NULL, NULL);
  timeoutFunction = PyCFunction_NewEx(&timeoutDef, NULL, NULL);
  framesAsyncType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&framesAsyncSpec));
  if (lookFunction == NULL || timeoutFunction == NULL || framesAsyncType == NULL) return false;
  // The waiter goes before the interpreter finalizes.
  PyObject* atexit = PyImport_ImportModule("atexit");
  PyObject* stop = atexit ? PyCFunction_NewEx(&stopWaiterDef, NULL, NULL) : NULL;
  PyObject* registered = stop ? PyObject_CallMethod(atexit, "register", "O", stop) : NULL;
  Py_XDECREF(atexit);
  Py_XDECREF(stop);
  Py_XDECREF(registered);
  return registered != NULL;
}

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
  PyObject* object = PyType_GenericAlloc(framesAsyncType, 0);
  if (object == NULL) return NULL;
  FramesAsyncObject* iterator = reinterpret_cast<FramesAsyncObject*>(object);
  Py_INCREF(reinterpret_cast<PyObject*>(self));
  Py_INCREF(timeout);
  iterator->capture = reinterpret_cast<PyObject*>(self);
  iterator->timeout = timeout;
  new (&iterator->started) std::atomic<bool>(false);
  return object;
}

#else  // Python 2 has no asyncio

bool OrvelAsyncWaits_Ready() { return true; }

void OrvelAsyncWaitsPoke() {}

static PyObject* Orvel_noAsyncio(const char* name) {
  PyErr_Format(PyExc_NotImplementedError, "%s needs asyncio: Python 3.6 or newer", name);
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
