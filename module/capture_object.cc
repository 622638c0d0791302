// The Capture type: construction, deallocation, closing, the method table the
// files' tables join into, and the buffer interface over the current frame.
#include "module/capture_object.h"

#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "module/async_waits.h"
#include "module/capture_call.h"
#include "module/conversion_methods.h"
#include "module/engine_call.h"
#include "module/fourcc.h"
#include "module/frame_buffer.h"
#include "module/frame_object.h"
#include "module/jpeg_methods.h"
#include "module/main_thread.h"

static const char kClosed[] = "the Capture object is closed";
static const char kInherited[] =
    "the Capture object belongs to the process that created it, not to this child of it: create a new one here";

namespace {

// 'name' with quotes and control characters escaped, as a str repr would.
std::string ReprQuoted(const std::string& text) {
  std::string out = "'";
  for (unsigned char c : text) {
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

}  // namespace

// Device discovery and connection may block on the platform: the engine is
// built with the interpreter lock released.
PyObject* Capture_New(const DeviceChoice& device) {
  CaptureObject* self = OrvelObject_New(CaptureObject, CaptureType);
  if (self == NULL) return NULL;
  self->capture = NULL;
  self->session = NULL;
  IVideoCapture* engine = NULL;
  if (!EngineCall([self] { self->session = new CaptureSession(); }) ||
      !UnlockedEngineCall([&engine, &device] { engine = IVideoCapture::Open(device).release(); })) {
    Py_DECREF(self);  // finds no engine to delete
    return NULL;
  }
  self->capture = engine;
  self->session->gate.SetEngine(engine);
  return reinterpret_cast<PyObject*>(self);
}

// In a child of fork() the engine's streaming thread and any thread that held
// its turn are gone, and their locks may be held forever: the child leaves the
// engine and the session alone (leaked, never called) and lets the parent
// keep using its own.
static void Capture_dealloc(CaptureObject* self) {
  CaptureSession* session = self->session;
  if (session != NULL && !session->Inherited()) {
    {
      CallGate::Turn turn(session->gate, CallGate::Call::kEndsWaits, ReleaseInterpreterLock());
      if (self->capture != NULL) Capture_deleteEngine(self);
      if (!session->retiredEngines.empty()) Capture_deleteRetiredEngines(self);
    }
    delete session;
  }
  OrvelObject_Del(reinterpret_cast<PyObject*>(self));
}

void Capture_deleteRetiredEngines(CaptureObject* self) {
  std::vector<IVideoCapture*> retired;
  retired.swap(self->session->retiredEngines);
  UnlockedEngineCall([&retired] {
    for (IVideoCapture* engine : retired) delete engine;
  });
}

void Capture_deleteEngine(CaptureObject* self) {
  IVideoCapture* engine = self->capture;
  self->session->gate.SetEngine(NULL);
  {
    std::lock_guard<std::mutex> readers(self->session->engineLock);
    self->capture = NULL;
    self->session->closePending = false;
  }
  UnlockedEngineCall([engine] { delete engine; });
}

CaptureCall::CaptureCall(CaptureObject* self, CallGate::Call call, bool closedIsFine,
                         const CallGate::Clock::time_point* deadline, bool aWait, bool marksWait)
    : self_(self), marksWait_(marksWait) {
  if (self->session->Inherited()) {
    PyErr_SetString(OrvelError(), kInherited);
    return;
  }
  PyThreadState* saved = NULL;
  CallGate::Patience patience;
  patience.deadline = deadline;
  patience.deadlineOnlyBehindWaits = aWait;
  if (OrvelSignalsReachThisThread()) {
    patience.interrupted = OrvelSignalsInterrupt;
    patience.context = &saved;
  }
  const CallGate::Entry entry = self->session->gate.Enter(
      call, patience,
      [&saved](auto enter) {
        saved = PyEval_SaveThread();
        enter();
        PyEval_RestoreThread(saved);
      },
      marksWait ? &waitsBefore_ : nullptr);
  if (entry == CallGate::Entry::kTimedOut) timedOut_ = true;
  if (entry != CallGate::Entry::kEntered) return;  // a signal handler's error is set
  entered_ = true;
  if (!closedIsFine && closed()) {
    PyErr_SetString(OrvelError(), kClosed);
    return;
  }
  usable_ = true;
}

CaptureCall::~CaptureCall() {
  if (!entered_) return;
  CaptureSession* session = self_->session;
  if (session->closePending && session->gate.DepthOnThisThread() == 1) Capture_deleteEngine(self_);
  if (!session->retiredEngines.empty() && session->gate.DepthOnThisThread() == 1) Capture_deleteRetiredEngines(self_);
  session->gate.Leave(marksWait_ ? &waitsBefore_ : nullptr);
}

CaptureReader::CaptureReader(CaptureObject* self) {
  if (self->session->Inherited()) {
    PyErr_SetString(OrvelError(), kInherited);
    return;
  }
  hold_ = std::unique_lock<std::mutex>(self->session->engineLock);
  if (self->capture == NULL || self->session->closePending) {
    hold_.unlock();
    PyErr_SetString(OrvelError(), kClosed);
    return;
  }
  engine_ = self->capture;
}

void OldStyleExports::Keep(FrameMemory memory) {
  for (const FrameMemory& kept : frames_)
    if (kept == memory) return;
  frames_[next_] = std::move(memory);
  next_ = (next_ + 1) % kFrames;
}

/* Closing */

PyDoc_STRVAR(Capture_close_doc,
             ORVEL_METHOD_DOC0("close",
                               "Stop capturing and release the graph and the device now. Frames already "
                               "exported stay readable. Afterwards every method and attribute raises "
                               "Orvel.error; closing again does nothing. Returns None."));
// Releases the device now rather than at deallocation. Inside a wait on this
// thread (a signal handler) the engine is still on the stack: it is stopped at
// once, so the wait ends, and deleted when that call leaves.
static PyObject* Capture_close(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":close")) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits, true);
  if (!call) return NULL;
  if (call.closed()) Py_RETURN_NONE;
  if (self->session->gate.DepthOnThisThread() > 1) {
    {
      std::lock_guard<std::mutex> readers(self->session->engineLock);
      self->session->closePending = true;
    }
    IVideoCapture* engine = self->capture;
    UnlockedEngineCall([engine] { engine->StopCapture(); });
    OrvelAsyncWaitsPoke();
    Py_RETURN_NONE;
  }
  Capture_deleteEngine(self);
  OrvelAsyncWaitsPoke();
  Py_RETURN_NONE;
}

