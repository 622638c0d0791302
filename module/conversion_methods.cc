// The current frame as a picture: packed rows, top row first, in BGR, RGB or
// gray. The conversion writes straight into the new object's memory, with the
// interpreter lock released; the frame's memory is held by reference
// meanwhile, so the object's turn is not (a wait or a close on another thread
// goes on).
#include "module/conversion_methods.h"

#include <cstdio>
#include <cstring>

#include "capture/conversion/frame_conversion.h"
#include "module/capture_call.h"
#include "module/engine_call.h"

namespace {

// The current frame's memory and the format it was delivered in, taken
// together in one turn. False with an error set.
bool ConversionMethods_takeFrame(CaptureObject* self, FrameMemory* memory, VideoFormat* format) {
  // Ends when this function returns, before any conversion starts. The caller then works from the
  // memory and format copied out here, not from the capture object.
  CaptureCall call(self);
  if (!call) return false;
  // The size is asked for first and its result dropped: if that call fails, neither output has
  // been assigned. The caller must not use them after false.
  return EngineCall([&] {
    self->capture->GetCurrentFrameSize();  // the frame methods' message when not capturing
    *memory = self->capture->GetCurrentFrameMemory();
    *format = self->capture->GetCurrentFormat();
  });
}

// Converts into `out` (ConvertedFrameSize bytes that nobody else sees yet)
// with the interpreter lock released. False with an error set.
bool ConversionMethods_convert(const FrameMemory& memory, const VideoFormat& format, PixelOrder order,
                               unsigned char* out) {
  // The lambda borrows its arguments by reference, which holds because it has finished when this
  // returns. The caller's `memory` must outlive the call, as must the object that `out` points
  // into.
  return UnlockedEngineCall(
      [&] { ConvertFrame(format, memory.Data(), static_cast<size_t>(memory.Length()), order, out); });
}

// The local `memory` keeps the frame's bytes alive until the picture is complete, even if
// capturing moves on to another frame.
PyObject* ConversionMethods_bytes(CaptureObject* self, PixelOrder order) {
  FrameMemory memory;
  VideoFormat format;
  if (!ConversionMethods_takeFrame(self, &memory, &format)) return NULL;
  return Picture_AsBytes(memory, format, order);
}

// numpy.empty(shape, numpy.uint8), imported only now: Orvel itself never
// needs numpy.
PyObject* ConversionMethods_newArray(int rows, int width, int channels) {
  PyObject* numpy = PyImport_ImportModule("numpy");
  if (numpy == NULL) {
    // Only a failed import is reworded. Another exception raised while numpy loads, such as
    // KeyboardInterrupt, goes to the script unchanged.
    if (!PyErr_ExceptionMatches(PyExc_ImportError)) return NULL;
    PyErr_Clear();
    PyErr_SetString(PyExc_ImportError, "getFrameAsArray needs numpy, which cannot be imported");
    return NULL;
  }
  PyObject* array = NULL;
  // Gray has no channel axis: 640 x 480 gives (480, 640), while BGR and RGB give (480, 640, 3).
  PyObject* shape = channels == 1 ? Py_BuildValue("(ii)", rows, width) : Py_BuildValue("(iii)", rows, width, channels);
  PyObject* dtype = PyObject_GetAttrString(numpy, "uint8");
  // numpy.empty leaves the items unset, so the array must not reach the script until a conversion
  // has filled it. If either argument could not be made, `array` stays NULL with that error set.
  if (shape != NULL && dtype != NULL) array = PyObject_CallMethod(numpy, const_cast<char*>("empty"),
                                                                  const_cast<char*>("(OO)"), shape, dtype);
  Py_XDECREF(dtype);
  Py_XDECREF(shape);
  Py_DECREF(numpy);
  return array;
}

// A caller's array to convert into: writable, C-contiguous, of one-byte
// unsigned items ("B", numpy.uint8) and exactly the picture's shape. Fills
// `view` (the caller releases it); false with TypeError or ValueError set.
bool ConversionMethods_outView(PyObject* out, int rows, int width, int channels, Py_buffer* view) {
  // Room for the longest text: three 32-bit ints of up to 11 characters, 6 of punctuation and the
  // closing zero make 40.
  char wanted[64];
  if (channels == 1)
    std::snprintf(wanted, sizeof wanted, "(%d, %d)", rows, width);
  else
    std::snprintf(wanted, sizeof wanted, "(%d, %d, %d)", rows, width, channels);
  // Asks for the format and strides but demands neither write access nor contiguity, so that an
  // array failing on those gets its own message below. When this fails there is no view to
  // release.
  if (PyObject_GetBuffer(out, view, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "out must be a numpy.uint8 array of shape %s, or another buffer of bytes that shape",
                 wanted);
    return false;
  }
  const char* fault = NULL;
  // In the buffer protocol a missing format means unsigned bytes.
  const char* itemFormat = view->format != NULL ? view->format : "B";
  // The size alone is not enough, since signed bytes ("b") and bools ("?") are one byte wide too.
  // A byte-order prefix makes no difference to one-byte items, so each of them is accepted.
  if (view->itemsize != 1 || (std::strcmp(itemFormat, "B") != 0 && std::strcmp(itemFormat, "=B") != 0 &&
                              std::strcmp(itemFormat, "<B") != 0 && std::strcmp(itemFormat, ">B") != 0 &&
                              std::strcmp(itemFormat, "@B") != 0)) {
    PyErr_Format(PyExc_TypeError, "out must hold unsigned bytes (numpy.uint8), not items of format '%s'", itemFormat);
    // Released after the message is built, because `itemFormat` may point to text that belongs to
    // the view.
    PyBuffer_Release(view);
    return false;
  }
  // The number of axes is compared first, which keeps the indexing within `shape`. A gray picture
  // needs exactly two axes, so (480, 640, 1) is refused.
  bool shaped = view->ndim == (channels == 1 ? 2 : 3) && view->shape != NULL && view->shape[0] == rows &&
                view->shape[1] == width && (channels == 1 || view->shape[2] == channels);
  // The first fault found is the one reported: shape, then write access, then contiguity.
  if (!shaped) {
    fault = "out must have the picture's shape";
  } else if (view->readonly) {
    fault = "out must be writable";
  } else if (!PyBuffer_IsContiguous(view, 'C')) {
    fault = "out must be C-contiguous";
  }
  if (fault != NULL) {
    PyErr_Format(PyExc_ValueError, "%s %s", fault, wanted);
    PyBuffer_Release(view);
    return false;
  }
  // The view stays held on success, which keeps the exporter from moving or resizing its memory (a
  // bytearray refuses to be resized) while the conversion writes there.
  return true;
}

}  // namespace

