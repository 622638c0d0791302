// Orvel.waitAny(captures, timeout=None): one wait on several Capture objects.
#include "module/module_functions.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/frame_waits.h"
#include "module/main_thread.h"

// The objects' turns, taken in address order, so that two threads waiting
// on the same objects listed in other orders cannot each hold one the other
// needs. Only a turn taken while none is held is waited for: a later one that
// is busy is waited for with the held ones given back, so that a call which
// ends waits (stopCapture, close) on those is not kept behind it; then the
// turns are taken again from the first.
static bool WaitAny_takeTurns(std::vector<CaptureObject*>* objects, const CallGate::Clock::time_point* deadline,
                              std::vector<std::unique_ptr<CaptureCall>>* calls, bool* timedOut) {
  std::sort(objects->begin(), objects->end());
  objects->erase(std::unique(objects->begin(), objects->end()), objects->end());
  for (;;) {
    size_t busy = 0;
    for (size_t i = 0; i < objects->size(); ++i) {
      const CallGate::Clock::time_point now = CallGate::Clock::now();
      calls->emplace_back(new CaptureCall((*objects)[i], CallGate::Call::kOrdinary, false, i == 0 ? deadline : &now));
      if (i > 0 && calls->back()->timedOut()) {
        busy = i;
        break;
      }
      if (calls->back()->timedOut()) *timedOut = true;
      if (!*calls->back()) return false;
    }
    if (busy == 0) return true;
    calls->clear();
    CaptureCall alone((*objects)[busy], CallGate::Call::kOrdinary, false, deadline);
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
  // A tuple of our own: PySequence_Fast hands a list back as it is, and a
  // signal handler or another thread may empty it while we wait.
  PyObject* sequence = PySequence_Tuple(fast);
  Py_DECREF(fast);
  if (sequence == NULL) return NULL;
  const Py_ssize_t count = PyTuple_Size(sequence);
  std::vector<CaptureObject*> given;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GetItem(sequence, i);
    if (!PyObject_TypeCheck(item, CaptureType)) {
      PyErr_SetString(PyExc_TypeError, "waitAny takes a sequence of Capture objects");
      Py_DECREF(sequence);
      return NULL;
    }
    given.push_back(reinterpret_cast<CaptureObject*>(item));
  }
  std::vector<CaptureObject*> objects = given;
  if (objects.empty() || objects.size() > IVideoCapture::kMaxWaitAnyEngines) {
    PyErr_SetString(PyExc_ValueError, "waitAny waits for 1 to 64 Capture objects");
    Py_DECREF(sequence);
    return NULL;
  }

  // The sequence keeps the objects alive while their turns are held.
  std::vector<size_t> got;
  {
    std::vector<std::unique_ptr<CaptureCall>> calls;
    bool timedOut = false;
    if (!WaitAny_takeTurns(&objects, limited ? &deadline : NULL, &calls, &timedOut)) {
      Py_DECREF(sequence);
      return timedOut ? PyList_New(0) : NULL;
    }
    std::vector<IVideoCapture*> engines;
    for (CaptureObject* object : objects) engines.push_back(object->capture);
    PyThreadState* saved = NULL;
    const bool signals = OrvelSignalsReachThisThread();
    std::exception_ptr failure;
    // A timed wait queued behind this one may give up at its deadline.
    std::vector<bool> outerWaits;
    for (CaptureObject* object : objects) outerWaits.push_back(object->session->gate.SetHolderWaits(true));
    saved = PyEval_SaveThread();
    // Only what the engine throws is caught, as in a wait on one object.
    try {
      got = IVideoCapture::WaitForAnyFrame(engines, limited ? &deadline : NULL,
                                               signals ? OrvelSignalsInterrupt : NULL, &saved);
    } catch (const IVideoCapture::Exception&) {
      failure = std::current_exception();
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    PyEval_RestoreThread(saved);
    for (size_t i = 0; i < objects.size(); ++i) objects[i]->session->gate.SetHolderWaits(outerWaits[i]);
    if (failure && !EngineCall([&] { std::rethrow_exception(failure); })) {
      Py_DECREF(sequence);
      return NULL;
    }
  }
  if (PyErr_Occurred()) {  // a signal handler raised
    Py_DECREF(sequence);
    return NULL;
  }

  std::vector<CaptureObject*> ready;
  for (size_t index : got) ready.push_back(objects[index]);
  PyObject* result = PyList_New(0);
  for (size_t i = 0; result != NULL && i < given.size(); ++i) {
    if (std::find(ready.begin(), ready.end(), given[i]) == ready.end()) continue;
    // One frame each: a capture given twice is listed once, where it first stands.
    if (std::find(given.begin(), given.begin() + i, given[i]) != given.begin() + i) continue;
    if (PyList_Append(result, reinterpret_cast<PyObject*>(given[i])) < 0) Py_CLEAR(result);
  }
  Py_DECREF(sequence);
  return result;
}