PyDoc_STRVAR(Capture_enter_doc,
             ORVEL_METHOD_DOC0("__enter__", "Returns the object itself: `with Orvel.Capture() as c:`."));
static PyObject* Capture_enter(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":__enter__")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  Py_INCREF(reinterpret_cast<PyObject*>(self));
  return reinterpret_cast<PyObject*>(self);
}

PyDoc_STRVAR(Capture_exit_doc, ORVEL_METHOD_DOC("__exit__", "exc_type, exc, traceback",
                                                "Closes the object (see close()); returns False."));
// Closes, whatever ended the block; an exception from it goes on.
static PyObject* Capture_exit(CaptureObject* self, PyObject* args) {
  PyObject* ignored = NULL;
  if (!PyArg_ParseTuple(args, "|OOO:__exit__", &ignored, &ignored, &ignored)) return NULL;
  PyObject* none = PyTuple_New(0);
  if (none == NULL) return NULL;
  PyObject* result = Capture_close(self, none);
  Py_DECREF(none);
  if (result == NULL) return NULL;
  Py_DECREF(result);
  return PyBool_FromLong(0);
}

static PyMethodDef Capture_closingMethods[] = {
    CAPTURE_METHOD(close),
    {"__enter__", reinterpret_cast<PyCFunction>(Capture_enter), METH_VARARGS, Capture_enter_doc},
    {"__exit__", reinterpret_cast<PyCFunction>(Capture_exit), METH_VARARGS, Capture_exit_doc},
    {NULL, NULL, 0, NULL},
};

#if !ORVEL_PY3
// 2 lists an object's methods, sorted, as __methods__.
static PyObject* Capture_methodNames(CaptureObject* self, void*) {
  PyObject* names = PyList_New(0);
  for (const PyMethodDef* method = CaptureType->tp_methods; names != NULL && method->ml_name != NULL; ++method) {
    PyObject* name = PyString_FromString(method->ml_name);
    if (name == NULL || PyList_Append(names, name) < 0) Py_CLEAR(names);
    Py_XDECREF(name);
  }
  if (names != NULL && PyList_Sort(names) < 0) Py_CLEAR(names);
  return names;
}
#endif

