// Orvel.Frame: one frame a device delivered, as an object. It holds a
// reference to the frame's memory (the source never writes memory that is
// still referenced), so its bytes, through its buffer interface, and its
// conversions stay those of its own frame after later frames, a stop, a
// reconfiguration or the Capture object's end. Immutable; any thread.
//
// The iterator of Capture.frames() waits for each new frame through the
// Capture object's own waits and hands it out as a Frame.
#include "module/frame_object.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "capture/conversion/frame_conversion.h"
#include "module/capture_call.h"
#include "module/conversion_methods.h"
#include "module/engine_call.h"
#include "module/engine_errors.h"
#include "module/fourcc.h"
#include "module/frame_waits.h"
#include "module/jpeg_methods.h"

// The Python object behind Orvel.Frame. Frame_New fills every field before anyone else sees the
// object and nothing here writes them afterwards, so the getters and conversions read them without
// a lock.
struct FrameObject {
  PyObject_HEAD
  // Constructed in place by Frame_New and destroyed by the deallocation (the
  // interpreter's allocation runs no C++ constructor); never empty.
  FrameMemory memory;
  // Describes the bytes in memory; both must come from the same turn on the engine, or the
  // conversions would read the bytes with the wrong layout.
  VideoFormat format;
  IVideoCapture::FrameStamp stamp;
  double wallTime;  // stamp.hostTime on the wall clock
};

// Both stay NULL until Frame_Register has run, which must come before Frame_New or Capture_frames
// allocates from them.
static PyTypeObject* FrameType = NULL;
static PyTypeObject* FrameIteratorType = NULL;

// The host stamp on the wall clock (time.time()'s): the host clock's offset
// from it, read now.
static double Frame_wallTime(double hostTime) {
  // The frame's age on the host clock is taken off the wall clock. With the wall clock at 1000.5,
  // the host clock at 50.5 and a stamp of 50.0, the age is 0.5 and the result 1000.0. Frame_New
  // calls this once and stores the result, so a later change of the wall clock does not move a
  // Frame's wallTime.
  const double wallNow =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return wallNow - (IVideoCapture::HostTimeSeconds() - hostTime);
}

static PyObject* Frame_New(FrameMemory memory, const VideoFormat& format, const IVideoCapture::FrameStamp& stamp) {
  // Refused before anything is allocated, so the buffer functions and the conversions can use the
  // memory without testing it.
  if (!memory) {
    PyErr_SetString(PyExc_SystemError, "no frame memory for a Frame");
    return NULL;
  }
  FrameObject* self = reinterpret_cast<FrameObject*>(PyType_GenericAlloc(FrameType, 0));
  if (self == NULL) return NULL;
  // The allocation gives zeroed bytes, not a constructed FrameMemory, so a plain assignment would
  // work on an object that does not exist yet. No step that returns early lies between the
  // allocation and this line, so Frame_dealloc finds a constructed member to destroy.
  new (&self->memory) FrameMemory(std::move(memory));
  self->format = format;
  self->stamp = stamp;
  self->wallTime = Frame_wallTime(stamp.hostTime);
  return reinterpret_cast<PyObject*>(self);
}

// A heap type (3) holds a reference to its type, which the last object gives back.
static void Frame_dealloc(FrameObject* self) {
  // Gives back the frame's memory; this has to come before the object's own storage is freed,
  // since the member lives inside it.
  self->memory.~FrameMemory();
  OrvelObject_Del(reinterpret_cast<PyObject*>(self));
}

/* Attributes */

static PyObject* Frame_number(FrameObject* self, void*) { return OrvelInt_FromInt64(self->stamp.number); }
static PyObject* Frame_time(FrameObject* self, void*) { return PyFloat_FromDouble(self->stamp.sampleTime); }
static PyObject* Frame_hostTime(FrameObject* self, void*) { return PyFloat_FromDouble(self->stamp.hostTime); }
static PyObject* Frame_wallTimeAttr(FrameObject* self, void*) { return PyFloat_FromDouble(self->wallTime); }
static PyObject* Frame_width(FrameObject* self, void*) { return OrvelInt_FromLong(self->format.width); }
static PyObject* Frame_height(FrameObject* self, void*) { return OrvelInt_FromLong(self->format.height); }
static PyObject* Frame_fourCC(FrameObject* self, void*) { return OrvelInt_FromLong(self->format.fourCC); }
// The inner parentheses of the build string make a nested tuple: a 640x480 YUY2 frame of 16 bits
// gives ((640, 480), 16, 844715353). The height keeps its sign.
static PyObject* Frame_format(FrameObject* self, void*) {
  const VideoFormat& f = self->format;
  return Py_BuildValue("((ii)ii)", f.width, f.height, f.bitsPerPixel, f.fourCC);
}

