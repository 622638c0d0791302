// The control methods of Capture: the device's picture and camera controls,
// listed, read and set while capturing goes on. A driver answers in its own
// time, so every engine call here releases the interpreter lock.
#include "module/compat.h"

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "module/capture_call.h"
#include "module/capture_object.h"
#include "module/engine_call.h"
#include "module/error_explanations.h"
#include "module/python_lists.h"

// A string literal, not a variable: the compiler joins it to the docstring literal written just
// before it, which is why each use follows that text with no comma.
#define ORVEL_CONTROL_UNITS                                                                       \
  "Values are ints in the device's own units, as its driver reports them. Controls never stop " \
  "or reconnect the graph: capturing goes on, and the next frames show a change."

// Builds one control's dict as a new reference, or returns NULL with an error set. Each `N` hands
// over the reference of the int just made, so nothing is released here; `O` adds a reference to
// the shared True or False. Changing an `N` to `O` would leak an int on each call.
static PyObject* Capture_controlDict(const IVideoCapture::Control& c) {
  return Py_BuildValue("{s:s,s:N,s:N,s:N,s:N,s:N,s:O,s:O}", "name", c.name.c_str(), "min",
                       OrvelInt_FromInt64(c.min), "max", OrvelInt_FromInt64(c.max), "step", OrvelInt_FromInt64(c.step),
                       "default", OrvelInt_FromInt64(c.defaultValue), "value", OrvelInt_FromInt64(c.value), "auto",
                       c.isAuto ? Py_True : Py_False, "canAuto", c.canAuto ? Py_True : Py_False);
}

PyDoc_STRVAR(
    Capture_enumerateControls_doc,
    ORVEL_METHOD_DOC0("enumerateControls",
                      "The device's picture and camera controls, in the order Brightness, Contrast, "
                      "Hue, Saturation, Sharpness, Gamma, ColorEnable, WhiteBalance, "
                      "BacklightCompensation, Gain, Pan, Tilt, Roll, Zoom, Exposure, Iris, Focus: a "
                      "list of dicts with keys name, min, max, step, default, value (ints but name), "
                      "auto and canAuto (bools); empty for a device without controls. " ORVEL_CONTROL_UNITS));
static PyObject* Capture_enumerateControls(CaptureObject* self, PyObject* args) {
  // The empty format refuses any argument with a TypeError; the text after the colon is the name
  // that message uses.
  if (!PyArg_ParseTuple(args, ":enumerateControls")) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  std::vector<IVideoCapture::Control> controls;
  // Copied to a local while the interpreter lock is still held, so the lambda need not read the
  // Python object without it.
  IVideoCapture* engine = self->capture;
  // The lambda fills a plain C++ vector and touches no Python object; the dicts are made only
  // after the lock is back.
  if (!UnlockedEngineCall([&] { controls = engine->EnumerateControls(); })) return NULL;
  return OrvelList_FromEach(controls, Capture_controlDict);
}

PyDoc_STRVAR(Capture_getControl_doc,
             ORVEL_METHOD_DOC("getControl", "name",
                              "The named control's setting as (value, auto). Raises Orvel.error for a name "
                              "that is no control's or a control the device lacks. " ORVEL_CONTROL_UNITS));
static PyObject* Capture_getControl(CaptureObject* self, PyObject* args) {
  const char* name = NULL;
  if (!PyArg_ParseTuple(args, "s:getControl", &name)) return NULL;
  CaptureCall call(self);
  if (!call) return NULL;
  IVideoCapture::Control control;
  IVideoCapture* engine = self->capture;
  // `name` points into the argument's own text; the copy gives the engine a C++ string to use
  // while the lock is released.
  const std::string wanted(name);
  if (!UnlockedEngineCall([&] { control = engine->GetControl(wanted); })) {
    // Reached with the engine's error already set, so NULL is returned whatever the explanation
    // adds.
    Capture_explainControlName(self, wanted);
    return NULL;
  }
  // `N` takes over the new int, while `O` adds a reference to the shared bool. A value of 128 set
  // by hand comes back as (128, False).
  return Py_BuildValue("(NO)", OrvelInt_FromInt64(control.value), control.isAuto ? Py_True : Py_False);
}

