// The current frame as a picture: packed rows, top row first, in BGR, RGB or
// gray. The conversion writes straight into the new object's memory, with the
// interpreter lock released; the frame's memory is held by reference
// meanwhile, so the object's turn is not (a wait or a close on another thread
// goes on).
#include "module/conversion_methods.h"

#include <cstring>

#include "capture/conversion/frame_conversion.h"
#include "module/capture_call.h"
#include "module/engine_call.h"

// The methods share one path: take the frame's memory and format together, ask for the converted
// size, allocate a Python object of that size, and convert into it. The three methods that return
// bytes differ only in the PixelOrder they pass to ConversionMethods_bytes; getFrameAsArray walks
// the same steps with a numpy array as its target. Allocation and cleanup need the interpreter
// lock, so only the conversion itself goes through UnlockedEngineCall. A failure at any step drops
// the new object and returns NULL with the error set.
#define ORVEL_PICTURE                                                                           \
  "Packed rows, top row first, whatever the device's row order, padding or format (RGB24, "   \
  "RGB32, YUY2, UYVY, YVYU, NV12, NV21, I420, GREY/Y800; MJPG decoded; YUV read as BT.601 limited range). " \
  "Converted with the interpreter lock released. " ORVEL_FRAME_ERRORS                           \
  " Raises Orvel.error naming the FourCC for a format it cannot convert."

namespace {

// The current frame's memory and the format it was delivered in, taken
// together in one turn. False with an error set.
bool ConversionMethods_takeFrame(CaptureObject* self, FrameMemory* memory, VideoFormat* format) {
  // Lives only until this function returns, so the turn is over before any allocation or
  // conversion starts.
  CaptureCall call(self);
  if (!call) return false;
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
  // The lambda works through references, so the caller's memory, format and output object must
  // outlive this call; both callers keep them in locals or hold a reference.
  return UnlockedEngineCall(
      [&] { ConvertFrame(format, memory.Data(), static_cast<size_t>(memory.Length()), order, out); });
}

PyObject* ConversionMethods_bytes(CaptureObject* self, PixelOrder order) {
  FrameMemory memory;
  VideoFormat format;
  if (!ConversionMethods_takeFrame(self, &memory, &format)) return NULL;
  size_t size = 0;
  // Asked before anything is allocated, so a failure here has nothing to clean up. A 640 x -480
  // frame needs 640 * 480 * 3 = 921600 bytes in BGR or RGB and 307200 in gray.
  if (!EngineCall([&] { size = ConvertedFrameSize(format, order); })) return NULL;
  // A NULL source gives an object with uninitialized contents. Writing into a bytes object is
  // allowed only while this is its sole reference, that is, until it is returned.
  PyObject* result = OrvelBytes_FromStringAndSize(NULL, static_cast<Py_ssize_t>(size));
  if (result == NULL) return NULL;
  if (!ConversionMethods_convert(memory, format, order,
                                 reinterpret_cast<unsigned char*>(OrvelBytes_AsString(result)))) {
    // The picture may be half written at this point; dropping it here keeps it from ever reaching
    // the script.
    Py_DECREF(result);
    return NULL;
  }
  return result;
}

// numpy.empty(shape, numpy.uint8), imported only now: Orvel itself never
// needs numpy.
PyObject* ConversionMethods_newArray(int rows, int width, int channels) {
  PyObject* numpy = PyImport_ImportModule("numpy");
  if (numpy == NULL) {
    // Only an ImportError, or a subclass of it, gets the clearer message below; anything else
    // numpy raises while loading passes through unchanged.
    if (!PyErr_ExceptionMatches(PyExc_ImportError)) return NULL;
    PyErr_Clear();
    PyErr_SetString(PyExc_ImportError, "getFrameAsArray needs numpy, which cannot be imported");
    return NULL;
  }
  PyObject* array = NULL;
  // Gray gets two dimensions, such as (480, 640), and not a third of length 1; the colour orders
  // get (480, 640, 3).
  PyObject* shape = channels == 1 ? Py_BuildValue("(ii)", rows, width) : Py_BuildValue("(iii)", rows, width, channels);
  PyObject* dtype = PyObject_GetAttrString(numpy, "uint8");
  // If either object is missing, its error is already set and array stays NULL, so success and
  // failure share the cleanup below. The "(OO)" format passes the shape tuple as one argument and
  // the dtype as the second.
  if (shape != NULL && dtype != NULL) array = PyObject_CallMethod(numpy, const_cast<char*>("empty"),
                                                                  const_cast<char*>("(OO)"), shape, dtype);
  // Either may be NULL here, hence the X forms; the call took no ownership of them.
  Py_XDECREF(dtype);
  Py_XDECREF(shape);
  Py_DECREF(numpy);
  return array;
}

}  // namespace

