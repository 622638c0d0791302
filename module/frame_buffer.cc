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
  OrvelObject_Del(reinterpret_cast<PyObject*>(self));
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

static PyType_Slot FrameBufferSlots[] = {
    ORVEL_SLOT(Py_tp_dealloc, FrameBuffer_dealloc),
    ORVEL_SLOT(Py_bf_getbuffer, FrameBuffer_getbuffer),
    ORVEL_OLD_BUFFER_SLOTS(FrameBuffer_getreadbuffer, FrameBuffer_getsegcount, FrameBuffer_getcharbuffer)
    {0, NULL},
};

static PyType_Spec FrameBufferSpec = {"Orvel.FrameBuffer", sizeof(FrameBufferObject), 0, Py_TPFLAGS_DEFAULT,
                                      FrameBufferSlots};

PyTypeObject* FrameBufferType = NULL;

bool FrameBuffer_ReadyType() {
  if (FrameBufferType == NULL) FrameBufferType = OrvelType_Make(&FrameBufferSpec);
  return FrameBufferType != NULL;
}

PyObject* FrameBuffer_New(FrameMemory memory) {
  if (!memory) {
    PyErr_SetString(PyExc_SystemError, "no frame memory to export");
    return NULL;
  }
  FrameBufferObject* holder = OrvelObject_New(FrameBufferObject, FrameBufferType);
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
