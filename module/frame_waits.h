// What the module's waits for frames share (frame_methods.cc).
#pragma once

#include "module/compat.h"

#include "capture/dshow_video_capture.h"

// The interrupt check of a wait on the thread that runs signal handlers:
// `context` is the PyThreadState** saved when the wait released the
// interpreter lock, which it takes back to run them. True when one raised.
bool Capture_interrupted(void* context);

// A wait's optional time limit (None or absent: none, *limited false); false
// with TypeError or ValueError set for a value that is not one.
bool Capture_timeout(PyObject* value, bool* limited, DShowVideoCapture::Clock::duration* timeout);