// The NULL after the getter is the setter's place, which makes the attribute read-only. The casts
// drop const because Python 2 declares these fields as plain char pointers.
#define FRAME_ATTRIBUTE(name, function, doc) \
  {const_cast<char*>(name), reinterpret_cast<getter>(function), NULL, const_cast<char*>(doc), NULL}

static PyGetSetDef Frame_getset[] = {
    FRAME_ATTRIBUTE("number", Frame_number,
                    "The frame's number since startCapture (int; the first is 1; frames nobody took count too)."),
    FRAME_ATTRIBUTE("time", Frame_time, "The frame's sample time in seconds (float), as the device stamped it."),
    FRAME_ATTRIBUTE("hostTime", Frame_hostTime,
                    "When the frame reached Orvel, in seconds (float) on the clock of Orvel.hostTime()."),
    FRAME_ATTRIBUTE("wallTime", Frame_wallTimeAttr,
                    "hostTime on the wall clock: seconds since the epoch (float), as time.time() counts them."),
    FRAME_ATTRIBUTE("width", Frame_width, "The frame format's width (int)."),
    FRAME_ATTRIBUTE("height", Frame_height, "The frame format's height (int; negative for a top-down image)."),
    FRAME_ATTRIBUTE("fourCC", Frame_fourCC, "The frame format's compression code (int; 0 for uncompressed RGB)."),
    FRAME_ATTRIBUTE("format", Frame_format, "The frame's format as ((width, height), bitsPerPixel, fourCC)."),
    {NULL, NULL, NULL, NULL, NULL},
};

/* Methods: conversions of the frame's own bytes. */

#define FRAME_PICTURE                                                                                   \
  "Packed rows, top row first (YUV read as BT.601 limited range, MJPG decoded), converted with the " \
  "interpreter lock released. Raises Orvel.error naming the FourCC for a format it cannot convert."

PyDoc_STRVAR(Frame_asBGR_doc, ORVEL_METHOD_DOC0("asBGR", "The frame as a new picture of width x |height| x 3 "
                                                         "bytes, blue, green, red (bytes on 3, str on 2). " FRAME_PICTURE));
// This and the next two methods differ only in the pixel order they hand to Picture_AsBytes. The
// format string without any codes accepts no arguments and puts the method's name into the error
// message.
static PyObject* Frame_asBGR(FrameObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":asBGR")) return NULL;
  return Picture_AsBytes(self->memory, self->format, PixelOrder::kBgr);
}

PyDoc_STRVAR(Frame_asRGB_doc, ORVEL_METHOD_DOC0("asRGB", "The frame as a new picture of width x |height| x 3 "
                                                         "bytes, red, green, blue (bytes on 3, str on 2). " FRAME_PICTURE));
static PyObject* Frame_asRGB(FrameObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":asRGB")) return NULL;
  return Picture_AsBytes(self->memory, self->format, PixelOrder::kRgb);
}

PyDoc_STRVAR(Frame_asGray_doc, ORVEL_METHOD_DOC0("asGray", "The frame as a new picture of width x |height| bytes "
                                                           "of full-range luma (bytes on 3, str on 2). " FRAME_PICTURE));
static PyObject* Frame_asGray(FrameObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":asGray")) return NULL;
  return Picture_AsBytes(self->memory, self->format, PixelOrder::kGray);
}

PyDoc_STRVAR(Frame_asArray_doc,
             ORVEL_METHOD_DOC_KW("asArray", "order='BGR', out=None",
                                 "The frame as a new, writable, C-contiguous numpy.uint8 array of shape (h, w, 3) "
                                 "for order 'BGR' or 'RGB', (h, w) for 'GRAY' (ValueError for another order). "
                                 ORVEL_OUT_ARRAY " " FRAME_PICTURE));
// Only checks the arguments and hands on; the order is looked up before Picture_AsArray is called,
// so a bad name fails before any conversion starts.
static PyObject* Frame_asArray(FrameObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"order", "out", NULL};
  // Parsing leaves the variable of an omitted argument alone, so these starting values are the
  // defaults. A name that is passed points into the caller's string and out is a borrowed
  // reference; both last for this call, as the caller's arguments hold them.
  const char* name = "BGR";
  PyObject* out = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|sO:asArray", const_cast<char**>(keywords), &name, &out))
    return NULL;
  PixelOrder order;
  if (!PixelOrder_FromName(name, &order)) return NULL;
  return Picture_AsArray(self->memory, self->format, order, out);
}

