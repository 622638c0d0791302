// The Capture type: construction, deallocation, attribute lookup, the method
// table and the buffer interface over the current frame.
#include "module/capture_object.h"

#include <cstdio>
#include <string>
#include <utility>

#include "module/docstrings.h"
#include "module/engine_call.h"
#include "module/frame_buffer.h"

namespace {

// 'name' with quotes and control characters escaped, as a str repr would.
std::string ReprQuoted(const std::string& text) {
  std::string out = "'";
  for (unsigned char c : text) {
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

// "RGB" for BI_RGB, the FourCC's four letters when they are printable, else hex.
std::string CompressionName(int32_t fourCC) {
  if (fourCC == 0) return "RGB";
  std::string letters;
  for (int shift = 0; shift < 32; shift += 8) {
    char c = static_cast<char>((static_cast<uint32_t>(fourCC) >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) {
      char hex[16];
      std::snprintf(hex, sizeof(hex), "0x%08x", static_cast<uint32_t>(fourCC));
      return hex;
    }
    letters += c;
  }
  return letters;
}

}  // namespace

PyObject* Capture_New(const DeviceChoice& device) {
  CaptureObject* self = PyObject_New(CaptureObject, &CaptureType);
  if (self == NULL) return NULL;
  self->capture = NULL;
  if (!EngineCall([self, &device] { self->capture = new DShowVideoCapture(device); })) {
    Py_DECREF(self);  // finds no engine to delete
    return NULL;
  }
  return reinterpret_cast<PyObject*>(self);
}

static void Capture_dealloc(CaptureObject* self) {
  delete self->capture;
  PyObject_Del(self);
}

#define CAPTURE_METHOD(name) \
  {#name, reinterpret_cast<PyCFunction>(Capture_##name), METH_VARARGS, Capture_##name##_doc}

static PyMethodDef CaptureMethods[] = {
    CAPTURE_METHOD(getWidth),
    CAPTURE_METHOD(getHeight),
    CAPTURE_METHOD(getDimensions),
    CAPTURE_METHOD(getBitsPerPixel),
    CAPTURE_METHOD(getFourCC),
    CAPTURE_METHOD(getFormat),
    CAPTURE_METHOD(enumerateNativeFormats),
    CAPTURE_METHOD(setNativeFormat),
    CAPTURE_METHOD(setFormat),
    CAPTURE_METHOD(enumerateCrossbarInputs),
    CAPTURE_METHOD(enumerateCrossbarOutputs),
    CAPTURE_METHOD(routeCrossbar),
    CAPTURE_METHOD(startCapture),
    CAPTURE_METHOD(stopCapture),
    CAPTURE_METHOD(isCapturing),
    CAPTURE_METHOD(nextFrame),
    CAPTURE_METHOD(getFrameAsString),
    CAPTURE_METHOD(getFrameAsBuffer),
    {NULL, NULL, 0, NULL},
};

// The five format attributes come first, so no method can shadow them; every
// read makes a new object from the engine's cached format.
static PyObject* Capture_getattr(CaptureObject* self, OrvelAttrName name) {
  const VideoFormat format = self->capture->GetCurrentFormat();
  if (OrvelAttrNameIs(name, "width")) return OrvelInt_FromLong(format.width);
  if (OrvelAttrNameIs(name, "height")) return OrvelInt_FromLong(format.height);
  if (OrvelAttrNameIs(name, "dimensions")) return Py_BuildValue("(ii)", format.width, format.height);
  if (OrvelAttrNameIs(name, "bitsPerPixel")) return OrvelInt_FromLong(format.bitsPerPixel);
  if (OrvelAttrNameIs(name, "fourCC")) return OrvelInt_FromLong(format.fourCC);
  return OrvelFindMethod(CaptureMethods, reinterpret_cast<PyObject*>(self), name);
}

// The same five as descriptors, so that dir(), help() and tab completion show
// them; lookup goes through Capture_getattr first all the same.
static PyObject* Capture_getformatattr(CaptureObject* self, void* name) {
#if ORVEL_PY3
  PyObject* text = PyUnicode_FromString(static_cast<const char*>(name));
  if (text == NULL) return NULL;
  PyObject* value = Capture_getattr(self, text);
  Py_DECREF(text);
  return value;
#else
  return Capture_getattr(self, static_cast<char*>(name));
#endif
}

#define CAPTURE_ATTRIBUTE(name, doc) \
  {const_cast<char*>(#name), reinterpret_cast<getter>(Capture_getformatattr), NULL, const_cast<char*>(doc), const_cast<char*>(#name)}

static PyGetSetDef CaptureAttributes[] = {
    CAPTURE_ATTRIBUTE(width, "The connected format's width (int)."),
    CAPTURE_ATTRIBUTE(height, "The connected format's height (int; negative for a top-down image)."),
    CAPTURE_ATTRIBUTE(dimensions, "(width, height) of the connected format."),
    CAPTURE_ATTRIBUTE(bitsPerPixel, "Bits per pixel of the connected format (int)."),
    CAPTURE_ATTRIBUTE(fourCC, "Compression code of the connected format: 0 for uncompressed RGB, else a FourCC."),
    {NULL, NULL, NULL, NULL, NULL},
};

// The device, the format and the capturing state, e.g.
// <Capture 'Virtual Capture Card' 640x480 24-bit RGB, capturing>.
static PyObject* Capture_repr(CaptureObject* self) {
  if (self->capture == NULL) return OrvelStr_FromString("<Capture closed>");
  const VideoFormat format = self->capture->GetCurrentFormat();
  std::string text = "<Capture " + ReprQuoted(self->capture->GetDeviceName()) + " " + std::to_string(format.width) +
                     "x" + std::to_string(format.height) + " " + std::to_string(format.bitsPerPixel) + "-bit " +
                     CompressionName(format.fourCC) + (self->capture->IsCapturing() ? ", capturing>" : ", not capturing>");
  return OrvelStr_FromUTF8(text.data(), static_cast<Py_ssize_t>(text.size()));
}

/* Buffer interface */

// The old slots (2 only) look the frame up on every access and use it at once,
// so they need no reference of their own: address first, then size.
[[maybe_unused]] static Py_ssize_t Capture_getreadbuffer(CaptureObject* self, Py_ssize_t segment, void** pointer) {
  Py_ssize_t size = -1;
  if (!EngineCall([&] {
        *pointer = const_cast<unsigned char*>(self->capture->GetCurrentFrame());
        size = self->capture->GetCurrentFrameSize();
      }))
    return -1;
  return size;
}

[[maybe_unused]] static Py_ssize_t Capture_getcharbuffer(CaptureObject* self, Py_ssize_t segment, char** pointer) {
  void* address = NULL;
  Py_ssize_t size = Capture_getreadbuffer(self, segment, &address);
  *pointer = static_cast<char*>(address);
  return size;
}

// Always one segment; a frame that cannot be had counts as empty, not as an error.
[[maybe_unused]] static Py_ssize_t Capture_getsegcount(CaptureObject* self, Py_ssize_t* length) {
  if (length != NULL) {
    try {
      *length = self->capture->GetCurrentFrameSize();
    } catch (...) {
      *length = 0;
    }
  }
  return 1;
}

// The export's owner (view->obj) is a frame holder, not the Capture object: it
// keeps the frame's memory, so a view shows that frame for as long as it lives,
// after the next frame, a stop, a reconfiguration or the object's deallocation.
// (2.7's memoryview asks view->obj to export again on each access and keeps
// its first answer, which a holder always repeats.)
static int Capture_getbuffer(CaptureObject* self, Py_buffer* view, int flags) {
  view->obj = NULL;
  if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
    PyErr_SetString(PyExc_BufferError, "Capture frames are read-only");
    return -1;
  }
  ComPtr<ISampleMemory> memory;
  if (!EngineCall([&] { memory = self->capture->GetCurrentFrameMemory(); })) return -1;
  PyObject* holder = FrameBuffer_New(std::move(memory));
  if (holder == NULL) return -1;
  int result = PyObject_GetBuffer(holder, view, flags);
  Py_DECREF(holder);  // the view holds its own
  return result;
}

static PyBufferProcs Capture_as_buffer = ORVEL_BUFFER_PROCS(
    reinterpret_cast<readbufferproc>(Capture_getreadbuffer), reinterpret_cast<segcountproc>(Capture_getsegcount),
    reinterpret_cast<charbufferproc>(Capture_getcharbuffer), reinterpret_cast<getbufferproc>(Capture_getbuffer),
    NULL);

// No tp_new and no tp_setattr: objects come only from Orvel.Capture, and their
// attributes are read-only.
PyTypeObject CaptureType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    "Capture",                                     /* tp_name */
    sizeof(CaptureObject),                         /* tp_basicsize */
    0,                                             /* tp_itemsize */
    reinterpret_cast<destructor>(Capture_dealloc), /* tp_dealloc */
    0,                                             /* tp_print (3: tp_vectorcall_offset) */
    ORVEL_TP_GETATTR(Capture_getattr),             /* tp_getattr */
    0,                                             /* tp_setattr */
    0,                                             /* tp_compare (3: tp_as_async) */
    reinterpret_cast<reprfunc>(Capture_repr),      /* tp_repr */
    0,                                             /* tp_as_number */
    0,                                             /* tp_as_sequence */
    0,                                             /* tp_as_mapping */
    0,                                             /* tp_hash */
    0,                                             /* tp_call */
    0,                                             /* tp_str */
    ORVEL_TP_GETATTRO(Capture_getattr),            /* tp_getattro */
    0,                                             /* tp_setattro */
    &Capture_as_buffer,                            /* tp_as_buffer */
    Py_TPFLAGS_DEFAULT | ORVEL_TPFLAGS_NEWBUFFER,  /* tp_flags */
    Capture_doc,                                   /* tp_doc */
    0,                                             /* tp_traverse */
    0,                                             /* tp_clear */
    0,                                             /* tp_richcompare */
    0,                                             /* tp_weaklistoffset */
    0,                                             /* tp_iter */
    0,                                             /* tp_iternext */
    CaptureMethods,                                /* tp_methods */
    0,                                             /* tp_members */
    CaptureAttributes,                             /* tp_getset */
};
