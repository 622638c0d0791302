// The frame rate methods of Capture: modes with their rates, the connected
// rate, and switching rate at the connected size and format.
#include "module/compat.h"

#include <cmath>
#include <vector>

#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/mode_type.h"
#include "module/python_lists.h"

// Carries frame rates between Python and the capture engine in both directions. Each method parses
// its arguments first, then reaches the engine through a wrapper and returns NULL as soon as one
// reports failure. Rates are rounded only on the way out to Python; a requested rate is checked by
// Capture_frameRate and reaches the engine exactly as given.
static const char kRateRange[] = "a frame rate is a finite number of frames per second above 0";

// Writes *framesPerSecond only on success; on false a TypeError or ValueError is normally set, or
// whatever error the value's own conversion raised.
bool Capture_frameRate(PyObject* value, double* framesPerSecond) {
  // True is no rate, though it is an int.
  if (!PyNumber_Check(value) || OrvelBytesOrText_Check(value) || PyBool_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "a frame rate is a number of frames per second");
    return false;
  }
  const double rate = PyFloat_AsDouble(value);
  // -1.0 is both PyFloat_AsDouble's failure mark and a possible argument, so only a pending error
  // tells them apart. A real -1.0 goes on to the range check below.
  if (rate == -1.0 && PyErr_Occurred()) {
    // An int beyond what a double holds is outside the range, not an error of arithmetic.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
    PyErr_Clear();
    PyErr_SetString(PyExc_ValueError, kRateRange);
    return false;
  }
  // NaN needs the isfinite test: it compares false with everything, so rate <= 0 alone would let
  // it through. Infinity, 0 and -5 are refused here too.
  if (!std::isfinite(rate) || rate <= 0) {
    PyErr_SetString(PyExc_ValueError, kRateRange);
    return false;
  }
  *framesPerSecond = rate;
  return true;
}

// Rates as a person writes them: DirectShow's 100 ns units give 333333 for
// 30 frames/s (30.00003...), 333667 for 29.97; a thousandth of a frame per
// second is finer than any device's rate.
static double Capture_roundedRate(double framesPerSecond) { return std::round(framesPerSecond * 1000.0) / 1000.0; }

PyObject* OrvelModeList(const std::vector<IVideoCapture::VideoMode>& modes) {
  return OrvelList_FromEach(modes, [](IVideoCapture::VideoMode rounded) {
    rounded.framesPerSecond = Capture_roundedRate(rounded.framesPerSecond);
    return OrvelMode_New(rounded);
  });
}

PyDoc_STRVAR(
    Capture_enumerateNativeModes_doc,
    ORVEL_METHOD_DOC0("enumerateNativeModes",
                      "The native formats with their frame rates: a list of Orvel.Mode, each the tuple "
                      "((width, height), bitsPerPixel, fourCC, framesPerSecond) with those names (and width, "
                      "height, topDown, fourCCName), at the positions of "
                      "enumerateNativeFormats(), the rate a float from the format's AvgTimePerFrame, rounded "
                      "to a thousandth of a frame per second (30.0, 29.97, 59.94; 0.0 when it states none). Does not touch the graph. Raises Orvel.error when the "
                      "device's formats cannot be read."));
static PyObject* Capture_enumerateNativeModes(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":enumerateNativeModes")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  std::vector<IVideoCapture::VideoMode> modes;
  IVideoCapture* engine = self->capture;
  // The lambda touches only C++ data, since it runs without the interpreter lock. The Python list
  // is built afterwards, when the lock is held again.
  if (!UnlockedEngineCall([&] { modes = engine->EnumerateNativeModes(); })) return NULL;
  return OrvelModeList(modes);
}

PyDoc_STRVAR(
    Capture_getFrameRate_doc,
    ORVEL_METHOD_DOC0("getFrameRate",
                      "The connected format's frame rate in frames per second (float, rounded to a "
                      "thousandth: 30.0, 29.97, 59.94; 0.0 when it states none; after a failed "
                      "reconfiguration, the last connection's)."));
static PyObject* Capture_getFrameRate(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":getFrameRate")) return NULL;
  // Cached with the format, so read at once like it.
  double rate = 0;
  if (!CaptureRead(self, [&](IVideoCapture& engine) { rate = engine.GetFrameRate(); })) return NULL;
  // Rounded by the same function as the modes' rates, so equal engine rates compare equal in
  // Python whichever method returned them.
  return PyFloat_FromDouble(Capture_roundedRate(rate));
}

PyDoc_STRVAR(
    Capture_setFrameRate_doc,
    ORVEL_METHOD_DOC("setFrameRate", "framesPerSecond",
                     "Connect the current size and format at the frame rate nearest framesPerSecond (a "
                     "number > 0) that the device offers: exactly that rate when a format's range holds "
                     "it. Returns None. Raises ValueError for a rate not above 0. " ORVEL_RECONFIGURES));
static PyObject* Capture_setFrameRate(CaptureObject* self, PyObject* args) {
  PyObject* value = NULL;
  if (!PyArg_ParseTuple(args, "O:setFrameRate", &value)) return NULL;
  double framesPerSecond = 0.0;
  // Converting the value can run Python code, such as an object's __float__, so it is done before
  // the object's turn is taken. A bad rate therefore raises without disturbing the capture.
  if (!Capture_frameRate(value, &framesPerSecond)) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([engine, framesPerSecond] { engine->SetFrameRate(framesPerSecond); })) return NULL;
  Py_RETURN_NONE;
}

PyMethodDef Capture_frameRateMethods[] = {
    CAPTURE_METHOD(enumerateNativeModes),
    CAPTURE_METHOD(getFrameRate),
    CAPTURE_METHOD(setFrameRate),
    {NULL, NULL, 0, NULL},
};
