// Orvel.listDeviceInfo(), Orvel.waitDeviceChange(), Orvel.usePortal() and Orvel.hostTime().
#include "module/module_functions.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/video_capture.h"
#include "module/engine_call.h"
#include "module/frame_waits.h"
#include "module/main_thread.h"
#include "module/python_lists.h"

// Sets `key` of `dict` to a new text object; false with an error set.
static bool DeviceInfo_setText(PyObject* dict, const char* key, const std::string& text) {
  // The size goes along with the data, so this line does not depend on a terminating NUL.
  PyObject* value = OrvelStr_FromUTF8(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (value == NULL) return false;
  const int result = PyDict_SetItemString(dict, key, value);
  // PyDict_SetItemString takes a reference of its own instead of stealing this one, so ours is
  // dropped whether the insertion worked or not; the result is kept first and tested afterwards.
  Py_DECREF(value);
  return result == 0;
}

// Builds one entry of the list. The keys "id" and "path" must keep these names, because
// DeviceInfo_fromList reads them back when a script passes the list as `known`.
static PyObject* DeviceInfo_dict(const DeviceInfo& info) {
  PyObject* dict = PyDict_New();
  if (dict == NULL) return NULL;
  // The chain stops at the first step that fails, and that step's exception stays set for the
  // caller. Py_True and Py_False need no extra reference, since the dict adds its own.
  if (!DeviceInfo_setText(dict, "name", info.friendlyName) || !DeviceInfo_setText(dict, "path", info.path) ||
      !DeviceInfo_setText(dict, "id", info.id) ||
      PyDict_SetItemString(dict, "virtual", info.isVirtual ? Py_True : Py_False) < 0) {
    // A partly filled dict is dropped, so a caller gets either an entry with all four keys or
    // NULL.
    Py_DECREF(dict);
    return NULL;
  }
  return dict;
}

ORVEL_DOC_STRVAR_SHARED(Orvel_listDeviceInfo_doc,
                        ORVEL_DOC("listDeviceInfo()",
                                  "The video input devices in listDevices() order, one dict each: 'name' (the "
                                  "friendly name), 'path' (a name that stays the device's own while others come and "
                                  "go, which Capture(device=...) also takes), 'id' (what the device is wherever it is "
                                  "plugged in: the same camera after a replug that renumbers it, distinct for twins; "
                                  "Capture(device=...) takes it after paths), 'virtual' (bool: a software device, not "
                                  "hardware). Devices are listed in the order they appeared, oldest first."));
// Both listDeviceInfo() and waitDeviceChange() return through here, so what one gives can be
// handed to the other as `known`.
static PyObject* DeviceInfo_list(const std::vector<DeviceInfo>& infos) {
  return OrvelList_FromEach(infos, DeviceInfo_dict);
}

PyObject* Orvel_listDeviceInfo(PyObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":listDeviceInfo")) return NULL;
  std::vector<DeviceInfo> infos;
  // The vector is filled with the interpreter lock released, which is allowed because it holds
  // plain C++ values; the Python objects are made from it afterwards, with the lock held again.
  if (!UnlockedEngineCall([&] { infos = IVideoCapture::ListDeviceInfo(); })) return NULL;
  return DeviceInfo_list(infos);
}

ORVEL_DOC_STRVAR_SHARED(
    Orvel_waitDeviceChange_doc,
    ORVEL_DOC("waitDeviceChange(timeout=None, known=None)",
              "Wait until a video input device appears or goes, against the devices there as the call "
              "begins, and return the devices there now, as listDeviceInfo() lists them.\n\n"
              "timeout: seconds (a number >= 0) or None for no limit. Returns None when the time ran out. "
              "known: a list that listDeviceInfo() or waitDeviceChange() returned; the wait is then against "
              "it, and ends at once when the devices there differ from it already, so that a loop that "
              "passes each list it gets back misses no change that comes between its calls. "
              "The platform tells of devices as they come and go (PipeWire's registry, V4L2 device files in "
              "/dev, the configuration manager on Windows); where it tells nothing the call looks by itself "
              "every 2 seconds. Ctrl-C raises KeyboardInterrupt. Raises Orvel.error as listDeviceInfo() "
              "does."));
// The devices of a list listDeviceInfo() returned, by what a change compares
// (each one's id and path); false with TypeError set for anything else.
static bool DeviceInfo_fromList(PyObject* list, std::vector<DeviceInfo>* infos) {
  // One text serves both a wrong container and a wrong entry inside a proper one.
  static const char kNotAList[] = "known must be a list of device dicts, as listDeviceInfo() returns";
  if (!PyList_Check(list) && !PyTuple_Check(list)) {
    PyErr_SetString(PyExc_TypeError, kNotAList);
    return false;
  }
  const Py_ssize_t count = PySequence_Size(list);
  if (count < 0) return false;
  for (Py_ssize_t i = 0; i < count; ++i) {
    // This is a new reference. It must last until the texts are copied into `info`, because `id`
    // and `path` below are borrowed from the dict it may be keeping alive.
    PyObject* item = PySequence_GetItem(list, i);
    if (item == NULL) return false;
    DeviceInfo info;
    bool ok = PyDict_Check(item);
    if (ok) {
      // A missing key gives NULL without an exception, so a dict lacking "id" or "path" ends up at
      // the shared TypeError below.
      PyObject* id = PyDict_GetItemString(item, "id");  // borrowed
      PyObject* path = PyDict_GetItemString(item, "path");
      ok = id != NULL && path != NULL && OrvelText_Check(id) && OrvelText_Check(path) &&
           OrvelText_ToUTF8(id, &info.id) && OrvelText_ToUTF8(path, &info.path);
    }
    Py_DECREF(item);
    if (!ok) {
      // An error that a text conversion has already set is kept, and the general message is used
      // when there is none.
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, kNotAList);
      return false;
    }
    // Just id and path are filled in, so a dict without "name" or "virtual" is accepted too.
    infos->push_back(info);
  }
  return true;
}