// Matches exactly, case included, so "bgr" is a ValueError. `order` is left unwritten on failure.
bool PixelOrder_FromName(const char* name, PixelOrder* order) {
  if (std::strcmp(name, "BGR") == 0) {
    *order = PixelOrder::kBgr;
  } else if (std::strcmp(name, "RGB") == 0) {
    *order = PixelOrder::kRgb;
  } else if (std::strcmp(name, "GRAY") == 0) {
    *order = PixelOrder::kGray;
  } else {
    PyErr_SetString(PyExc_ValueError, "order must be \"BGR\", \"RGB\" or \"GRAY\"");
    return false;
  }
  return true;
}

PyObject* Picture_AsBytes(const FrameMemory& memory, const VideoFormat& format, PixelOrder order) {
  size_t size = 0;
  if (!EngineCall([&] { size = ConvertedFrameSize(format, order); })) return NULL;
  // A NULL source gives a bytes object with unset contents. Bytes may be written only while no one
  // else holds the object, so it is filled here before it is returned.
  PyObject* result = OrvelBytes_FromStringAndSize(NULL, static_cast<Py_ssize_t>(size));
  if (result == NULL) return NULL;
  if (!ConversionMethods_convert(memory, format, order,
                                 reinterpret_cast<unsigned char*>(OrvelBytes_AsString(result)))) {
    // Drops the partly written object; the conversion's error stays set.
    Py_DECREF(result);
    return NULL;
  }
  return result;
}

