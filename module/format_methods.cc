// The format and crossbar methods of Capture, and the connected format's attributes.
#include "module/compat.h"

#include <cstring>
#include <vector>

#include "capture/connector_names.h"
#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/error_explanations.h"
#include "module/fourcc.h"
#include "module/python_lists.h"

// Codes become names in pin order, and two pins of one type give the same name twice.
static PyObject* Capture_connectorNames(const std::vector<int32_t>& codes) {
  return OrvelList_FromEach(codes, [](int32_t code) { return OrvelStr_FromString(ConnectorTypeName(code)); });
}

// The first pin whose connector name is exactly `name`, or null.
static const int32_t* Capture_findConnector(const std::vector<int32_t>& codes, const char* name) {
  // The loop variable must be a reference: the returned pointer leads into the caller's vector,
  // and with a copy it would dangle. It stays valid as long as that vector is neither changed nor
  // destroyed.
  for (const int32_t& code : codes)
    if (std::strcmp(ConnectorTypeName(code), name) == 0) return &code;
  return NULL;
}

/* The connected format: the five attributes and the methods that give the
   same values. One copy of the cached format each, read at once (another
   thread's wait does not delay them). */

// One value of a format: an attribute's closure, or what a method gives.
typedef PyObject* (*FormatValue)(const VideoFormat& format);
// These functions share the FormatValue signature so that one getter can serve them all, picking
// the function by pointer. The height goes out with its sign.
static PyObject* Capture_width(const VideoFormat& format) { return OrvelInt_FromLong(format.width); }
static PyObject* Capture_height(const VideoFormat& format) { return OrvelInt_FromLong(format.height); }
static PyObject* Capture_dimensions(const VideoFormat& format) {
  return Py_BuildValue("(ii)", format.width, format.height);
}
static PyObject* Capture_bitsPerPixel(const VideoFormat& format) { return OrvelInt_FromLong(format.bitsPerPixel); }
static PyObject* Capture_fourCC(const VideoFormat& format) { return OrvelInt_FromLong(format.fourCC); }
// The tuple matches the positional arguments of setFormat(), so setFormat(*getFormat()) asks for
// the same size, bit count and code again.
static PyObject* Capture_format(const VideoFormat& format) {
  return Py_BuildValue("((ii)ii)", format.width, format.height, format.bitsPerPixel, format.fourCC);
}

// The getter behind all the attributes. The format is copied inside CaptureRead, and the Python
// object is built from the copy afterwards, so no engine data is in use while Python allocates.
static PyObject* Capture_formatAttribute(CaptureObject* self, void* value) {
  VideoFormat format;
  if (!CaptureRead(self, [&](IVideoCapture& engine) { format = engine.GetCurrentFormat(); })) return NULL;
  // `value` must be a FormatValue that was cast to void*, as CAPTURE_ATTRIBUTE and
  // Capture_formatMethod pass it; any other pointer would be called as a function.
  return reinterpret_cast<FormatValue>(value)(format);
}

