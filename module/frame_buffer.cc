// FrameBuffer: owns one reference to a frame's sample memory and exports the
// bytes read-only. Not in the module's namespace; scripts meet it only as the
// base of the view that getFrameAsBuffer returns.
#include "module/frame_buffer.h"

#include <new>
#include <utility>

struct FrameBufferObject {
  PyObject_HEAD
  // Constructed in place by FrameBuffer_New and destroyed by the deallocation
  // (the interpreter's allocation runs no C++ constructor); never empty.
  FrameMemory memory;
};

static void FrameBuffer_dealloc(FrameBufferObject* self) {
  self->memory.~FrameMemory();
  PyObject_Del(self);
}

/* Buffer interface */

[[maybe_unused]] static Py_ssize_t FrameBuffer_getreadbuffer(FrameBufferObject* self, Py_ssize_t segment,
                                                             void** pointer) {
  *pointer = const_cast<unsigned char*>(self->memory.Data());
  return self->memory.Length();
}

[[maybe_unused]] static Py_ssize_t FrameBuffer_getcharbuffer(FrameBufferObject* self, Py_ssize_t segment,
                                                             char** pointer) {
  *pointer = reinterpret_cast<char*>(const_cast<unsigned char*>(self->memory.Data()));
  return self->memory.Length();
}

[[maybe_unused]] static Py_ssize_t FrameBuffer_getsegcount(FrameBufferObject* self, Py_ssize_t* length) {
  if (length != NULL) *length = self->memory.Length();
  return 1;
}

static int FrameBuffer_getbuffer(FrameBufferObject* self, Py_buffer* view, int flags) {
  return PyBuffer_FillInfo(view, reinterpret_cast<PyObject*>(self), const_cast<unsigned char*>(self->memory.Data()),
                           self->memory.Length(), 1, flags);
}

static PyBufferProcs FrameBuffer_as_buffer = ORVEL_BUFFER_PROCS(
    reinterpret_cast<readbufferproc>(FrameBuffer_getreadbuffer),
    reinterpret_cast<segcountproc>(FrameBuffer_getsegcount),
    reinterpret_cast<charbufferproc>(FrameBuffer_getcharbuffer),
    reinterpret_cast<getbufferproc>(FrameBuffer_getbuffer), NULL);

PyTypeObject FrameBufferType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    "Orvel.FrameBuffer",                               /* tp_name */
    sizeof(FrameBufferObject),                         /* tp_basicsize */
    0,                                                 /* tp_itemsize */
    reinterpret_cast<destructor>(FrameBuffer_dealloc), /* tp_dealloc */
    0,                                                 /* tp_print (3: tp_vectorcall_offset) */
    0,                                                 /* tp_getattr */
    0,                                                 /* tp_setattr */
    0,                                                 /* tp_compare (3: tp_as_async) */
    0,                                                 /* tp_repr */
    0,                                                 /* tp_as_number */
    0,                                                 /* tp_as_sequence */
    0,                                                 /* tp_as_mapping */
    0,                                                 /* tp_hash */
    0,                                                 /* tp_call */
    0,                                                 /* tp_str */
    0,                                                 /* tp_getattro */
    0,                                                 /* tp_setattro */
    &FrameBuffer_as_buffer,                            /* tp_as_buffer */
    Py_TPFLAGS_DEFAULT | ORVEL_TPFLAGS_NEWBUFFER,      /* tp_flags */
};

PyObject* FrameBuffer_New(FrameMemory memory) {
  if (!memory) {
    PyErr_SetString(PyExc_SystemError, "no frame memory to export");
    return NULL;
  }
  FrameBufferObject* holder = PyObject_New(FrameBufferObject, &FrameBufferType);
  if (holder == NULL) return NULL;
  new (&holder->memory) FrameMemory(std::move(memory));
  return reinterpret_cast<PyObject*>(holder);
}

PyObject* FrameBuffer_View(FrameMemory memory) {
  PyObject* holder = FrameBuffer_New(std::move(memory));
  if (holder == NULL) return NULL;
  PyObject* view = OrvelReadOnlyView(holder);
  Py_DECREF(holder);  // the view holds its own
  return view;
}
