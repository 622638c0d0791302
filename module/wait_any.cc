// Orvel.waitAny(captures, timeout=None): one wait on several Capture objects.
#include "module/module_functions.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/frame_waits.h"
#include "module/main_thread.h"

// The turns a call holds, in place: a wait allocates nothing. Each is marked
// as a wait for a frame from its taking, so that a timed wait queued behind
// may give up at its deadline.
class WaitAny_Turns {
 public:
  WaitAny_Turns() = default;
  WaitAny_Turns(const WaitAny_Turns&) = delete;
  WaitAny_Turns& operator=(const WaitAny_Turns&) = delete;
  ~WaitAny_Turns() { Clear(); }
  CaptureCall& Take(CaptureObject* object, const CallGate::Clock::time_point* deadline) {
    calls_[held_].emplace(object, CallGate::Call::kOrdinary, false, deadline, false, true);
    return *calls_[held_++];
  }
  void Clear() {
    for (size_t i = 0; i < held_; ++i) calls_[i].reset();
    held_ = 0;
  }

 private:
  std::optional<CaptureCall> calls_[IVideoCapture::kMaxWaitAnyEngines];
  size_t held_ = 0;
};

// An item of what PySequence_Fast gave (a list or a tuple), borrowed; no
// macro of its own is in the Limited API.
static PyObject* WaitAny_item(PyObject* fast, Py_ssize_t i) {
  return PyList_Check(fast) ? PyList_GetItem(fast, i) : PyTuple_GetItem(fast, i);
}

// The given objects, a reference each for the length of the call.
struct WaitAny_Given {
  WaitAny_Given(PyObject* fast, size_t count) : count(count) {
    for (size_t i = 0; i < count; ++i) {
      PyObject* item = WaitAny_item(fast, static_cast<Py_ssize_t>(i));
      Py_INCREF(item);
      objects[i] = reinterpret_cast<CaptureObject*>(item);
    }
  }
  ~WaitAny_Given() {
    for (size_t i = 0; i < count; ++i) Py_DECREF(reinterpret_cast<PyObject*>(objects[i]));
  }
  WaitAny_Given(const WaitAny_Given&) = delete;
  WaitAny_Given& operator=(const WaitAny_Given&) = delete;

  CaptureObject* objects[IVideoCapture::kMaxWaitAnyEngines];
  size_t count;
};

// The objects' turns, taken in address order, so that two threads waiting
// on the same objects listed in other orders cannot each hold one the other
// needs. Only a turn taken while none is held is waited for: a later one that
// is busy is waited for with the held ones given back, so that a call which
// ends waits (stopCapture, close) on those is not kept behind it; then the
// turns are taken again from the first. `objects` are sorted and distinct.
static bool WaitAny_takeTurns(CaptureObject* const* objects, size_t count,
                              const CallGate::Clock::time_point* deadline, WaitAny_Turns* calls, bool* timedOut) {
  for (;;) {
    size_t busy = 0;
    // A deadline already past: a busy turn after the first is not waited for.
    // One reading of the clock serves them all.
    const CallGate::Clock::time_point now = CallGate::Clock::now();
    for (size_t i = 0; i < count; ++i) {
      CaptureCall& call = calls->Take(objects[i], i == 0 ? deadline : &now);
      if (i > 0 && call.timedOut()) {
        busy = i;
        break;
      }
      if (call.timedOut()) *timedOut = true;
      if (!call) return false;
    }
    if (busy == 0) return true;
    calls->Clear();
    CaptureCall alone(objects[busy], CallGate::Call::kOrdinary, false, deadline);
    if (alone.timedOut()) *timedOut = true;
    if (!alone) return false;
  }
}

ORVEL_DOC_STRVAR_SHARED(
    Orvel_waitAny_doc,
    ORVEL_DOC("waitAny(captures, timeout=None)",
              "Wait until at least one of captures (a sequence of capturing Capture objects) has "
              "a frame newer than its current one; on each that has one, that frame becomes the "
              "current one, as nextFrame() does, and the others keep theirs.\n\n"
              "timeout: seconds (a number >= 0) or None for no limit. Returns the objects that got "
              "a frame, a list in the given order, each once; [] when the time ran out. Ctrl-C raises "
              "KeyboardInterrupt. Raises Orvel.error when one is not capturing, or its capture "
              "stopped or failed during the wait; MemoryError when a device ran out of memory for "
              "frames."));