PyDoc_STRVAR(Frame_asJPEG_doc, ORVEL_METHOD_DOC_KW("asJPEG", "quality=90", "The frame as the bytes of a JPEG file. "
                                                   ORVEL_JPEG " Raises Orvel.error naming the FourCC for a format "
                                                   "it cannot encode."));
static PyObject* Frame_asJPEG(FrameObject* self, PyObject* args, PyObject* kwargs) {
  // Has to agree with the default stated in the method's documentation.
  int quality = 90;
  if (!Jpeg_quality(args, kwargs, "|i:asJPEG", &quality)) return NULL;
  return Jpeg_FromFrame(self->memory, self->format, quality);
}

// Builds an entry from the bare name: asBGR becomes the string "asBGR", the function Frame_asBGR
// and the text Frame_asBGR_doc, so a new method needs all three spelled alike.
#define FRAME_METHOD(name) {#name, reinterpret_cast<PyCFunction>(Frame_##name), METH_VARARGS, Frame_##name##_doc}
// For functions with a third, keyword argument: METH_KEYWORDS makes the interpreter pass it. The
// cast goes through a function type without parameters because the signature differs from
// PyCFunction's, which compilers may warn about in a direct cast.
#define FRAME_KEYWORD_METHOD(name)                                                                   \
  {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(Frame_##name)),            \
   METH_VARARGS | METH_KEYWORDS, Frame_##name##_doc}

static PyMethodDef Frame_methods[] = {
    FRAME_METHOD(asBGR),
    FRAME_METHOD(asRGB),
    FRAME_METHOD(asGray),
    FRAME_KEYWORD_METHOD(asArray),
    FRAME_KEYWORD_METHOD(asJPEG),
    {NULL, NULL, 0, NULL},
};

// <Orvel.Frame 12: 640x480 YUY2, 0.367 s>
static PyObject* Frame_repr(FrameObject* self) {
  // snprintf cuts a longer text to fit and still ends it with a zero, so an extreme sample time
  // shortens the repr instead of overrunning the array. The string from FourccName lives until the
  // call is complete, which keeps its c_str() valid.
  char text[128];
  std::snprintf(text, sizeof text, "<Orvel.Frame %lld: %dx%d %s, %.3f s>", static_cast<long long>(self->stamp.number),
                self->format.width, self->format.height, FourccName(self->format.fourCC).c_str(),
                self->stamp.sampleTime);
  return OrvelStr_FromString(text);
}

/* Buffer interface: the frame's own bytes, read-only, without a copy. */

[[maybe_unused]] static Py_ssize_t Frame_getreadbuffer(FrameObject* self, Py_ssize_t segment, void** pointer) {
  *pointer = const_cast<unsigned char*>(self->memory.Data());
  return self->memory.Length();
}

// The same bytes as Frame_getreadbuffer under the char pointer type that Python 2's character
// buffer slot wants. These slots belong to Python 2's buffer protocol only, hence maybe_unused on
// all three functions.
[[maybe_unused]] static Py_ssize_t Frame_getcharbuffer(FrameObject* self, Py_ssize_t segment, char** pointer) {
  *pointer = reinterpret_cast<char*>(const_cast<unsigned char*>(self->memory.Data()));
  return self->memory.Length();
}

[[maybe_unused]] static Py_ssize_t Frame_getsegcount(FrameObject* self, Py_ssize_t* length) {
  // The caller may pass NULL when it wants only the number of segments. With a single segment, the
  // total length is that of the whole memory.
  if (length != NULL) *length = self->memory.Length();
  return 1;
}

// The 1 marks the buffer as read-only, so a request for a writable view fails with BufferError.
// PyBuffer_FillInfo also stores a new reference to the Frame in the view, which keeps the memory
// alive until the view is released.
static int Frame_getbuffer(FrameObject* self, Py_buffer* view, int flags) {
  return PyBuffer_FillInfo(view, reinterpret_cast<PyObject*>(self), const_cast<unsigned char*>(self->memory.Data()),
                           self->memory.Length(), 1, flags);
}

PyDoc_STRVAR(Frame_doc,
             "One frame a device delivered: Capture.getFrame() and Capture.frames() make them.\n\n"
             "Attributes (read-only): number, time, hostTime, wallTime, width, height, fourCC, format. "
             "Buffer interface: memoryview(frame) (and buffer(frame) on Python 2) shows the frame's own "
             "bytes, read-only, without a copy. A Frame holds its frame's memory: its bytes and conversions "
             "stay its own after later frames, a stop or the Capture object's end.");

/* The frame iterator */

struct FrameIteratorObject {
  PyObject_HEAD
  CaptureObject* capture;  // a reference of its own
  // An empty tuple made once and passed as the positional arguments of the waits and of
  // Capture_getFrame.
  PyObject* waitArgs;      // ()
  // Holds the timeout as the script gave it, not a deadline, so the limit starts afresh at each
  // step: with 2.0, each wait may take two seconds.
  PyObject* waitKwargs;    // {"timeout": ...}, or NULL for no limit
  // Set once the first wait has returned, whether or not it brought a frame. It tells an object
  // that has yet to be started from one that was stopped between steps.
  bool started;
  // Never goes back to false, so a capture started again later does not revive an iterator that
  // has ended.
  bool ended;
};

// Must cope with an iterator whose setup failed halfway: Capture_frames drops one with a NULL
// waitArgs or waitKwargs, hence the XDECREFs.
static void FrameIterator_dealloc(FrameIteratorObject* self) {
  Py_XDECREF(reinterpret_cast<PyObject*>(self->capture));
  Py_XDECREF(self->waitArgs);
  Py_XDECREF(self->waitKwargs);
  OrvelObject_Del(reinterpret_cast<PyObject*>(self));
}

// The iterator is its own iterable, so a second loop over it carries on where the first left off.
// The caller receives a new reference.
static PyObject* FrameIterator_iter(PyObject* self) {
  Py_INCREF(self);
  return self;
}

// Read under the session's engine lock, as a CaptureReader reads: close() on
// another thread clears the engine under it.
static bool FrameIterator_closed(CaptureObject* capture) {
  std::lock_guard<std::mutex> reading(capture->session->engineLock);
  // A close that is pending counts as done, even while the engine pointer is still set.
  return capture->capture == NULL || capture->session->closePending;
}

static bool FrameIterator_closedOrStopped(CaptureObject* capture) {
  std::lock_guard<std::mutex> reading(capture->session->engineLock);
  // The order matters: the engine is asked only after the pointer proved non-NULL, and the lock
  // held across the whole test keeps another thread from clearing it in between.
  return capture->capture == NULL || capture->session->closePending || !capture->capture->IsCapturing();
}

// Whether the error set is the end of a wait that a stop, a reconfiguration or
// a close cut short: the iteration ends then. It is cleared when so.
static bool FrameIterator_stoppedWait(CaptureObject* capture) {
  // The same exception type also carries real failures, so the exact text is what tells a stop
  // apart. It must match the engine's message to the letter; otherwise a stop during a wait would
  // raise out of the loop instead of ending it.
  static const char kStopped[] = "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame";
  // Needs an exception to be set on entry. Other types, such as KeyboardInterrupt or MemoryError,
  // stay set and reach the script.
  if (!PyErr_ExceptionMatches(OrvelError())) return false;
  PyObject *type = NULL, *value = NULL, *traceback = NULL;
  // Takes the exception out of the interpreter, leaving none set while PyObject_Str runs, and
  // makes this function the owner of the three references.
  PyErr_Fetch(&type, &value, &traceback);
  // For an inherited session the closed test, and with it the engine lock, is skipped; only the
  // message decides then.
  bool stopped = capture->session->Inherited() ? false : FrameIterator_closed(capture);
  if (!stopped && value != NULL) {
    PyObject* text = PyObject_Str(value);
    std::string message;
    if (text != NULL && OrvelText_ToUTF8(text, &message)) stopped = message == kStopped;
    Py_XDECREF(text);
    // Drops an error from turning the value into text. In that case stopped is still false, and
    // the exception fetched above is put back in its place.
    PyErr_Clear();
  }
  // Each branch settles the fetched references once: here they are released and the error is gone,
  // while PyErr_Restore takes them over.
  if (stopped) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  } else {
    PyErr_Restore(type, value, traceback);
  }
  return stopped;
}

// The first step starts capturing unless the object already captures; each
// step waits for a frame newer than the current one. NULL without an error
// (the iteration's end) once the object is stopped or closed, or a wait ran
// out of time.
// Below: the frame the iterator hands out after each wait.
static PyObject* Capture_getFrame(CaptureObject* self, PyObject* args);

// One step: check that the object is open, start or wait, then take the frame. The waits and
// Capture_getFrame are called directly as C++ functions, so each takes its own turn on the object
// and none is held between them.
static PyObject* FrameIterator_next(FrameIteratorObject* self) {
  if (self->ended) return NULL;
  CaptureObject* capture = self->capture;
  // A close between two steps ends the loop quietly here, before CaptureRead needs an engine that
  // is gone.
  if (!capture->session->Inherited() && FrameIterator_closed(capture)) {
    self->ended = true;
    return NULL;
  }
  bool capturing = false;
  if (!CaptureRead(capture, [&](IVideoCapture& engine) { capturing = engine.IsCapturing(); })) return NULL;
  // Someone stopped the capture between steps. Without this test the choice below would start it
  // again.
  if (self->started && !capturing) {
    self->ended = true;
    return NULL;
  }
  // An object that already captures goes to Capture_nextFrame even on the first step, so the frame
  // that was current before the loop is not handed out.
  PyObject* got = !capturing ? Capture_startCapture(capture, self->waitArgs, self->waitKwargs)
                             : Capture_nextFrame(capture, self->waitArgs, self->waitKwargs);
  // Set even after a failure, so when the first start raised and left the object not capturing,
  // calling next() again ends the iteration rather than trying another start.
  self->started = true;
  if (got == NULL) {
    // Both outcomes return NULL: with the error cleared the interpreter ends the loop, with it
    // still set the loop raises. In the second case ended stays false.
    if (FrameIterator_stoppedWait(capture)) self->ended = true;
    return NULL;
  }
  // Without a timeout a wait returns None for a frame; with one it returns True or False. So False
  // alone means that the time ran out, and that ends the iteration for good even if the capture
  // goes on.
  const bool frame = got == Py_None || got == Py_True;
  Py_DECREF(got);
  if (!frame) {
    self->ended = true;
    return NULL;
  }
  PyObject* result = Capture_getFrame(capture, self->waitArgs);
  // Stopped or closed by another thread between the wait and the frame.
  if (result == NULL && PyErr_ExceptionMatches(OrvelError()) && !capture->session->Inherited() &&
      FrameIterator_closedOrStopped(capture)) {
    // Reached only for Orvel.error on an object now closed or no longer capturing. The same error
    // while capture goes on, or another type such as MemoryError, is left for the script.
    PyErr_Clear();
    self->ended = true;
  }
  return result;
}

PyDoc_STRVAR(FrameIterator_doc, "The frames of one Capture object, as Capture.frames() yields them.");

/* The Capture methods */

PyDoc_STRVAR(Capture_getFrame_doc,
             ORVEL_METHOD_DOC0("getFrame",
                               "The current frame as an Orvel.Frame: its bytes without a copy (through "
                               "the buffer interface), its number, stamps and format, and its "
                               "conversions, all of that one frame for as long as the Frame lives. "
                               ORVEL_FRAME_ERRORS));
// Memory, format and stamp in one turn, so they belong to the same frame.
static PyObject* Capture_getFrame(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrame")) return NULL;
  // Declared outside the inner block so they outlast the call object: the turn is given back at
  // the closing brace, and the Frame is then built without holding up other threads' calls.
  FrameMemory memory;
  VideoFormat format;
  IVideoCapture::FrameStamp stamp{};
  {
    CaptureCall call(self);
    if (!call) return NULL;
    if (!EngineCall([&] {
          self->capture->GetCurrentFrameSize();  // the frame methods' message when not capturing
          memory = self->capture->GetCurrentFrameMemory();
          format = self->capture->GetCurrentFormat();
          stamp = self->capture->GetCurrentFrameStamp();
        }))
      return NULL;
  }
  return Frame_New(std::move(memory), format, stamp);
}

PyDoc_STRVAR(
    Capture_frames_doc,
    ORVEL_METHOD_DOC_KW("frames", "timeout=None",
                        "An iterator of Orvel.Frame: `for frame in c.frames():`. Its first step starts "
                        "capturing when the object is not capturing (and yields the first frame), or else "
                        "waits for a new frame, as every later step does; so each frame it yields is newer "
                        "than the one before (a gap in numbers shows frames it missed).\n\n"
                        "It ends when the object is stopped (stopCapture(), a reconfiguration) or closed, from "
                        "the loop or from another thread, and when a wait finds no new frame within timeout "
                        "seconds (None: no limit). Other failures raise as nextFrame's do; Ctrl-C raises "
                        "KeyboardInterrupt. The waits release the interpreter lock."));
static PyObject* Capture_frames(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"timeout", NULL};
  PyObject* value = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:frames", const_cast<char**>(keywords), &value)) return NULL;
  bool given = false, limited = false;
  IVideoCapture::Clock::duration timeout{};
  // Parsed here only so that a bad timeout raises from frames() itself rather than from the first
  // step. The results are not kept; each wait reads the value again.
  if (!Capture_timeout(value, &given, &limited, &timeout)) return NULL;
  // The empty reader does nothing with the engine; the call is there for its checks, so that an
  // object that cannot be read fails now and not in the loop.
  if (!CaptureRead(self, [](IVideoCapture&) {})) return NULL;
  // The allocation zeroes the object, so fields not yet set read as NULL if the deallocation runs
  // early.
  FrameIteratorObject* iterator = reinterpret_cast<FrameIteratorObject*>(PyType_GenericAlloc(FrameIteratorType, 0));
  if (iterator == NULL) return NULL;
  Py_INCREF(reinterpret_cast<PyObject*>(self));
  iterator->capture = self;
  iterator->started = false;
  iterator->ended = false;
  iterator->waitArgs = PyTuple_New(0);
  // The dictionary takes its own reference to the value. An omitted timeout and None both leave
  // NULL here, which the waits' argument parsing takes as no keywords.
  iterator->waitKwargs = given ? Py_BuildValue("{sO}", "timeout", value) : NULL;
  // Both objects are checked together, and a NULL waitKwargs is a failure only when a timeout was
  // given. Dropping the iterator then releases whatever was made, the reference to the Capture
  // object included.
  if (iterator->waitArgs == NULL || (given && iterator->waitKwargs == NULL)) {
    Py_DECREF(reinterpret_cast<PyObject*>(iterator));
    return NULL;
  }
  return reinterpret_cast<PyObject*>(iterator);
}

