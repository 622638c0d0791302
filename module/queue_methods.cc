// The frame queue of Capture: how many frames wait for the script, and how
// many were dropped because none could wait.
#include "module/compat.h"

#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"

// Beyond this a queue is a mistake rather than a plan: 65536 frames of
// 640x480 YUY2 alone are 40 GB.
static const long kMaxQueueLength = 65536;

PyDoc_STRVAR(
    Capture_setQueueLength_doc,
    ORVEL_METHOD_DOC("setQueueLength", "length",
                     "Let up to length frames (an int, 0 to 65536) wait for the script, in the order they came: "
                     "each wait then takes the oldest, so a script slower than the device for a while still "
                     "sees every frame. A frame that finds the queue full is dropped and counted "
                     "(getDroppedFrames()); frame numbers show where. 0, the default, keeps only the newest "
                     "frame. Returns None; frames that waited are given back. Raises Orvel.error while "
                     "capturing, ValueError for a length out of range."));
static PyObject* Capture_setQueueLength(CaptureObject* self, PyObject* args) {
  long length = 0;
  if (!PyArg_ParseTuple(args, "l:setQueueLength", &length)) return NULL;
  // Both ends are allowed: 0 and 65536 pass, -1 and 65537 do not. The check also guarantees that
  // the cast to int32_t below loses nothing.
  if (length < 0 || length > kMaxQueueLength) {
    PyErr_SetString(PyExc_ValueError, "the queue length must be from 0 to 65536");
    return NULL;
  }
  // Made before self->capture is read, because Capture_reopen replaces that pointer and deletes
  // the old engine. The object lives until the function returns, so the engine call happens within
  // its lifetime. When it tests false, NULL passes its error on.
  CaptureCall call(self);
  if (!call) return NULL;
  IVideoCapture* engine = self->capture;
  // EngineCall turns an exception from the engine, such as its refusal while capturing, into a
  // Python error and returns false.
  if (!EngineCall([&] { engine->SetQueueLength(static_cast<int32_t>(length)); })) return NULL;
  Py_RETURN_NONE;
}

PyDoc_STRVAR(Capture_getQueueLength_doc,
             ORVEL_METHOD_DOC0("getQueueLength",
                               "How many frames may wait for the script (int; 0: only the newest)."));
static PyObject* Capture_getQueueLength(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getQueueLength")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  // Read from the engine itself; the object keeps no copy of the length that could differ from it.
  return OrvelInt_FromLong(self->capture->GetQueueLength());
}

PyDoc_STRVAR(
    Capture_getDroppedFrames_doc,
    ORVEL_METHOD_DOC0("getDroppedFrames",
                      "How many frames of the last startCapture's run (int) the device delivered but Orvel "
                      "could not keep: the queue was full, or there was no memory for them. Frames a "
                      "queue length of 0 replaced by newer ones are not counted (their numbers still show "
                      "the gap)."));
// Only reads the count, so asking again gives the same run's total and not the drops since the
// previous question.
static PyObject* Capture_getDroppedFrames(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getDroppedFrames")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  // Converted from long long because a C long has 32 bits on Windows, where a count above
  // 2147483647 would not fit.
  return PyLong_FromLongLong(self->capture->GetDroppedFrames());
}

// Not static, unlike the functions it lists, so that code in other files can refer to the table.
// The NULL entry marks its end.
PyMethodDef Capture_queueMethods[] = {
    CAPTURE_METHOD(setQueueLength),
    CAPTURE_METHOD(getQueueLength),
    CAPTURE_METHOD(getDroppedFrames),
    {NULL, NULL, 0, NULL},
};
