// The format getters and the capture and frame methods of Capture.
#include "module/compat.h"

#include <utility>

#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/frame_buffer.h"

/* Format getters: one copy of the cached format each; they cannot fail. */

PyObject* Capture_getWidth(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getWidth")) return NULL;
  return OrvelInt_FromLong(self->capture->GetCurrentFormat().width);
}

PyObject* Capture_getHeight(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getHeight")) return NULL;
  return OrvelInt_FromLong(self->capture->GetCurrentFormat().height);
}

PyObject* Capture_getDimensions(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getDimensions")) return NULL;
  const VideoFormat format = self->capture->GetCurrentFormat();
  return Py_BuildValue("(ii)", format.width, format.height);
}

PyObject* Capture_getBitsPerPixel(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getBitsPerPixel")) return NULL;
  return OrvelInt_FromLong(self->capture->GetCurrentFormat().bitsPerPixel);
}

PyObject* Capture_getFourCC(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFourCC")) return NULL;
  return OrvelInt_FromLong(self->capture->GetCurrentFormat().fourCC);
}

PyObject* Capture_getFormat(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFormat")) return NULL;
  const VideoFormat format = self->capture->GetCurrentFormat();
  return Py_BuildValue("((ii)ii)", format.width, format.height, format.bitsPerPixel, format.fourCC);
}

/* Capture control */

// The engine's waits have no time limit but poll this while they block, so
// Ctrl-C reaches the script; the interpreter lock stays held throughout.
static bool Capture_interrupted(void* context) { return PyErr_CheckSignals() != 0; }

template <class Wait>
static PyObject* Capture_wait(CaptureObject* self, Wait wait) {
  self->capture->SetInterruptCheck(Capture_interrupted, NULL);
  if (!EngineCall(wait)) return NULL;
  if (PyErr_Occurred()) return NULL;  // a signal handler raised: the wait ended without a frame
  Py_RETURN_NONE;
}

PyObject* Capture_startCapture(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":startCapture")) return NULL;
  return Capture_wait(self, [self] { self->capture->StartCapture(); });
}

PyObject* Capture_stopCapture(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":stopCapture")) return NULL;
  if (!EngineCall([self] { self->capture->StopCapture(); })) return NULL;
  Py_RETURN_NONE;
}

PyObject* Capture_isCapturing(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":isCapturing")) return NULL;
  bool capturing = false;
  if (!EngineCall([&] { capturing = self->capture->IsCapturing(); })) return NULL;
  return OrvelInt_FromLong(capturing ? 1 : 0);
}

PyObject* Capture_nextFrame(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":nextFrame")) return NULL;
  return Capture_wait(self, [self] { self->capture->WaitForNextFrame(); });
}

/* Frames */

// Size first, then address; the engine keeps both on the same current frame
// until the next wait, which cannot come while this call holds the lock.
PyObject* Capture_getFrameAsString(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsString")) return NULL;
  int32_t size = 0;
  const unsigned char* address = NULL;
  if (!EngineCall([&] {
        size = self->capture->GetCurrentFrameSize();
        address = self->capture->GetCurrentFrame();
      }))
    return NULL;
  return OrvelBytes_FromStringAndSize(reinterpret_cast<const char*>(address), size);
}

// Zero copy: the view holds a reference to the frame's memory, so it shows the
// same bytes for as long as it lives, whatever happens to the capture. The size
// is asked first, as for getFrameAsString, so both fail with the same message;
// the view's extent is that of the memory itself.
PyObject* Capture_getFrameAsBuffer(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsBuffer")) return NULL;
  ComPtr<ISampleMemory> memory;
  if (!EngineCall([&] {
        self->capture->GetCurrentFrameSize();
        memory = self->capture->GetCurrentFrameMemory();
      }))
    return NULL;
  return FrameBuffer_View(std::move(memory));
}