/* The types */

static PyType_Slot Frame_slots[] = {
    ORVEL_SLOT(Py_tp_dealloc, Frame_dealloc),
    ORVEL_SLOT(Py_tp_repr, Frame_repr),
    {Py_tp_doc, const_cast<char*>(Frame_doc)},
    {Py_tp_methods, Frame_methods},
    {Py_tp_getset, Frame_getset},
    ORVEL_SLOT(Py_bf_getbuffer, Frame_getbuffer),
    ORVEL_OLD_BUFFER_SLOTS(Frame_getreadbuffer, Frame_getsegcount, Frame_getcharbuffer)
    {0, NULL},
};

static PyType_Slot FrameIterator_slots[] = {
    ORVEL_SLOT(Py_tp_dealloc, FrameIterator_dealloc),
    {Py_tp_doc, const_cast<char*>(FrameIterator_doc)},
    ORVEL_SLOT(Py_tp_iter, FrameIterator_iter),
    ORVEL_SLOT(Py_tp_iternext, FrameIterator_next),
    {0, NULL},
};

// The default flags leave out Py_TPFLAGS_BASETYPE, so scripts cannot derive classes from Frame,
// nor from the iterator below.
static PyType_Spec Frame_spec = {"Orvel.Frame", sizeof(FrameObject), 0, Py_TPFLAGS_DEFAULT, Frame_slots};
static PyType_Spec FrameIterator_spec = {"Orvel.FrameIterator", sizeof(FrameIteratorObject), 0, Py_TPFLAGS_DEFAULT,
                                         FrameIterator_slots};

// May be called again: types already made are kept, so after a failure only the missing ones are
// tried anew. False comes back when a type or the dictionary entry cannot be made.
bool Frame_Register(PyObject* moduleDict) {
  if (FrameType == NULL) FrameType = OrvelType_Make(&Frame_spec);
  if (FrameIteratorType == NULL) FrameIteratorType = OrvelType_Make(&FrameIterator_spec);
  if (FrameType == NULL || FrameIteratorType == NULL) return false;
  // Only Frame gets a name in the module; scripts meet the iterator type through what frames()
  // returns. The dictionary takes its own reference, beside the one in the static pointer.
  return PyDict_SetItemString(moduleDict, "Frame", reinterpret_cast<PyObject*>(FrameType)) == 0;
}

// The entry of NULLs marks the end of the table, so new methods go above it.
PyMethodDef Capture_frameObjectMethods[] = {
    CAPTURE_METHOD(getFrame),
    CAPTURE_KEYWORD_METHOD(frames),
    {NULL, NULL, 0, NULL},
};