PyObject* Orvel_waitDeviceChange(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"timeout", "known", NULL};
  PyObject* value = NULL;
  // Starting from None makes an omitted `known` and an explicit None the same thing.
  PyObject* knownList = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:waitDeviceChange", const_cast<char**>(keywords), &value,
                                   &knownList))
    return NULL;
  bool given = false;
  bool limited = false;
  IVideoCapture::Clock::duration timeout{};
  if (!Capture_timeout(value, &given, &limited, &timeout)) return NULL;
  std::vector<DeviceInfo> known;
  if (knownList != Py_None && !DeviceInfo_fromList(knownList, &known)) return NULL;
  // The limit becomes a fixed point in time before the wait starts, so waking up in between does
  // not lengthen it: timeout=2.5 ends 2.5 seconds after this line. Without a limit the value is
  // computed but not passed on.
  const IVideoCapture::Clock::time_point deadline = IVideoCapture::Clock::now() + timeout;
  std::vector<DeviceInfo> infos;
  bool changed = false;
  PyThreadState* saved = NULL;
  // Asked while the lock is still held. On a thread that signals do not reach, the engine gets no
  // interrupt callback at all.
  const bool signals = OrvelSignalsReachThisThread();
  const std::exception_ptr failure = Capture_waitReleased(&saved, [&] {
    // An empty `known` list still passes a pointer, to an empty vector, and so means "no devices
    // were there"; None passes NULL, and the wait compares with the devices present as it begins.
    changed = IVideoCapture::WaitForDeviceChange(&infos, limited ? &deadline : NULL,
                                                 signals ? OrvelSignalsInterrupt : NULL, &saved,
                                                 knownList != Py_None ? &known : NULL);
  });
  // The wait hands its exception back instead of throwing it. It is thrown again inside EngineCall
  // because SetErrorFromEngineFailure can translate an exception only while it is being handled.
  if (failure && !EngineCall([&] { std::rethrow_exception(failure); })) return NULL;
  if (PyErr_Occurred()) return NULL;  // a signal handler raised
  // None tells a timeout apart from a change that left no device, which returns an empty list.
  if (!changed) Py_RETURN_NONE;
  return DeviceInfo_list(infos);
}

ORVEL_DOC_STRVAR_SHARED(Orvel_hostTime_doc,
                        ORVEL_DOC("hostTime()",
                                  "The host's monotonic clock in seconds (float): CLOCK_MONOTONIC on Linux, "
                                  "QueryPerformanceCounter on Windows. getFrameHostTime() reads the same clock."));
PyObject* Orvel_hostTime(PyObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":hostTime")) return NULL;
  return PyFloat_FromDouble(IVideoCapture::HostTimeSeconds());
}

ORVEL_DOC_STRVAR_SHARED(
    Orvel_usePortal_doc,
    ORVEL_DOC("usePortal(flag, timeout=60.0)",
              "Reach the cameras through the desktop's Camera portal (flag true) or directly (false). Inside a "
              "Flatpak sandbox (where /.flatpak-info exists) the portal is the default and the only way to a "
              "camera; elsewhere a script may choose it.\n\n"
              "With the portal, the next listDevices(), listDeviceInfo() or Capture() asks the desktop for "
              "access to the cameras (the user may be asked), then for its PipeWire connection, and the cameras "
              "it grants are the devices, ahead of the virtual card; no V4L2 device is listed. A grant is kept "
              "until the connection ends. timeout: seconds (a number > 0) that a request for access may wait "
              "for the desktop's answer, the interpreter lock released. Returns None at once. Those calls then "
              "raise Orvel.error with '... - Camera access was refused by the desktop' on a refusal, '... - The "
              "desktop did not answer the request for camera access in time' after the timeout, and '... - The "
              "desktop's camera portal could not be reached' without a session bus or portal. On Windows "
              "nothing changes."));
PyObject* Orvel_usePortal(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"flag", "timeout", NULL};
  PyObject* flag = NULL;
  double timeout = 60.0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|d:usePortal", const_cast<char**>(keywords), &flag, &timeout))
    return NULL;
  // Any object with a truth value will do as the flag; -1 means that finding its truth value
  // raised, and that exception is passed on.
  const int use = PyObject_IsTrue(flag);
  if (use < 0) return NULL;
  // NaN fails both comparisons; a limit past a day is no limit a user means.
  if (!(timeout > 0.0 && timeout <= 86400.0)) {
    // For example, 0, -1 and 86401 are refused here, while 0.5 and 86400 pass.
    PyErr_SetString(PyExc_ValueError, "timeout must be a number of seconds above 0, up to 86400");
    return NULL;
  }
  // Both arguments have been checked by now, so a call that raised leaves the earlier choice as it
  // was.
  IVideoCapture::UsePortal(use != 0, timeout);
  Py_RETURN_NONE;
}
