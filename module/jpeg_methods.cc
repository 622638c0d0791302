// Frames as JPEG files' bytes: a device's MJPG frames are JPEGs already and
// go out as they came; others are encoded with the interpreter lock released.
#include "module/jpeg_methods.h"

#include "capture/conversion/jpeg_encoding.h"
#include "module/capture_call.h"
#include "module/engine_call.h"

// Hands out a frame as the bytes of a JPEG file, choosing by format between passing bytes through
// and encoding them. Capture_getFrameAsJPEG checks the quality, takes the frame's memory and
// format under one CaptureCall, and calls Jpeg_FromFrame once that call has ended. Quality plays
// no part for a frame that is already JPEG.
PyObject* Jpeg_FromFrame(const FrameMemory& memory, const VideoFormat& format, int quality) {
  if (IsJpegFormat(format))
    return OrvelBytes_FromStringAndSize(reinterpret_cast<const char*>(memory.Data()), memory.Length());
  JpegBytes jpeg;
  if (!UnlockedEngineCall([&] {
        jpeg = EncodeJpeg(format, memory.Data(), static_cast<size_t>(memory.Length()), quality);
      }))
    return NULL;
  return OrvelBytes_FromStringAndSize(reinterpret_cast<const char*>(jpeg.data),
                                      static_cast<Py_ssize_t>(jpeg.size));
}

bool Jpeg_quality(PyObject* args, PyObject* kwargs, const char* format, int* quality) {
  static const char* keywords[] = {"quality", NULL};
  *quality = 90;
  // An omitted optional argument leaves its variable untouched, so the default has to be stored
  // before parsing.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), quality)) return false;
  // Both ends are allowed: 1 and 100 pass, 0 and 101 raise. The frame's format is not known yet,
  // so a bad quality is refused even where it would go unused.
  if (*quality < 1 || *quality > 100) {
    PyErr_SetString(PyExc_ValueError, "quality must be from 1 to 100");
    return false;
  }
  return true;
}

PyDoc_STRVAR(Capture_getFrameAsJPEG_doc,
             ORVEL_METHOD_DOC_KW("getFrameAsJPEG", "quality=90",
                                 "The current frame as the bytes of a JPEG file. " ORVEL_JPEG
                                 " " ORVEL_FRAME_ERRORS
                                 " Raises Orvel.error naming the FourCC for a format it cannot encode."));
// The frame's memory and format in one turn; the encoding holds the memory,
// not the turn.
static PyObject* Capture_getFrameAsJPEG(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  int quality = 90;
  if (!Jpeg_quality(args, kwargs, "|i:getFrameAsJPEG", &quality)) return NULL;
  FrameMemory memory;
  VideoFormat format;
  {
    // The block ends the turn before the encoding starts. Memory and format are read within it
    // together, as a reconfiguration between two turns could pair one format's bytes with
    // another's description.
    CaptureCall call(self);
    if (!call) return NULL;
    if (!EngineCall([&] {
          self->capture->GetCurrentFrameSize();
          memory = self->capture->GetCurrentFrameMemory();
          format = self->capture->GetCurrentFormat();
        }))
      return NULL;
  }
  return Jpeg_FromFrame(memory, format, quality);
}

PyMethodDef Capture_jpegMethods[] = {
    CAPTURE_KEYWORD_METHOD(getFrameAsJPEG),
    {NULL, NULL, 0, NULL},
};
