/*
 * Translates compression codes between their 32-bit integer form and their four-character
 * spelling, for C++ callers and for two Python functions. Fourcc_fromText packs text for both
 * FourccFromObject and Orvel_fourcc; FourccName goes the other way, and Orvel_fourccName adds the
 * bit depth for code 0. Nothing is kept between calls.
 */
#include "module/fourcc.h"

#include <cstdio>

std::string FourccName(int32_t fourCC) {
  if (fourCC == 0) return "RGB";
  std::string letters;
  for (int shift = 0; shift < 32; shift += 8) {
    // The shift runs on the unsigned value, so a negative code brings in no sign bits. 844715353
    // is 0x32595559 and gives 0x59, 0x55, 0x59, 0x32: 'YUY2'.
    char c = static_cast<char>((static_cast<uint32_t>(fourCC) >> shift) & 0xFF);
    // One byte outside printable ASCII turns the whole name into hex: 3 gives '0x00000003'. Bytes
    // from 0x80 up fail one of the two tests whether char is signed or not.
    if (c < 0x20 || c > 0x7E) {
      char hex[16];
      std::snprintf(hex, sizeof(hex), "0x%08x", static_cast<uint32_t>(fourCC));
      return hex;
    }
    letters += c;
  }
  return letters;
}

static bool Fourcc_fromText(PyObject* text, int32_t* fourCC) {
  std::string letters;
  if (!OrvelText_ToUTF8(text, &letters)) return false;
  // UTF-8 of anything beyond ASCII has bytes >= 0x80, so four bytes below it
  // are four characters.
  bool ascii = letters.size() == 4;
  for (unsigned char c : letters) ascii = ascii && c < 0x80;
  if (!ascii) {
    PyErr_SetString(PyExc_ValueError, "a FourCC is 4 ASCII characters");
    return false;
  }
  uint32_t code = 0;
  // Starting at the last letter leaves the first in the lowest byte: 'YUY2' grows as 0x32, 0x3259,
  // 0x325955, 0x32595559.
  for (int i = 3; i >= 0; --i) code = (code << 8) | static_cast<unsigned char>(letters[static_cast<size_t>(i)]);
  *fourCC = static_cast<int32_t>(code);
  return true;
}

bool FourccFromObject(PyObject* value, int32_t* fourCC) {
  if (OrvelText_Check(value)) return Fourcc_fromText(value, fourCC);
  // bool is a subclass of int in Python, so True would otherwise pass as code 1.
  if (PyBool_Check(value) || !OrvelInteger_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "a FourCC is an int or 4 ASCII characters (str)");
    return false;
  }
  // Either reading of the 32 bits: as biCompression's unsigned value or as
  // the signed one enumerateNativeFormats shows.
  int overflow = 0;
  long long code = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (code == -1 && PyErr_Occurred()) return false;
  // A value too large for long long comes back as -1 with overflow set and no exception, which the
  // range test alone would accept. Within range, 4294967295 and -1 end as the same 32 bits.
  if (overflow != 0 || code < INT32_MIN || code > static_cast<long long>(UINT32_MAX)) {
    PyErr_SetString(PyExc_ValueError, "a FourCC has 32 bits: from -2147483648 to 4294967295");
    return false;
  }
  *fourCC = static_cast<int32_t>(static_cast<uint32_t>(code));
  return true;
}

ORVEL_DOC_STRVAR_SHARED(Orvel_fourcc_doc,
                        ORVEL_DOC("fourcc(name" ORVEL_POSITIONAL_ONLY ")",
                                  "The compression code (int) of a FourCC's 4 characters, lowest byte first: "
                                  "fourcc('YUY2') is 844715353. Raises ValueError unless name is 4 ASCII characters."));
PyObject* Orvel_fourcc(PyObject* self, PyObject* args) {
  PyObject* name = NULL;
  if (!PyArg_ParseTuple(args, "O:fourcc", &name)) return NULL;
  if (!OrvelText_Check(name)) {
    PyErr_SetString(PyExc_TypeError, "fourcc() takes 4 ASCII characters (str)");
    return NULL;
  }
  int32_t code = 0;
  if (!Fourcc_fromText(name, &code)) return NULL;
  return OrvelInt_FromLong(code);
}

ORVEL_DOC_STRVAR_SHARED(Orvel_fourccName_doc,
                        ORVEL_DOC("fourccName(code, bitsPerPixel=None" ORVEL_POSITIONAL_ONLY ")",
                                  "The name of a compression code (int): its 4 characters ('YUY2' for 844715353), "
                                  "'RGB' for 0 (uncompressed RGB), or hex such as '0x00000003' when they are not "
                                  "printable. With bitsPerPixel (int), uncompressed RGB says its depth: 'RGB24', "
                                  "'RGB32'."));
PyObject* Orvel_fourccName(PyObject* self, PyObject* args) {
  PyObject* value = NULL;
  PyObject* bits = Py_None;
  if (!PyArg_ParseTuple(args, "O|O:fourccName", &value, &bits)) return NULL;
  if (bits != Py_None && (PyBool_Check(bits) || !OrvelInteger_Check(bits))) {
    PyErr_SetString(PyExc_TypeError, "fourccName() takes a bit count (int) after the code");
    return NULL;
  }
  // FourccFromObject would also accept text, so it is turned away here first.
  if (OrvelText_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "fourccName() takes a compression code (int)");
    return NULL;
  }
  int32_t code = 0;
  if (!FourccFromObject(value, &code)) return NULL;
  // Only code 0 uses the depth's value: (0, 24) gives 'RGB24'.
  if (code == 0 && bits != Py_None) {
    const long depth = PyLong_AsLong(bits);
    if (depth == -1 && PyErr_Occurred()) return NULL;
    char name[32];
    std::snprintf(name, sizeof(name), "RGB%ld", depth);
    return OrvelStr_FromString(name);
  }
  return OrvelStr_FromString(FourccName(code).c_str());
}