static PyGetSetDef Capture_methodsAttribute[] = {
#if !ORVEL_PY3
    {const_cast<char*>("__methods__"), reinterpret_cast<getter>(Capture_methodNames), NULL, NULL, NULL},
#endif
    {NULL, NULL, NULL, NULL, NULL},
};

static const char* Capture_entryName(const PyMethodDef& entry) { return entry.ml_name; }
static const char* Capture_entryName(const PyGetSetDef& entry) { return entry.name; }

// The tables one after another, in one that lives as long as the type; NULL
// with MemoryError set.
template <class Entry, size_t kTables>
static Entry* Capture_join(Entry* const (&tables)[kTables]) {
  size_t count = 0;
  for (const Entry* table : tables)
    for (const Entry* entry = table; Capture_entryName(*entry) != NULL; ++entry) ++count;
  Entry* joined = new (std::nothrow) Entry[count + 1]();
  if (joined == NULL) {
    PyErr_NoMemory();
    return NULL;
  }
  Entry* next = joined;
  for (const Entry* table : tables)
    for (const Entry* entry = table; Capture_entryName(*entry) != NULL; ++entry) *next++ = *entry;
  return joined;  // ending with the value-initialised entry
}

// In the order capture_object.h gives.
static PyMethodDef* const CaptureMethodTables[] = {
    Capture_formatMethods,  Capture_frameMethods,     Capture_conversionMethods,  Capture_closingMethods,
    Capture_controlMethods, Capture_frameRateMethods, Capture_frameObjectMethods, Capture_jpegMethods,
    Capture_queueMethods,   Capture_asyncMethods,     Capture_reopenMethods,
};
static PyGetSetDef* const CaptureAttributeTables[] = {Capture_formatAttributes, Capture_methodsAttribute};

// The device, the format and the capturing state, e.g.
// <Capture 'Virtual Capture Card' 640x480 24-bit RGB, capturing>; after a
// failed reconfiguration, the last connection's format and "not connected".
static PyObject* Capture_repr(CaptureObject* self) {
  if (self->session->Inherited()) return OrvelStr_FromString("<Capture inherited from the parent process>");
  std::string text;
  {
    std::lock_guard<std::mutex> reading(self->session->engineLock);
    IVideoCapture* engine = self->capture;
    if (engine != NULL && !self->session->closePending) {
      const VideoFormat format = engine->GetCurrentFormat();
      text = "<Capture " + ReprQuoted(engine->GetDeviceName()) + " " + std::to_string(format.width) + "x" +
             std::to_string(format.height) + " " + std::to_string(format.bitsPerPixel) + "-bit " +
             FourccName(format.fourCC) +
             (!engine->IsConnected()  ? ", not connected>"
              : engine->IsCapturing() ? ", capturing>"
                                      : ", not capturing>");
    }
  }
  if (text.empty()) return OrvelStr_FromString("<Capture closed>");
  return OrvelStr_FromUTF8(text.data(), static_cast<Py_ssize_t>(text.size()));
}

/* Buffer interface */

// The old slots (2 only) have no release call, yet their consumers keep the
// address: memoryview(buffer(c)) for as long as the view lives, a text-mode
// file.write(c) or os.write(fd, buffer(c)) while it writes with the
// interpreter lock released, so other threads may stop, reconfigure or move
// on meanwhile. So the object itself keeps each frame it exported this way
// alive and unchanged (the source never writes a referenced block) until
// deallocation, for the last few distinct frames. Address and size come from
// that one reference, so they belong to the same frame.
[[maybe_unused]] static Py_ssize_t Capture_getreadbuffer(CaptureObject* self, Py_ssize_t segment, void** pointer) {
  if (segment != 0) {
    PyErr_SetString(PyExc_SystemError, "accessing non-existent buffer segment");
    return -1;
  }
  CaptureCall call(self);
  if (!call) return -1;
  FrameMemory memory;
  if (!EngineCall([&] { memory = self->capture->GetCurrentFrameMemory(); })) return -1;
  *pointer = const_cast<unsigned char*>(memory.Data());
  const Py_ssize_t size = memory.Length();
  self->session->oldStyleExports.Keep(std::move(memory));
  return size;
}