ORVEL_DOC_STRVAR_SHARED(Capture_getFrameAsBGR_doc,
                        ORVEL_METHOD_DOC0("getFrameAsBGR",
                                          "The current frame as a new picture of width x |height| x 3 bytes, blue, "
                                          "green, red (bytes on Python 3, str on 2). " ORVEL_PICTURE));
PyObject* Capture_getFrameAsBGR(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsBGR")) return NULL;
  return ConversionMethods_bytes(self, PixelOrder::kBgr);
}

ORVEL_DOC_STRVAR_SHARED(Capture_getFrameAsRGB_doc,
                        ORVEL_METHOD_DOC0("getFrameAsRGB",
                                          "The current frame as a new picture of width x |height| x 3 bytes, red, "
                                          "green, blue (bytes on Python 3, str on 2). " ORVEL_PICTURE));
PyObject* Capture_getFrameAsRGB(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsRGB")) return NULL;
  return ConversionMethods_bytes(self, PixelOrder::kRgb);
}

ORVEL_DOC_STRVAR_SHARED(Capture_getFrameAsGray_doc,
                        ORVEL_METHOD_DOC0("getFrameAsGray",
                                          "The current frame as a new picture of width x |height| bytes of full-range "
                                          "luma (bytes on Python 3, str on 2). " ORVEL_PICTURE));
PyObject* Capture_getFrameAsGray(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameAsGray")) return NULL;
  return ConversionMethods_bytes(self, PixelOrder::kGray);
}

ORVEL_DOC_STRVAR_SHARED(Capture_getFrameAsArray_doc,
                        ORVEL_METHOD_DOC_KW("getFrameAsArray", "order='BGR'",
                                            "The current frame as a new, writable, C-contiguous numpy.uint8 array of "
                                            "shape (h, w, 3) for order 'BGR' or 'RGB', (h, w) for 'GRAY'. numpy is "
                                            "imported only by this call: ImportError without it; ValueError for "
                                            "another order. " ORVEL_PICTURE));
// The order name is checked before the frame is taken, so a wrong name raises ValueError even when
// the object is not capturing.
PyObject* Capture_getFrameAsArray(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"order", NULL};
  const char* name = "BGR";
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|s:getFrameAsArray", const_cast<char**>(keywords), &name))
    return NULL;
  PixelOrder order;
  // The comparison is exact: "bgr" in lower case ends in the ValueError below.
  if (std::strcmp(name, "BGR") == 0) {
    order = PixelOrder::kBgr;
  } else if (std::strcmp(name, "RGB") == 0) {
    order = PixelOrder::kRgb;
  } else if (std::strcmp(name, "GRAY") == 0) {
    order = PixelOrder::kGray;
  } else {
    PyErr_SetString(PyExc_ValueError, "order must be \"BGR\", \"RGB\" or \"GRAY\"");
    return NULL;
  }
  FrameMemory memory;
  VideoFormat format;
  if (!ConversionMethods_takeFrame(self, &memory, &format)) return NULL;
  size_t size = 0;
  if (!EngineCall([&] { size = ConvertedFrameSize(format, order); })) return NULL;
  // A negative height marks a top-down image, but an array dimension must be positive: -480
  // becomes 480 rows.
  const int rows = format.height < 0 ? -format.height : format.height;
  PyObject* array = ConversionMethods_newArray(rows, format.width, BytesPerPixel(order));
  if (array == NULL) return NULL;
  Py_buffer view;
  // Asks for writable, gapless memory, since the converter writes one packed block. Holding the
  // view also keeps numpy from moving that memory while the interpreter lock is released.
  if (PyObject_GetBuffer(array, &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
    Py_DECREF(array);
    return NULL;
  }
  bool converted = false;
  // The converter is given no length for its output, so a mismatch has to be caught before it
  // writes; for 480 x 640 x 3 both sides must be 921600.
  if (static_cast<size_t>(view.len) != size) {
    PyErr_SetString(PyExc_SystemError, "numpy.empty gave an array of another size");
  } else {
    converted = ConversionMethods_convert(memory, format, order, static_cast<unsigned char*>(view.buf));
  }
  // Released on success and failure alike, and before array can be dropped, since the view refers
  // to the array's memory.
  PyBuffer_Release(&view);
  if (!converted) {
    Py_DECREF(array);
    return NULL;
  }
  return array;
}