PyObject* Picture_AsArray(const FrameMemory& memory, const VideoFormat& format, PixelOrder order, PyObject* out) {
  size_t size = 0;
  if (!EngineCall([&] { size = ConvertedFrameSize(format, order); })) return NULL;
  // The shape takes the height without its sign: -480 and 480 both give 480 rows.
  const int rows = format.height < 0 ? -format.height : format.height;
  const int channels = BytesPerPixel(order);
  PyObject* array = NULL;
  Py_buffer view;
  if (out != NULL && out != Py_None) {
    // A refused `out` has had its view released already, so there is nothing to undo.
    if (!ConversionMethods_outView(out, rows, format.width, channels, &view)) return NULL;
    // `out` is borrowed, and the result must be a reference of the caller's own. Both branches
    // thus leave one reference in `array` to return or drop.
    Py_INCREF(out);
    array = out;
  } else {
    array = ConversionMethods_newArray(rows, format.width, channels);
    if (array == NULL) return NULL;
    // Contiguity lets the conversion treat `view.buf` as one unbroken run of bytes.
    if (PyObject_GetBuffer(array, &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
      Py_DECREF(array);
      return NULL;
    }
  }
  bool converted = false;
  // The last check before raw memory is written: the converter is given a pointer without a
  // length, so the view must hold exactly the picture's size. For 640 x 480 in BGR that is 921600
  // bytes.
  if (static_cast<size_t>(view.len) != size) {
    PyErr_SetString(PyExc_SystemError, "the array's size is not the picture's");
  } else {
    converted = ConversionMethods_convert(memory, format, order, static_cast<unsigned char*>(view.buf));
  }
  // Released on success and failure alike, while `array` still holds its reference to the
  // exporter.
  PyBuffer_Release(&view);
  if (!converted) {
    // For a caller's array this drops only the reference added above; the array itself survives,
    // perhaps partly overwritten.
    Py_DECREF(array);
    return NULL;
  }
  // With `out` given, this is that same object, not a copy.
  return array;
}

PyDoc_STRVAR(Capture_getFrameAsBGR_doc,
             ORVEL_METHOD_DOC0("getFrameAsBGR",
                               "The current frame as a new picture of width x |height| x 3 bytes, blue, "
                               "green, red (bytes on Python 3, str on 2). " ORVEL_PICTURE));
static PyObject* Capture_getFrameAsBGR(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsBGR")) return NULL;
  return ConversionMethods_bytes(self, PixelOrder::kBgr);
}

PyDoc_STRVAR(Capture_getFrameAsRGB_doc,
             ORVEL_METHOD_DOC0("getFrameAsRGB",
                               "The current frame as a new picture of width x |height| x 3 bytes, red, "
                               "green, blue (bytes on Python 3, str on 2). " ORVEL_PICTURE));
static PyObject* Capture_getFrameAsRGB(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsRGB")) return NULL;
  return ConversionMethods_bytes(self, PixelOrder::kRgb);
}

PyDoc_STRVAR(Capture_getFrameAsGray_doc,
             ORVEL_METHOD_DOC0("getFrameAsGray",
                               "The current frame as a new picture of width x |height| bytes of full-range "
                               "luma (bytes on Python 3, str on 2). " ORVEL_PICTURE));
static PyObject* Capture_getFrameAsGray(CaptureObject* self, PyObject* args) {
  // One byte per pixel: 640 x 480 gives 307200 bytes.
  if (!PyArg_ParseTuple(args, ":getFrameAsGray")) return NULL;
  return ConversionMethods_bytes(self, PixelOrder::kGray);
}

PyDoc_STRVAR(Capture_getFrameAsArray_doc,
             ORVEL_METHOD_DOC_KW("getFrameAsArray", "order='BGR', out=None",
                                 "The current frame as a new, writable, C-contiguous numpy.uint8 array of "
                                 "shape (h, w, 3) for order 'BGR' or 'RGB', (h, w) for 'GRAY'. numpy is "
                                 "imported only by this call, when it makes a new array: ImportError "
                                 "without it; ValueError for another order. " ORVEL_OUT_ARRAY " "
                                 ORVEL_PICTURE));
static PyObject* Capture_getFrameAsArray(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"order", "out", NULL};
  // Stays in place when `order` is omitted. Passing None is a TypeError instead, as the `s` format
  // takes only text.
  const char* name = "BGR";
  PyObject* out = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|sO:getFrameAsArray", const_cast<char**>(keywords), &name, &out))
    return NULL;
  PixelOrder order;
  // Checked before the frame is taken, so a wrong order is reported even when nothing is being
  // captured.
  if (!PixelOrder_FromName(name, &order)) return NULL;
  FrameMemory memory;
  VideoFormat format;
  if (!ConversionMethods_takeFrame(self, &memory, &format)) return NULL;
  // `out` is checked only here, because the shape it must have comes from the format of the frame
  // just taken.
  return Picture_AsArray(memory, format, order, out);
}

PyMethodDef Capture_conversionMethods[] = {
    CAPTURE_METHOD(getFrameAsBGR),
    CAPTURE_METHOD(getFrameAsRGB),
    CAPTURE_METHOD(getFrameAsGray),
    CAPTURE_KEYWORD_METHOD(getFrameAsArray),
    {NULL, NULL, 0, NULL},
};
