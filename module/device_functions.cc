// Orvel.listDeviceInfo() and Orvel.hostTime().
#include "module/module_functions.h"

#include <string>
#include <vector>

#include "capture/video_capture.h"
#include "module/engine_call.h"

// Sets `key` of `dict` to a new text object; false with an error set.
static bool DeviceInfo_setText(PyObject* dict, const char* key, const std::string& text) {
  PyObject* value = OrvelStr_FromUTF8(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (value == NULL) return false;
  const int result = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return result == 0;
}

static PyObject* DeviceInfo_dict(const DeviceInfo& info) {
  PyObject* dict = PyDict_New();
  if (dict == NULL) return NULL;
  if (!DeviceInfo_setText(dict, "name", info.friendlyName) || !DeviceInfo_setText(dict, "path", info.path) ||
      PyDict_SetItemString(dict, "virtual", info.isVirtual ? Py_True : Py_False) < 0) {
    Py_DECREF(dict);
    return NULL;
  }
  return dict;
}

ORVEL_DOC_STRVAR_SHARED(Orvel_listDeviceInfo_doc,
                        ORVEL_DOC("listDeviceInfo()",
                                  "The video input devices in listDevices() order, one dict each: 'name' (the "
                                  "friendly name), 'path' (a name that stays the device's own while others come and "
                                  "go, which Capture(device=...) also takes), 'virtual' (bool: a software device, not "
                                  "hardware). Devices are listed in the order they appeared, oldest first."));
PyObject* Orvel_listDeviceInfo(PyObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":listDeviceInfo")) return NULL;
  std::vector<DeviceInfo> infos;
  if (!UnlockedEngineCall([&] { infos = IVideoCapture::ListDeviceInfo(); })) return NULL;
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(infos.size()));
  if (list == NULL) return NULL;
  for (size_t i = 0; i < infos.size(); ++i) {
    PyObject* item = DeviceInfo_dict(infos[i]);
    if (item == NULL) {
      Py_DECREF(list);
      return NULL;
    }
    OrvelList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

ORVEL_DOC_STRVAR_SHARED(Orvel_hostTime_doc,
                        ORVEL_DOC("hostTime()",
                                  "The host's monotonic clock in seconds (float): CLOCK_MONOTONIC on Linux, "
                                  "QueryPerformanceCounter on Windows. getFrameHostTime() reads the same clock."));
PyObject* Orvel_hostTime(PyObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":hostTime")) return NULL;
  return PyFloat_FromDouble(IVideoCapture::HostTimeSeconds());
}
