// The Capture type: construction, deallocation, attribute lookup, the method
// table and the buffer interface over the current frame.
#include "module/capture_object.h"

#include <utility>

#include "module/engine_call.h"
#include "module/frame_buffer.h"

PyObject* Capture_New() {
  CaptureObject* self = PyObject_New(CaptureObject, &CaptureType);
  if (self == NULL) return NULL;
  self->capture = NULL;
  if (!EngineCall([self] { self->capture = new DShowVideoCapture(); })) {
    Py_DECREF(self);  // finds no engine to delete
    return NULL;
  }
  return reinterpret_cast<PyObject*>(self);
}

static void Capture_dealloc(CaptureObject* self) {
  delete self->capture;
  PyObject_Del(self);
}

#define CAPTURE_METHOD(name) {#name, reinterpret_cast<PyCFunction>(Capture_##name), METH_VARARGS, NULL}

static PyMethodDef CaptureMethods[] = {
    CAPTURE_METHOD(getWidth),
    CAPTURE_METHOD(getHeight),
    CAPTURE_METHOD(getDimensions),
    CAPTURE_METHOD(getBitsPerPixel),
    CAPTURE_METHOD(getFourCC),
    CAPTURE_METHOD(getFormat),
    CAPTURE_METHOD(enumerateNativeFormats),
    CAPTURE_METHOD(setNativeFormat),
    CAPTURE_METHOD(setFormat),
    CAPTURE_METHOD(enumerateCrossbarInputs),
    CAPTURE_METHOD(enumerateCrossbarOutputs),
    CAPTURE_METHOD(routeCrossbar),
    CAPTURE_METHOD(startCapture),
    CAPTURE_METHOD(stopCapture),
    CAPTURE_METHOD(isCapturing),
    CAPTURE_METHOD(nextFrame),
    CAPTURE_METHOD(getFrameAsString),
    CAPTURE_METHOD(getFrameAsBuffer),
    {NULL, NULL, 0, NULL},
};

// The five format attributes come first, so no method can shadow them; every
// read makes a new object from the engine's cached format.
static PyObject* Capture_getattr(CaptureObject* self, OrvelAttrName name) {
  const VideoFormat format = self->capture->GetCurrentFormat();
  if (OrvelAttrNameIs(name, "width")) return OrvelInt_FromLong(format.width);
  if (OrvelAttrNameIs(name, "height")) return OrvelInt_FromLong(format.height);
  if (OrvelAttrNameIs(name, "dimensions")) return Py_BuildValue("(ii)", format.width, format.height);
  if (OrvelAttrNameIs(name, "bitsPerPixel")) return OrvelInt_FromLong(format.bitsPerPixel);
  if (OrvelAttrNameIs(name, "fourCC")) return OrvelInt_FromLong(format.fourCC);
  return OrvelFindMethod(CaptureMethods, reinterpret_cast<PyObject*>(self), name);
}

/* Buffer interface */

// The old slots (2 only) look the frame up on every access and use it at once,
// so they need no reference of their own: address first, then size.
[[maybe_unused]] static Py_ssize_t Capture_getreadbuffer(CaptureObject* self, Py_ssize_t segment, void** pointer) {
  Py_ssize_t size = -1;
  if (!EngineCall([&] {
        *pointer = const_cast<unsigned char*>(self->capture->GetCurrentFrame());
        size = self->capture->GetCurrentFrameSize();
      }))
    return -1;
  return size;
}

[[maybe_unused]] static Py_ssize_t Capture_getcharbuffer(CaptureObject* self, Py_ssize_t segment, char** pointer) {
  void* address = NULL;
  Py_ssize_t size = Capture_getreadbuffer(self, segment, &address);
  *pointer = static_cast<char*>(address);
  return size;
}

// Always one segment; a frame that cannot be had counts as empty, not as an error.
[[maybe_unused]] static Py_ssize_t Capture_getsegcount(CaptureObject* self, Py_ssize_t* length) {
  if (length != NULL) {
    try {
      *length = self->capture->GetCurrentFrameSize();
    } catch (...) {
      *length = 0;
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
  ComPtr<ISampleMemory> memory;
  if (!EngineCall([&] { memory = self->capture->GetCurrentFrameMemory(); })) return -1;
  PyObject* holder = FrameBuffer_New(std::move(memory));
  if (holder == NULL) return -1;
  int result = PyObject_GetBuffer(holder, view, flags);
  Py_DECREF(holder);  // the view holds its own
  return result;
}

static PyBufferProcs Capture_as_buffer = ORVEL_BUFFER_PROCS(
    reinterpret_cast<readbufferproc>(Capture_getreadbuffer), reinterpret_cast<segcountproc>(Capture_getsegcount),
    reinterpret_cast<charbufferproc>(Capture_getcharbuffer), reinterpret_cast<getbufferproc>(Capture_getbuffer),
    NULL);

// No tp_new and no tp_setattr: objects come only from Orvel.Capture, and their
// attributes are read-only.
PyTypeObject CaptureType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    "Capture",                                     /* tp_name */
    sizeof(CaptureObject),                         /* tp_basicsize */
    0,                                             /* tp_itemsize */
    reinterpret_cast<destructor>(Capture_dealloc), /* tp_dealloc */
    0,                                             /* tp_print (3: tp_vectorcall_offset) */
    ORVEL_TP_GETATTR(Capture_getattr),             /* tp_getattr */
    0,                                             /* tp_setattr */
    0,                                             /* tp_compare (3: tp_as_async) */
    0,                                             /* tp_repr */
    0,                                             /* tp_as_number */
    0,                                             /* tp_as_sequence */
    0,                                             /* tp_as_mapping */
    0,                                             /* tp_hash */
    0,                                             /* tp_call */
    0,                                             /* tp_str */
    ORVEL_TP_GETATTRO(Capture_getattr),            /* tp_getattro */
    0,                                             /* tp_setattro */
    &Capture_as_buffer,                            /* tp_as_buffer */
    Py_TPFLAGS_DEFAULT | ORVEL_TPFLAGS_NEWBUFFER,  /* tp_flags */
    0,                                             /* tp_doc */
    0,                                             /* tp_traverse */
    0,                                             /* tp_clear */
    0,                                             /* tp_richcompare */
    0,                                             /* tp_weaklistoffset */
    0,                                             /* tp_iter */
    0,                                             /* tp_iternext */
    ORVEL_TP_METHODS(CaptureMethods),             /* tp_methods */
};