// A value argument: None for none, else an int of 64 bits (`tooLarge` when it
// is wider); whether the control takes it is the engine's to say.
static bool Capture_controlValue(PyObject* object, std::optional<int64_t>* value, bool* tooLarge) {
  *tooLarge = false;
  // An omitted argument and None both succeed with `value` left empty, which the caller reads as
  // "leave the value alone".
  if (object == NULL || object == Py_None) return true;
  // bool derives from int, so without the second test True would pass as the value 1.
  if (!OrvelInteger_Check(object) || PyBool_Check(object)) {
    PyErr_Format(PyExc_TypeError, "setControl() value must be an int or None, not %.100s",
                 OrvelTypeName(object).c_str());
    return false;
  }
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(object, &overflow);
  // -1 is both a real value and the failure mark, so only a pending error tells them apart. For -1
  // itself no error is set, overflow is 0 and -1 is stored; for 2**63 the call also returns -1
  // with no error, but overflow is 1.
  if (v == -1 && PyErr_Occurred()) return false;
  if (overflow != 0) {
    *tooLarge = true;
    // Succeeds with `value` still empty: the caller reports the width later, once the engine has
    // accepted the control's name.
    return true;
  }
  *value = static_cast<int64_t>(v);
  return true;
}

PyDoc_STRVAR(Capture_setControl_doc,
             ORVEL_METHOD_DOC_KW("setControl", "name, value=None, auto=None",
                                 "Set the named control's value (by hand, unless auto is true) and/or its "
                                 "automatic mode (auto: True, False or None); returns None. TypeError "
                                 "when neither is given. Raises ValueError, setting nothing, for a "
                                 "value outside [min, max] or off the step, or a mode the control lacks; "
                                 "Orvel.error for a name that is no control's or a control the device "
                                 "lacks. " ORVEL_CONTROL_UNITS));
// A value outside the control's range or off its step, or a mode it lacks,
// raises ValueError before anything is set.
static PyObject* Capture_setControl(CaptureObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"name", "value", "auto", NULL};
  const char* name = NULL;
  // Must start as NULL, since parsing leaves the variable of an omitted optional argument
  // untouched. The objects it does store are borrowed from the call's arguments.
  PyObject* valueArg = NULL;
  PyObject* autoArg = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|OO:setControl", const_cast<char**>(keywords), &name, &valueArg,
                                   &autoArg))
    return NULL;
  std::optional<int64_t> value;
  bool tooLarge = false;
  if (!Capture_controlValue(valueArg, &value, &tooLarge)) return NULL;
  std::optional<bool> automatic;
  if (autoArg != NULL && autoArg != Py_None) {
    // Only a bool: any object has a truth value, and 'false' is true.
    if (!PyBool_Check(autoArg)) {
      PyErr_Format(PyExc_TypeError, "setControl() auto must be True, False or None, not %.100s",
                   OrvelTypeName(autoArg).c_str());
      return NULL;
    }
    // There is a single True object, so comparing pointers is enough. False gives an optional
    // holding false, which differs from the empty one that None leaves.
    automatic = autoArg == Py_True;
  }
  // `tooLarge` counts as a value given; otherwise setControl('Gain', 2**64) would be told that it
  // needs a value.
  if (!value && !tooLarge && !automatic) {
    PyErr_SetString(PyExc_TypeError, "setControl() needs a value, auto=True or False, or both");
    return NULL;
  }
  // Lives until the function returns, so the check and the setting below are made within the same
  // call on the object.
  CaptureCall call(self);
  if (!call) return NULL;
  IVideoCapture* engine = self->capture;
  const std::string wanted(name);
  std::string fault;
  // There are two outcomes to tell apart: a failed call leaves an error set, as for an unknown
  // name, while a setting the control refuses comes back as text in `fault`.
  if (!UnlockedEngineCall([&] { fault = engine->ControlSettingFault(wanted, value, automatic); })) {
    Capture_explainControlName(self, wanted);
    return NULL;
  }
  // Tested before `fault`, because the engine was given an empty value in place of the wide one
  // and its answer does not cover it.
  if (tooLarge) {
    PyErr_Format(PyExc_ValueError, "%s takes values that fit 64 bits", name);
    return NULL;
  }
  if (!fault.empty()) {
    PyErr_SetString(PyExc_ValueError, fault.c_str());
    return NULL;
  }
  // Reached only with an empty `fault`. The engine gets the same name, value and mode that it has
  // just checked.
  if (!UnlockedEngineCall([&] { engine->SetControl(wanted, value, automatic); })) return NULL;
  Py_RETURN_NONE;
}

// The functions above are static, so this table is how they are reached from outside; the entry of
// NULLs ends it.
PyMethodDef Capture_controlMethods[] = {
    CAPTURE_METHOD(enumerateControls),
    CAPTURE_METHOD(getControl),
    CAPTURE_KEYWORD_METHOD(setControl),
    {NULL, NULL, 0, NULL},
};
