// Converted frames: the current frame as a picture in BGR, RGB or gray.
#pragma once

#include "module/capture_object.h"

PyObject* Capture_getFrameAsBGR(CaptureObject* self, PyObject* args);
extern const char Capture_getFrameAsBGR_doc[];
PyObject* Capture_getFrameAsRGB(CaptureObject* self, PyObject* args);
extern const char Capture_getFrameAsRGB_doc[];
PyObject* Capture_getFrameAsGray(CaptureObject* self, PyObject* args);
extern const char Capture_getFrameAsGray_doc[];
PyObject* Capture_getFrameAsArray(CaptureObject* self, PyObject* args, PyObject* kwargs);
extern const char Capture_getFrameAsArray_doc[];
