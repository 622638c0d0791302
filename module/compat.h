// Python 2.7 and Python 3 from one source: every difference between the two C
// APIs that the module meets lives here, so the sources above it are written once
// in one vocabulary.
#pragma once

// Python.h comes before any system header (it sets feature macros); 2.7's
// headers still use `register`.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wregister"
#include <Python.h>
#pragma GCC diagnostic pop

#include <climits>
#include <cstring>
#include <string>

// Type objects are filled positionally up to their last used slot; the
// versions differ in how many slots follow.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#if PY_MAJOR_VERSION >= 3
#define ORVEL_PY3 1
#else
#define ORVEL_PY3 0
#endif

// The API version of the headers the module is compiled against, so the
// interpreter that matches them imports it without a version-mismatch warning.
#define ORVEL_API_VERSION PYTHON_API_VERSION

// The build hides every symbol by default; the init function must be seen. On
// Windows it is the one symbol the module exports.
#if defined(_WIN32)
#define ORVEL_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define ORVEL_EXPORT __attribute__((visibility("default")))
#else
#define ORVEL_EXPORT
#endif

// ORVEL_MODULE_INIT(name) { ... } defines the module's init function with a
// body that returns a new reference to the module, or NULL with an error set.
// On 3 that is PyInit_name itself; on 2 initname runs it and, as the 2.x C API
// has no way to report a failed init, ends the process on failure.
#if ORVEL_PY3
#define ORVEL_MODULE_INIT(name)                                  \
  static PyObject* OrvelModuleInit_##name(void);                 \
  extern "C" ORVEL_EXPORT PyObject* PyInit_##name(void) {        \
    return OrvelModuleInit_##name();                             \
  }                                                              \
  static PyObject* OrvelModuleInit_##name(void)
#else
#define ORVEL_MODULE_INIT(name)                                  \
  static PyObject* OrvelModuleInit_##name(void);                 \
  extern "C" ORVEL_EXPORT void init##name(void) {                \
    PyObject* module = OrvelModuleInit_##name();                 \
    if (module == NULL || PyErr_Occurred())                      \
      Py_FatalError("can't initialize module " #name);           \
    Py_DECREF(module);                                           \
  }                                                              \
  static PyObject* OrvelModuleInit_##name(void)
#endif

// A new module named `name` holding `methods`, as a new reference (on 2 the
// module table keeps its own, so the one returned here is the caller's).
#if ORVEL_PY3
#define ORVEL_MODULE_DEF(def, name, doc, methods) \
  static PyModuleDef def = {PyModuleDef_HEAD_INIT, name, doc, -1, methods, NULL, NULL, NULL, NULL}
#define ORVEL_MODULE_CREATE(def) PyModule_Create(&def)
#else
#define ORVEL_MODULE_DEF(def, name, doc, methods) \
  static const struct {                           \
    const char* m_name;                           \
    const char* m_doc;                            \
    PyMethodDef* m_methods;                       \
  } def = {name, doc, methods}
#define ORVEL_MODULE_CREATE(def)                                                                   \
  OrvelNewReference(Py_InitModule4(def.m_name, def.m_methods, const_cast<char*>(def.m_doc), NULL, \
                                   ORVEL_API_VERSION))
static inline PyObject* OrvelNewReference(PyObject* borrowed) {
  Py_XINCREF(borrowed);
  return borrowed;
}
#endif