// The name is used twice: as the attribute's text and, pasted after "Capture_", as the function
// that yields the value. CAPTURE_ATTRIBUTE(width, ...) therefore needs a Capture_width taking a
// VideoFormat. The NULL in the setter's place makes the attribute read-only.
#define CAPTURE_ATTRIBUTE(name, doc)                                                                     \
  {const_cast<char*>(#name), reinterpret_cast<getter>(Capture_formatAttribute), NULL, const_cast<char*>(doc), \
   reinterpret_cast<void*>(Capture_##name)}

// The interpreter reads this table until it meets an entry without a name, so new attributes go
// before the last line.
PyGetSetDef Capture_formatAttributes[] = {
    CAPTURE_ATTRIBUTE(width, "The connected format's width (int)."),
    CAPTURE_ATTRIBUTE(height, "The connected format's height (int; negative for a top-down image)."),
    CAPTURE_ATTRIBUTE(dimensions, "(width, height) of the connected format."),
    CAPTURE_ATTRIBUTE(bitsPerPixel, "Bits per pixel of the connected format (int)."),
    CAPTURE_ATTRIBUTE(fourCC, "Compression code of the connected format: 0 for uncompressed RGB, else a FourCC."),
    {NULL, NULL, NULL, NULL, NULL},
};

// getWidth() and the others: no arguments, then what the attribute gives.
static PyObject* Capture_formatMethod(CaptureObject* self, PyObject* args, const char* format, FormatValue value) {
  // A format such as ":getWidth" accepts no arguments, and the text after the colon is the name
  // the TypeError shows.
  if (!PyArg_ParseTuple(args, format)) return NULL;
  // Going through the attribute's getter keeps a method and its attribute from ever disagreeing in
  // value or in the errors they raise.
  return Capture_formatAttribute(self, reinterpret_cast<void*>(value));
}

PyDoc_STRVAR(Capture_getWidth_doc, ORVEL_METHOD_DOC0("getWidth", "The connected format's width (int)."));
static PyObject* Capture_getWidth(CaptureObject* self, PyObject* args) {
  return Capture_formatMethod(self, args, ":getWidth", Capture_width);
}

PyDoc_STRVAR(Capture_getHeight_doc,
             ORVEL_METHOD_DOC0("getHeight",
                               "The connected format's height (int; negative for a top-down image)."));
static PyObject* Capture_getHeight(CaptureObject* self, PyObject* args) {
  return Capture_formatMethod(self, args, ":getHeight", Capture_height);
}

PyDoc_STRVAR(Capture_getDimensions_doc,
             ORVEL_METHOD_DOC0("getDimensions", "(width, height) of the connected format."));
static PyObject* Capture_getDimensions(CaptureObject* self, PyObject* args) {
  return Capture_formatMethod(self, args, ":getDimensions", Capture_dimensions);
}

PyDoc_STRVAR(Capture_getBitsPerPixel_doc,
             ORVEL_METHOD_DOC0("getBitsPerPixel", "Bits per pixel of the connected format (int)."));
static PyObject* Capture_getBitsPerPixel(CaptureObject* self, PyObject* args) {
  return Capture_formatMethod(self, args, ":getBitsPerPixel", Capture_bitsPerPixel);
}

PyDoc_STRVAR(
    Capture_getFourCC_doc,
    ORVEL_METHOD_DOC0("getFourCC",
                      "Compression code of the connected format (int): 0 for uncompressed RGB, else a FourCC "
                      "such as 0x32595559 for YUY2."));
static PyObject* Capture_getFourCC(CaptureObject* self, PyObject* args) {
  return Capture_formatMethod(self, args, ":getFourCC", Capture_fourCC);
}

PyDoc_STRVAR(Capture_getFormat_doc,
             ORVEL_METHOD_DOC0("getFormat",
                               "The connected format as ((width, height), bitsPerPixel, fourCC)."));
static PyObject* Capture_getFormat(CaptureObject* self, PyObject* args) {
  return Capture_formatMethod(self, args, ":getFormat", Capture_format);
}

PyDoc_STRVAR(
    Capture_enumerateNativeFormats_doc,
    ORVEL_METHOD_DOC0("enumerateNativeFormats",
                      "The device's native formats, in its order, as a list of ((width, height), "
                      "bitsPerPixel, fourCC). Does not touch the graph. Raises Orvel.error when the "
                      "device's formats cannot be read."));
static PyObject* Capture_enumerateNativeFormats(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":enumerateNativeFormats")) return NULL;
  // The turn is asked for without kEndsWaits, unlike in the methods below that change or reconnect
  // the graph. `call` has to live until the return, as it stands for the turn on this object.
  CaptureCall call(self);
  if (!call) return NULL;
  std::vector<VideoFormat> formats;
  // The pointer is read while the lock is held, so that the lambda, which runs without it, need
  // not touch `self`, a Python object.
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([&] { formats = engine->EnumerateNativeVideoFormats(); })) return NULL;
  // Each entry has the shape of getFormat(), and its position in the list is the index
  // setNativeFormat() takes.
  return OrvelList_FromEach(formats, [](const VideoFormat& format) {
    return Py_BuildValue("((ii)ii)", format.width, format.height, format.bitsPerPixel, format.fourCC);
  });
}

