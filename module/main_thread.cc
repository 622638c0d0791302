#include "module/main_thread.h"

#include <atomic>

bool OrvelSignalsInterrupt(void* savedThreadState) {
  PyThreadState** saved = static_cast<PyThreadState**>(savedThreadState);
  PyEval_RestoreThread(*saved);
  const bool interrupted = PyErr_CheckSignals() != 0;
  *saved = PyEval_SaveThread();
  return interrupted;
}

#if ORVEL_PY3
#include <pythread.h>

// A process constant, set once at import.
static std::atomic<unsigned long> mainThread{0};

void OrvelRecordMainThread() {
  if (mainThread.load() != 0) return;
  // The importing thread, should threading not say.
  unsigned long ident = static_cast<unsigned long>(PyThread_get_thread_ident());
  PyObject* threading = PyImport_ImportModule("threading");
  PyObject* main = threading ? PyObject_CallMethod(threading, "main_thread", NULL) : NULL;
  PyObject* value = main ? PyObject_GetAttrString(main, "ident") : NULL;
  if (value != NULL && PyLong_Check(value)) ident = PyLong_AsUnsignedLong(value);
  Py_XDECREF(value);
  Py_XDECREF(main);
  Py_XDECREF(threading);
  PyErr_Clear();
  mainThread.store(ident);
}

// (3.6 gives the ident as a long, later versions unsigned.)
bool OrvelSignalsReachThisThread() {
  return static_cast<unsigned long>(PyThread_get_thread_ident()) == mainThread.load(std::memory_order_relaxed);
}
#else
// 2.7 neither ends threads at exit nor says which thread is the main one
// without a private name: every wait checks.
void OrvelRecordMainThread() {}
bool OrvelSignalsReachThisThread() { return true; }
#endif