// A docstring that opens with its call signature: on 3 in the form that
// becomes __text_signature__ (help() and inspect show it as the signature), on 2
// as a plain first line.
#if ORVEL_PY3
#define ORVEL_DOC(signature, text) signature "\n--\n\n" text
#else
#define ORVEL_DOC(signature, text) signature "\n\n" text
#endif
// The same for a method: no arguments, positional ones, or keyword ones (which
// may also be given positionally).
#if ORVEL_PY3
#define ORVEL_METHOD_DOC0(name, text) ORVEL_DOC(name "($self, /)", text)
#define ORVEL_METHOD_DOC(name, params, text) ORVEL_DOC(name "($self, " params ", /)", text)
#define ORVEL_METHOD_DOC_KW(name, params, text) ORVEL_DOC(name "($self, /, " params ")", text)
#else
#define ORVEL_METHOD_DOC0(name, text) ORVEL_DOC(name "()", text)
#define ORVEL_METHOD_DOC(name, params, text) ORVEL_DOC(name "(" params ")", text)
#define ORVEL_METHOD_DOC_KW(name, params, text) ORVEL_DOC(name "(" params ")", text)
#endif
// Positional ones followed by keyword-only ones (on 2, one plain list).
#if ORVEL_PY3
#define ORVEL_METHOD_DOC_KWONLY(name, params, kwonly, text) \
  ORVEL_DOC(name "($self, " params ", /, *, " kwonly ")", text)
#else
#define ORVEL_METHOD_DOC_KWONLY(name, params, kwonly, text) ORVEL_DOC(name "(" params ", " kwonly ")", text)
#endif
// A module function's positional-only mark, where signatures can show one.
#if ORVEL_PY3
#define ORVEL_POSITIONAL_ONLY ", /"
#else
#define ORVEL_POSITIONAL_ONLY ""
#endif
// A docstring that a table in another file refers to: PyDoc_STRVAR with
// external linkage (as CPython's PyDoc_STRVAR_shared), declared beside its
// function's declaration as `extern const char name[];`.
#define ORVEL_DOC_STRVAR_SHARED(name, str) const char name[] = PyDoc_STR(str)

// A new exception class deriving from Exception; `name` is "module.class".
static inline PyObject* OrvelException_New(const char* name) {
  return PyErr_NewException(const_cast<char*>(name), NULL, NULL);
}

// ints, text (str on both) and frame bytes (str on 2, bytes on 3).
#if ORVEL_PY3
#define OrvelInt_FromLong PyLong_FromLong
#define OrvelStr_FromString PyUnicode_FromString
#define OrvelBytes_FromStringAndSize PyBytes_FromStringAndSize
#define OrvelBytes_AsString PyBytes_AS_STRING
#define OrvelBytesOrText_Check(o) (PyBytes_Check(o) || PyUnicode_Check(o))
#else
#define OrvelInt_FromLong PyInt_FromLong
#define OrvelStr_FromString PyString_FromString
#define OrvelBytes_FromStringAndSize PyString_FromStringAndSize
#define OrvelBytes_AsString PyString_AS_STRING
#define OrvelBytesOrText_Check(o) (PyString_Check(o) || PyUnicode_Check(o))
#endif

// A 64-bit int (frame numbers, control ranges): int on both, and on 2 a long
// only beyond the platform's long (32 bits on Windows).
static inline PyObject* OrvelInt_FromInt64(long long value) {
#if ORVEL_PY3
  return PyLong_FromLongLong(value);
#else
  if (value >= LONG_MIN && value <= LONG_MAX) return PyInt_FromLong(static_cast<long>(value));
  return PyLong_FromLongLong(value);
#endif
}