PyDoc_STRVAR(
    Capture_setNativeFormat_doc,
    ORVEL_METHOD_DOC("setNativeFormat", "index",
                     "Switch to the format at position index (int) of the list enumerateNativeFormats() "
                     "would return now. Returns None. " ORVEL_RECONFIGURES));
static PyObject* Capture_setNativeFormat(CaptureObject* self, PyObject* args) {
  int index = 0;
  // No range check is made here beyond that of a C int: the index goes to the engine as it is, and
  // a refusal comes back as an exception. Parsing comes before the turn is asked for, so a bad
  // argument raises without involving the gate.
  if (!PyArg_ParseTuple(args, "i:setNativeFormat", &index)) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([engine, index] { engine->SetNativeFormat(index); })) {
    // Must run while the engine's error is still set and `call` still holds the turn, because it
    // reads that error and queries the device again.
    Capture_explainRefusedIndex(self, index);
    return NULL;
  }
  Py_RETURN_NONE;
}

// dimensions by position only; bitsPerPixel and fourCC either way.
#if ORVEL_PY3
#define CAPTURE_SETFORMAT_SIGNATURE "setFormat($self, dimensions, /, bitsPerPixel=None, fourCC=0, *, frameRate=None)"
#else
// Python 2 has no syntax for positional-only or keyword-only parameters, so its signature line
// leaves out the "/" and "*" marks.
#define CAPTURE_SETFORMAT_SIGNATURE "setFormat(dimensions, bitsPerPixel=None, fourCC=0, frameRate=None)"
#endif
PyDoc_STRVAR(
    Capture_setFormat_doc,
    ORVEL_DOC(
        CAPTURE_SETFORMAT_SIGNATURE,
        "Switch to the native format nearest dimensions (a (width, height) pair of ints) "
        "with exactly this bitsPerPixel and fourCC, at exactly that size. fourCC: an int or "
        "its 4 characters ('YUY2'). Without bitsPerPixel (fourCC given, e.g. "
        "setFormat((1280, 720), fourCC='MJPG')), the bit count of the native format of that code "
        "nearest the size. frameRate: frames per second (a number > 0); among the "
        "formats of the nearest size, the one whose rate comes nearest is connected at that "
        "nearest rate; None keeps the format's own. Returns None. Raises Orvel.error when "
        "no native format has that bit count and code, or the device refuses the size (its "
        "requested and offered attributes say what was asked and what the device has); "
        "ValueError for a name that is not 4 ASCII characters or a rate not above 0. " ORVEL_RECONFIGURES));
