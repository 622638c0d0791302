// The format and crossbar methods of Capture.
#include "module/compat.h"

#include <cstring>
#include <vector>

#include "capture/connector_names.h"
#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/fourcc.h"

// A list of one new item per element, or NULL with no list left behind.
template <class T, class MakeItem>
static PyObject* Capture_list(const std::vector<T>& elements, MakeItem make_item) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(elements.size()));
  if (list == NULL) return NULL;
  for (size_t i = 0; i < elements.size(); ++i) {
    PyObject* item = make_item(elements[i]);
    if (item == NULL) {
      Py_DECREF(list);
      return NULL;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

static PyObject* Capture_connectorNames(const std::vector<int32_t>& codes) {
  return Capture_list(codes, [](int32_t code) { return OrvelStr_FromString(ConnectorTypeName(code)); });
}

// The first pin whose connector name is exactly `name`, or null.
static const int32_t* Capture_findConnector(const std::vector<int32_t>& codes, const char* name) {
  for (const int32_t& code : codes)
    if (std::strcmp(ConnectorTypeName(code), name) == 0) return &code;
  return NULL;
}

PyObject* Capture_enumerateNativeFormats(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":enumerateNativeFormats")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  std::vector<VideoFormat> formats;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([&] { formats = engine->EnumerateNativeVideoFormats(); })) return NULL;
  return Capture_list(formats, [](const VideoFormat& format) {
    return Py_BuildValue("((ii)ii)", format.width, format.height, format.bitsPerPixel, format.fourCC);
  });
}

PyObject* Capture_setNativeFormat(CaptureObject* self, PyObject* args) {
  int index = 0;
  if (!PyArg_ParseTuple(args, "i:setNativeFormat", &index)) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([engine, index] { engine->SetNativeFormat(index); })) return NULL;
  Py_RETURN_NONE;
}

// An omitted compression code is 0, BI_RGB; it may be given by name ("YUY2").
// The frame rate is a keyword alone, so no positional call changes meaning;
// without it the chosen format's own rate stays.
PyObject* Capture_setFormat(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  int width = 0, height = 0, bitsPerPixel = 0;
  PyObject* fourCCValue = NULL;
  PyObject* rateValue = NULL;
  if (!PyArg_ParseTuple(args, "(ii)i|O:setFormat", &width, &height, &bitsPerPixel, &fourCCValue)) return NULL;
  if (kwargs != NULL) {
    static const char* keywords[] = {"frameRate", NULL};
    PyObject* none = PyTuple_New(0);
    if (none == NULL) return NULL;
    const int parsed =
        PyArg_ParseTupleAndKeywords(none, kwargs, "|O:setFormat", const_cast<char**>(keywords), &rateValue);
    Py_DECREF(none);
    if (!parsed) return NULL;
  }
  int32_t fourCC = 0;
  if (fourCCValue != NULL && !FourccFromObject(fourCCValue, &fourCC)) return NULL;
  double framesPerSecond = 0.0;
  const bool rated = rateValue != NULL && rateValue != Py_None;
  if (rated && !Capture_frameRate(rateValue, &framesPerSecond)) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([&] {
        if (rated)
          engine->SetFormat(width, height, bitsPerPixel, fourCC, framesPerSecond);
        else
          engine->SetFormat(width, height, bitsPerPixel, fourCC);
      }))
    return NULL;
  Py_RETURN_NONE;
}

PyObject* Capture_enumerateCrossbarInputs(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":enumerateCrossbarInputs")) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  std::vector<int32_t> codes;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([&] { codes = engine->EnumerateCrossbarInputs(); })) return NULL;
  return Capture_connectorNames(codes);
}

PyObject* Capture_enumerateCrossbarOutputs(CaptureObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":enumerateCrossbarOutputs")) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
  std::vector<int32_t> codes;
  IVideoCapture* engine = self->capture;
  if (!UnlockedEngineCall([&] { codes = engine->EnumerateCrossbarOutputs(); })) return NULL;
  return Capture_connectorNames(codes);
}

// Pins are named by connector name, so of two pins of one type only the first
// can be chosen. Both lists are fetched before either name is looked at.
PyObject* Capture_routeCrossbar(CaptureObject* self, PyObject* args) {
  const char* inputName = NULL;
  const char* outputName = NULL;
  if (!PyArg_ParseTuple(args, "ss:routeCrossbar", &inputName, &outputName)) return NULL;
  CaptureCall call(self, CallGate::Call::kEndsWaits);
  if (!call) return NULL;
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
  if (!UnlockedEngineCall([&] { engine->RouteCrossBar(*input, *output); })) return NULL;
  Py_RETURN_NONE;
}