[[maybe_unused]] static Py_ssize_t Capture_getcharbuffer(CaptureObject* self, Py_ssize_t segment, char** pointer) {
  void* address = NULL;
  Py_ssize_t size = Capture_getreadbuffer(self, segment, &address);
  *pointer = static_cast<char*>(address);
  return size;
}

// Always one segment; a frame that cannot be had, or an object closed or
// inherited, counts as empty, not as an error. What a signal handler raised
// while this waited for the turn (Ctrl-C) is the caller's: -1 with it set, as
// the interpreter's own buffers fail.
[[maybe_unused]] static Py_ssize_t Capture_getsegcount(CaptureObject* self, Py_ssize_t* length) {
  if (length != NULL) {
    *length = 0;
    CaptureCall call(self);
    if (!call) {
      if (!PyErr_ExceptionMatches(OrvelError())) return -1;
      PyErr_Clear();
      return 1;
    }
    try {
      const int64_t size = self->capture->GetCurrentFrameSize();
      *length = size <= PY_SSIZE_T_MAX ? static_cast<Py_ssize_t>(size) : 0;
    } catch (...) {
    }
  }
  return 1;
}

// The export's owner (view->obj) is a frame holder, not the Capture object: it
// keeps the frame's memory, so a view shows that frame for as long as it lives,
// after the next frame, a stop, a reconfiguration or the object's deallocation.
// (2.7's memoryview asks view->obj to export again on each access and keeps
// its first answer, which a holder always repeats.)
static int Capture_getbuffer(CaptureObject* self, Py_buffer* view, int flags) {
  view->obj = NULL;
  if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
    PyErr_SetString(PyExc_BufferError, "Capture frames are read-only");
    return -1;
  }
  FrameMemory memory;
  {
    CaptureCall call(self);
    if (!call) return -1;
    if (!EngineCall([&] { memory = self->capture->GetCurrentFrameMemory(); })) return -1;
  }
  PyObject* holder = FrameBuffer_New(std::move(memory));
  if (holder == NULL) return -1;
  int result = PyObject_GetBuffer(holder, view, flags);
  Py_DECREF(holder);  // the view holds its own
  return result;
}

PyDoc_STRVAR(Capture_doc,
             "A capture graph bound to one video input device: Capture(), not this type, makes them.\n\n"
             "Attributes (read-only, the connected format): width, height, dimensions, bitsPerPixel, "
             "fourCC. A negative height is a top-down image; fourCC 0 is uncompressed RGB.\n"
             "Buffer interface: memoryview(c) (and buffer(c) on Python 2) shows the current frame, "
             "read-only, without a copy; a view keeps its frame's bytes alive and unchanged.");
// No tp_new and no tp_setattr: objects come only from Orvel.Capture, and their
// attributes are read-only.
static PyType_Slot CaptureSlots[] = {
    ORVEL_SLOT(Py_tp_dealloc, Capture_dealloc),
    ORVEL_SLOT(Py_tp_repr, Capture_repr),
    {Py_tp_doc, const_cast<char*>(Capture_doc)},
    {Py_tp_methods, NULL},  // the files' tables, joined by Capture_ReadyType
    {Py_tp_getset, NULL},   // likewise
    ORVEL_SLOT(Py_bf_getbuffer, Capture_getbuffer),
    ORVEL_OLD_BUFFER_SLOTS(Capture_getreadbuffer, Capture_getsegcount, Capture_getcharbuffer)
    {0, NULL},
};

static PyType_Spec CaptureSpec = {"Orvel.Capture", sizeof(CaptureObject), 0, Py_TPFLAGS_DEFAULT, CaptureSlots};

PyTypeObject* CaptureType = NULL;

bool Capture_ReadyType() {
  if (CaptureType != NULL) return true;
  for (PyType_Slot* slot = CaptureSlots; slot->slot != 0; ++slot) {
    if (slot->pfunc != NULL) continue;
    if (slot->slot == Py_tp_methods) slot->pfunc = Capture_join(CaptureMethodTables);
    if (slot->slot == Py_tp_getset) slot->pfunc = Capture_join(CaptureAttributeTables);
    if (slot->pfunc == NULL) return false;
  }
  CaptureType = OrvelType_Make(&CaptureSpec);
  return CaptureType != NULL;
}