// An omitted compression code is 0, BI_RGB; it may be given by name ("YUY2").
// The frame rate is a keyword alone, so no positional call changes meaning;
// without it the chosen format's own rate stays.
static PyObject* Capture_setFormat(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  int width = 0, height = 0;
  PyObject* bitsValue = NULL;
  PyObject* fourCCValue = NULL;
  PyObject* rateValue = NULL;
  // Positional arguments are parsed on their own first, which leaves no position for frameRate:
  // setFormat((640, 480), 24, 0, 30) is a TypeError. The bit count and code are kept as objects,
  // to tell omitted, None and a number apart. They are borrowed from `args`, so nothing here is
  // released.
  if (!PyArg_ParseTuple(args, "(ii)|OO:setFormat", &width, &height, &bitsValue, &fourCCValue)) return NULL;
  if (kwargs != NULL) {
    static const char* keywords[] = {"bitsPerPixel", "fourCC", "frameRate", NULL};
    PyObject* bitsKeyword = NULL;
    PyObject* fourCCKeyword = NULL;
    // The empty tuple stands in for the positional arguments, so this second parse sees the
    // keywords alone. Names not in the list, `dimensions` among them, are refused by it.
    PyObject* none = PyTuple_New(0);
    if (none == NULL) return NULL;
    const int parsed = PyArg_ParseTupleAndKeywords(none, kwargs, "|OOO:setFormat", const_cast<char**>(keywords),
                                                   &bitsKeyword, &fourCCKeyword, &rateValue);
    Py_DECREF(none);
    if (!parsed) return NULL;
    // Neither parse knows what the other one found, so a duplicate has to be caught by hand. The
    // test is for presence and not for value: setFormat((640, 480), None, bitsPerPixel=24) is an
    // error as well.
    if ((bitsKeyword && bitsValue) || (fourCCKeyword && fourCCValue)) {
      PyErr_SetString(PyExc_TypeError, "setFormat() got an argument both by position and by keyword");
      return NULL;
    }
    if (bitsKeyword) bitsValue = bitsKeyword;
    if (fourCCKeyword) fourCCValue = fourCCKeyword;
  }
  // None counts as not given, so a caller can pass it by position to reach the code:
  // setFormat((1280, 720), None, 'MJPG').
  const bool bitsGiven = bitsValue != NULL && bitsValue != Py_None;
  // The test is whether a code was passed, not which one: fourCC=0 without a bit count gets
  // through and has its bit count looked up, while dimensions alone are refused.
  if (!bitsGiven && fourCCValue == NULL) {
    PyErr_SetString(PyExc_TypeError, "setFormat() needs bitsPerPixel, or a fourCC whose bit count the device offers");
    return NULL;
  }
  int32_t bitsPerPixel = 0;
  if (bitsGiven) {
    // As the one positional int it always was.
    int bits = 0;
    if (!PyArg_Parse(bitsValue, "i:setFormat", &bits)) return NULL;
    bitsPerPixel = bits;
  }
  int32_t fourCC = 0;
  if (fourCCValue != NULL && !FourccFromObject(fourCCValue, &fourCC)) return NULL;
  double framesPerSecond = 0.0;
  const bool rated = rateValue != NULL && rateValue != Py_None;
  // Every argument is converted before the turn is taken below, so a wrong code or rate raises
  // with the capture untouched.
  if (rated && !Capture_frameRate(rateValue, &framesPerSecond)) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([&] {
        // The lookup and the change happen in one engine call under one turn. If the lookup
        // throws, SetFormat does not run, and the failure takes the same path to the explanation
        // as a refused format.
        if (!bitsGiven) bitsPerPixel = engine->OfferedBitsPerPixel(width, height, fourCC);
        if (rated)
          engine->SetFormat(width, height, bitsPerPixel, fourCC, framesPerSecond);
        else
          engine->SetFormat(width, height, bitsPerPixel, fourCC);
      })) {
    // The pointer depends on what the caller gave and not on the variable, which may hold a
    // looked-up count by now; the explanation should report the request as it was made.
    Capture_explainRefusedFormat(self, width, height, bitsGiven ? &bitsPerPixel : NULL, fourCC,
                                 rated ? &framesPerSecond : NULL);
    return NULL;
  }
  Py_RETURN_NONE;
}

PyDoc_STRVAR(
    Capture_enumerateCrossbarInputs_doc,
    ORVEL_METHOD_DOC0("enumerateCrossbarInputs",
                      "Connector names of the crossbar's inputs (e.g. 'S-Video'), a list of str; empty "
                      "without a crossbar. With one, the graph is reconnected, stopped."));
