// Converted frames: the current frame as a picture in BGR, RGB or gray.
#pragma once

#include "module/capture_object.h"

PyObject* Capture_getFrameAsBGR(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameAsRGB(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameAsGray(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameAsArray(CaptureObject* self, PyObject* args, PyObject* kwargs);