// Text from UTF-8 bytes (device names): str on both, as bytes on 2 (its
// native text), decoded on 3. Text given by a script: str on both, and
// unicode too on 2; OrvelText_ToUTF8 copies out its UTF-8 bytes (false with an
// error set when it has none). Integers: int on both, and long on 2.
#if ORVEL_PY3
static inline PyObject* OrvelStr_FromUTF8(const char* text, Py_ssize_t size) {
  return PyUnicode_DecodeUTF8(text, size, "replace");
}
static inline bool OrvelText_Check(PyObject* o) { return PyUnicode_Check(o); }
static inline bool OrvelText_ToUTF8(PyObject* o, std::string* out) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(o, &size);
  if (text == NULL) return false;
  out->assign(text, static_cast<size_t>(size));
  return true;
}
static inline bool OrvelInteger_Check(PyObject* o) { return PyLong_Check(o); }
#else
static inline PyObject* OrvelStr_FromUTF8(const char* text, Py_ssize_t size) {
  return PyString_FromStringAndSize(text, size);
}
static inline bool OrvelText_Check(PyObject* o) { return PyString_Check(o) || PyUnicode_Check(o); }
static inline bool OrvelText_ToUTF8(PyObject* o, std::string* out) {
  PyObject* bytes = PyString_Check(o) ? (Py_INCREF(o), o) : PyUnicode_AsUTF8String(o);
  if (bytes == NULL) return false;
  out->assign(PyString_AS_STRING(bytes), static_cast<size_t>(PyString_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return true;
}
static inline bool OrvelInteger_Check(PyObject* o) { return PyInt_Check(o) || PyLong_Check(o); }
#endif

// Attribute lookup. A type's lookup function takes an OrvelAttrName, compares it
// with OrvelAttrNameIs (exact, byte for byte) and falls back on
// OrvelFindMethod. On 2 that is tp_getattr with Py_FindMethod over the method
// table, then the generic lookup (so __class__ and the type's descriptors are
// found and dir() lists them); on 3 it is tp_getattro with the generic lookup.
// ORVEL_TP_GETATTR and ORVEL_TP_GETATTRO fill the two slots accordingly; the
// table also goes in tp_methods on both, for dir() and help().
#if ORVEL_PY3
typedef PyObject* OrvelAttrName;
static inline bool OrvelAttrNameIs(OrvelAttrName name, const char* text) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &size) : NULL;
  if (utf8 == NULL) {
    PyErr_Clear();
    return false;
  }
  return static_cast<size_t>(size) == std::strlen(text) && std::memcmp(utf8, text, size) == 0;
}
static inline PyObject* OrvelFindMethod(PyMethodDef* methods, PyObject* self, OrvelAttrName name) {
  (void)methods;
  return PyObject_GenericGetAttr(self, name);
}
#define ORVEL_TP_GETATTR(f) 0
#define ORVEL_TP_GETATTRO(f) reinterpret_cast<getattrofunc>(f)
#else
typedef char* OrvelAttrName;
static inline bool OrvelAttrNameIs(OrvelAttrName name, const char* text) { return std::strcmp(name, text) == 0; }
static inline PyObject* OrvelFindMethod(PyMethodDef* methods, PyObject* self, OrvelAttrName name) {
  PyObject* found = Py_FindMethod(methods, self, name);
  if (found != NULL || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
  PyErr_Clear();
  PyObject* text = PyString_FromString(name);
  if (text == NULL) return NULL;
  found = PyObject_GenericGetAttr(self, text);
  Py_DECREF(text);
  return found;
}
#define ORVEL_TP_GETATTR(f) reinterpret_cast<getattrfunc>(f)
#define ORVEL_TP_GETATTRO(f) 0
#endif

// Buffer slots. Both versions export through bf_getbuffer/bf_releasebuffer
// (memoryview); 2 also has the old slots, which its buffer object and str()
// use, and needs a flag before it looks at bf_getbuffer. The old slots' handler
// types exist on 2 only, so on 3 ORVEL_BUFFER_PROCS drops them.
#if ORVEL_PY3
#define ORVEL_BUFFER_PROCS(read, segcount, chars, get, release) {get, release}
#define ORVEL_TPFLAGS_NEWBUFFER 0
#else
#define ORVEL_BUFFER_PROCS(read, segcount, chars, get, release) {read, NULL, segcount, chars, get, release}
#define ORVEL_TPFLAGS_NEWBUFFER Py_TPFLAGS_HAVE_NEWBUFFER
#endif

// A read-only, copy-free view of an object that exports its bytes: a buffer
// object on 2, a memoryview on 3. Holds a reference to `base`.
static inline PyObject* OrvelReadOnlyView(PyObject* base) {
#if ORVEL_PY3
  return PyMemoryView_FromObject(base);
#else
  return PyBuffer_FromObject(base, 0, Py_END_OF_BUFFER);
#endif
}
