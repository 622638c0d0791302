// What the module's waits for frames share (frame_methods.cc).
#pragma once

#include "module/compat.h"

#include "capture/video_capture.h"
#include "module/capture_object.h"

// A wait's optional time limit: false with TypeError or ValueError set for a
// value that is not one. *given is false when none was passed; *limited false
// when the wait has no limit (none given, or one beyond ten years).
bool Capture_timeout(PyObject* value, bool* given, bool* limited, IVideoCapture::Clock::duration* timeout);

// startCapture() and nextFrame(), which the frame iterator calls for each frame.
PyObject* Capture_startCapture(CaptureObject* self, PyObject* args, PyObject* kwargs);
PyObject* Capture_nextFrame(CaptureObject* self, PyObject* args, PyObject* kwargs);
