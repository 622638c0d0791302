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
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

PyObject* Orvel_hostTime(PyObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":hostTime")) return NULL;
  return PyFloat_FromDouble(IVideoCapture::HostTimeSeconds());
}
