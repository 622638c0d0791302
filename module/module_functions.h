// Module functions beside Capture and listDevices, each in its own file.
#pragma once

#include "module/compat.h"

// device_functions.cc
PyObject* Orvel_listDeviceInfo(PyObject* self, PyObject* args);
extern const char Orvel_listDeviceInfo_doc[];
PyObject* Orvel_waitDeviceChange(PyObject* self, PyObject* args, PyObject* kwargs);
extern const char Orvel_waitDeviceChange_doc[];
PyObject* Orvel_hostTime(PyObject* self, PyObject* args);
PyObject* Orvel_usePortal(PyObject* self, PyObject* args, PyObject* kwargs);
extern const char Orvel_usePortal_doc[];
extern const char Orvel_hostTime_doc[];
// wait_any.cc
PyObject* Orvel_waitAny(PyObject* self, PyObject* args, PyObject* kwargs);
extern const char Orvel_waitAny_doc[];
