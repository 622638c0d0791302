// Frames as JPEG files' bytes.
#pragma once

#include "module/capture_object.h"

// A frame of `format` whose bytes `memory` holds, as JPEG bytes: an MJPG
// frame's own bytes unchanged, any other encoded at `quality` with the
// interpreter lock released. NULL with an error set.
PyObject* Jpeg_FromFrame(const FrameMemory& memory, const VideoFormat& format, int quality);

// The optional quality argument (1 to 100, default 90), parsed with `format`
// ("|i:name"); false with TypeError or ValueError set.
bool Jpeg_quality(PyObject* args, PyObject* kwargs, const char* format, int* quality);

#define ORVEL_JPEG                                                                                  \
  "quality: 1 to 100 (ValueError otherwise), for frames that are encoded. An MJPG frame's own "   \
  "bytes come unchanged, whatever the quality; any other format is encoded with libjpeg-turbo at " \
  "4:2:0 chroma (YUV from its own planes, read as BT.601 limited range), with the interpreter "   \
  "lock released. Returns bytes on Python 3, str on 2."
