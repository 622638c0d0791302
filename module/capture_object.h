// The Capture type: one object per engine, which it owns alone.
#pragma once

#include "module/compat.h"

#include "capture/dshow_video_capture.h"

struct CaptureObject {
  PyObject_HEAD
  DShowVideoCapture* capture;  // set before the object is handed out; never null then
};

extern PyTypeObject CaptureType;

// A new Capture object with a newly constructed engine, or NULL with an error
// set (the engine's message as Orvel.error).
PyObject* Capture_New(const DeviceChoice& device);

// The methods, in the order of the method table.
PyObject* Capture_getWidth(CaptureObject* self, PyObject* args);
PyObject* Capture_getHeight(CaptureObject* self, PyObject* args);
PyObject* Capture_getDimensions(CaptureObject* self, PyObject* args);
PyObject* Capture_getBitsPerPixel(CaptureObject* self, PyObject* args);
PyObject* Capture_getFourCC(CaptureObject* self, PyObject* args);
PyObject* Capture_getFormat(CaptureObject* self, PyObject* args);
PyObject* Capture_enumerateNativeFormats(CaptureObject* self, PyObject* args);
PyObject* Capture_setNativeFormat(CaptureObject* self, PyObject* args);
PyObject* Capture_setFormat(CaptureObject* self, PyObject* args);
PyObject* Capture_enumerateCrossbarInputs(CaptureObject* self, PyObject* args);
PyObject* Capture_enumerateCrossbarOutputs(CaptureObject* self, PyObject* args);
PyObject* Capture_routeCrossbar(CaptureObject* self, PyObject* args);
PyObject* Capture_startCapture(CaptureObject* self, PyObject* args);
PyObject* Capture_stopCapture(CaptureObject* self, PyObject* args);
PyObject* Capture_isCapturing(CaptureObject* self, PyObject* args);
PyObject* Capture_nextFrame(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameAsString(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameAsBuffer(CaptureObject* self, PyObject* args);