PyObject* Orvel_waitAny(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"captures", "timeout", NULL};
  PyObject* captures = NULL;
  PyObject* value = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:waitAny", const_cast<char**>(keywords), &captures, &value))
    return NULL;
  bool timeoutGiven = false;
  bool limited = false;
  IVideoCapture::Clock::duration timeout{};
  if (!Capture_timeout(value, &timeoutGiven, &limited, &timeout)) return NULL;
  // The time limit counts from the call, the waits for the objects' turns included.
  const IVideoCapture::Clock::time_point deadline = IVideoCapture::Clock::now() + timeout;
  PyObject* fast = PySequence_Fast(captures, "waitAny takes a sequence of Capture objects");
  if (fast == NULL) return NULL;
#if defined(Py_GIL_DISABLED)
  // Another thread may change a list while its items are read: a copy.
  if (PyList_Check(fast)) {
    PyObject* copy = PySequence_Tuple(fast);
    Py_DECREF(fast);
    if (copy == NULL) return NULL;
    fast = copy;
  }
#endif
  const Py_ssize_t count = PySequence_Size(fast);
  // Every item is checked before the count, as the errors have always come.
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!PyObject_TypeCheck(WaitAny_item(fast, i), CaptureType)) {
      PyErr_SetString(PyExc_TypeError, "waitAny takes a sequence of Capture objects");
      Py_DECREF(fast);
      return NULL;
    }
  }
  if (count == 0 || count > static_cast<Py_ssize_t>(IVideoCapture::kMaxWaitAnyEngines)) {
    PyErr_SetString(PyExc_ValueError, "waitAny waits for 1 to 64 Capture objects");
    Py_DECREF(fast);
    return NULL;
  }
  // References of our own, in place: PySequence_Fast hands a list back as it
  // is, and a signal handler or another thread may empty it while we wait.
  WaitAny_Given given(fast, static_cast<size_t>(count));
  Py_DECREF(fast);
  const size_t givenCount = static_cast<size_t>(count);
  CaptureObject* objects[IVideoCapture::kMaxWaitAnyEngines];
  std::copy(given.objects, given.objects + givenCount, objects);
  std::sort(objects, objects + givenCount);
  const size_t objectCount = static_cast<size_t>(std::unique(objects, objects + givenCount) - objects);

  // `given` keeps the objects alive while their turns are held.
  CaptureObject* ready[IVideoCapture::kMaxWaitAnyEngines];
  size_t readyCount = 0;
  {
    WaitAny_Turns calls;
    bool timedOut = false;
    if (!WaitAny_takeTurns(objects, objectCount, limited ? &deadline : NULL, &calls, &timedOut)) {
      return timedOut ? PyList_New(0) : NULL;
    }
    IVideoCapture* engines[IVideoCapture::kMaxWaitAnyEngines];
    for (size_t i = 0; i < objectCount; ++i) engines[i] = objects[i]->capture;
    size_t got[IVideoCapture::kMaxWaitAnyEngines];
    size_t gotCount = 0;
    PyThreadState* saved = NULL;
    const bool signals = OrvelSignalsReachThisThread();
    const std::exception_ptr failure = Capture_waitReleased(&saved, [&] {
      gotCount = IVideoCapture::WaitForAnyFrame(engines, objectCount, limited ? &deadline : NULL,
                                                signals ? OrvelSignalsInterrupt : NULL, &saved, got);
    });
    if (failure && !EngineCall([&] { std::rethrow_exception(failure); })) return NULL;
    for (size_t k = 0; k < gotCount; ++k) ready[readyCount++] = objects[got[k]];
  }
  if (PyErr_Occurred()) return NULL;  // a signal handler raised

  PyObject* result = PyList_New(0);
  for (size_t i = 0; result != NULL && i < givenCount; ++i) {
    CaptureObject* object = given.objects[i];
    if (std::find(ready, ready + readyCount, object) == ready + readyCount) continue;
    // One frame each: a capture given twice is listed once, where it first stands.
    if (std::find(given.objects, given.objects + i, object) != given.objects + i) continue;
    if (PyList_Append(result, reinterpret_cast<PyObject*>(object)) < 0) Py_CLEAR(result);
  }
  return result;
}