static PyObject* Capture_enumerateCrossbarInputs(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":enumerateCrossbarInputs")) return NULL;
  // This is a query, yet it asks for the turn with kEndsWaits like a change does, because reading
  // the pins of a crossbar reconnects the graph.
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  std::vector<int32_t> codes;
  IVideoCapture* engine = self->capture;
  // An empty vector is not an error and becomes an empty list.
  if (!UnlockedEngineCall([&] { codes = engine->EnumerateCrossbarInputs(); })) return NULL;
  return Capture_connectorNames(codes);
}

PyDoc_STRVAR(
    Capture_enumerateCrossbarOutputs_doc,
    ORVEL_METHOD_DOC0("enumerateCrossbarOutputs",
                      "Connector names of the crossbar's outputs (e.g. 'Video Decoder'), a list of str; "
                      "empty without a crossbar. With one, the graph is reconnected, stopped."));
static PyObject* Capture_enumerateCrossbarOutputs(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":enumerateCrossbarOutputs")) return NULL;
  // Needs kEndsWaits for the same reason as the inputs: with a crossbar the graph is reconnected.
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  std::vector<int32_t> codes;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([&] { codes = engine->EnumerateCrossbarOutputs(); })) return NULL;
  return Capture_connectorNames(codes);
}

PyDoc_STRVAR(
    Capture_routeCrossbar_doc,
    ORVEL_METHOD_DOC(
        "routeCrossbar", "input, output",
        "Route the first crossbar input named input to the first output named output "
        "(str, matched exactly). Returns None; nothing happens without a crossbar. Raises "
        "Orvel.error 'could not find desired input' (or output) for a name no pin has. " ORVEL_RECONFIGURES));
// Pins are named by connector name, so of two pins of one type only the first
// can be chosen. Both lists are fetched before either name is looked at.
static PyObject* Capture_routeCrossbar(CaptureObject* self, PyObject* args) {
  // Both pointers lead into the str objects in `args`, which outlive this call, so the names need
  // no copy even while the lock is released.
  const char* inputName = NULL;
  const char* outputName = NULL;
  if (!PyArg_ParseTuple(args, "ss:routeCrossbar", &inputName, &outputName)) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  // `input` and `output` will point into these vectors, so they must stay unchanged until
  // RouteCrossBar has been called.
  std::vector<int32_t> inputs, outputs;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([&] {
        inputs = engine->EnumerateCrossbarInputs();
        outputs = engine->EnumerateCrossbarOutputs();
      }))
    return NULL;
  const int32_t* input = Capture_findConnector(inputs, inputName);
  if (input == NULL) {
    PyErr_SetString(OrvelError(), "could not find desired input");
    return NULL;
  }
  const int32_t* output = Capture_findConnector(outputs, outputName);
  if (output == NULL) {
    PyErr_SetString(OrvelError(), "could not find desired output");
    return NULL;
  }
  // The engine is given connector codes and not pin positions.
  if (!UnlockedEngineCall([&] { engine->RouteCrossBar(*input, *output); })) return NULL;
  Py_RETURN_NONE;
}

// setFormat needs the keyword macro because its function takes a third argument, `kwargs`; the
// others take two. The entry without a name ends the table.
PyMethodDef Capture_formatMethods[] = {
    CAPTURE_METHOD(getWidth),
    CAPTURE_METHOD(getHeight),
    CAPTURE_METHOD(getDimensions),
    CAPTURE_METHOD(getBitsPerPixel),
    CAPTURE_METHOD(getFourCC),
    CAPTURE_METHOD(getFormat),
    CAPTURE_METHOD(enumerateNativeFormats),
    CAPTURE_METHOD(setNativeFormat),
    CAPTURE_KEYWORD_METHOD(setFormat),
    CAPTURE_METHOD(enumerateCrossbarInputs),
    CAPTURE_METHOD(enumerateCrossbarOutputs),
    CAPTURE_METHOD(routeCrossbar),
    {NULL, NULL, 0, NULL},
};
