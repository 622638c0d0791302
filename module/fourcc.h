// Compression codes by name: four ASCII letters stand for the code whose bytes
// they are, lowest first ("YUY2" is 0x32595559); 0 is BI_RGB.
#pragma once

#include "module/compat.h"

#include <cstdint>
#include <string>

// "RGB" for BI_RGB, the code's four letters when they are printable, else hex.
std::string FourccName(int32_t fourCC);

// A compression code given as an int or as four ASCII characters; false with
// ValueError (not four ASCII characters), OverflowError or TypeError set.
bool FourccFromObject(PyObject* value, int32_t* fourCC);

// Orvel.fourcc(name) and Orvel.fourccName(code).
PyObject* Orvel_fourcc(PyObject* self, PyObject* args);
extern const char Orvel_fourcc_doc[];
PyObject* Orvel_fourccName(PyObject* self, PyObject* args);
extern const char Orvel_fourccName_doc[];
