// Converted frames: the current frame as a picture in BGR, RGB or gray.
#pragma once

#include "module/capture_object.h"

#include "capture/conversion/frame_conversion.h"

#define ORVEL_PICTURE                                                                           \
  "Packed rows, top row first, whatever the device's row order, padding or format (RGB24, "   \
  "RGB32, YUY2, UYVY, YVYU, NV12, NV21, I420, GREY/Y800; MJPG decoded; YUV read as BT.601 limited range). " \
  "Converted with the interpreter lock released. " ORVEL_FRAME_ERRORS                           \
  " Raises Orvel.error naming the FourCC for a format it cannot convert."
#define ORVEL_OUT_ARRAY                                                                         \
  "out: an array to fill instead of a new one, returned: writable, C-contiguous, numpy.uint8 " \
  "(one-byte unsigned items), of exactly that shape; TypeError for other items, ValueError for " \
  "another shape, a read-only or a non-contiguous array."

// "BGR", "RGB" or "GRAY"; false with ValueError set for any other name.
bool PixelOrder_FromName(const char* name, PixelOrder* order);

// A frame of `format` whose bytes `memory` holds, as a new picture (bytes on
// 3, str on 2), converted with the interpreter lock released. NULL with an
// error set.
PyObject* Picture_AsBytes(const FrameMemory& memory, const VideoFormat& format, PixelOrder order);

// The same as a numpy.uint8 array of shape (h, w, 3), or (h, w) for gray: a
// new one when `out` is NULL or None, else `out` itself, checked and filled.
// A new reference; NULL with an error set.
PyObject* Picture_AsArray(const FrameMemory& memory, const VideoFormat& format, PixelOrder order, PyObject* out);
