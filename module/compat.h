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

// Tables (methods, attributes) leave their closing entry's fields unnamed.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#if PY_MAJOR_VERSION >= 3
#define ORVEL_PY3 1
#else
#define ORVEL_PY3 0
#endif

// Built on the Limited API (3.11 on: one module for every later interpreter):
// types are heap types, and only the stable ABI's calls are used.
#if defined(Py_LIMITED_API)
#define ORVEL_HEAP_TYPES 1
#else
#define ORVEL_HEAP_TYPES 0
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

// The module keeps its own state safe without the interpreter lock (each piece
// behind a lock of its own or an atomic, the engine behind CallGate): a
// free-threaded Python need not turn the GIL on for it.
static inline int OrvelModule_DeclareNoGIL(PyObject* module) {
#if defined(Py_GIL_DISABLED)
  return PyUnstable_Module_SetGIL(module, Py_MOD_GIL_NOT_USED);
#else
  (void)module;
  return 0;
#endif
}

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
#if ORVEL_HEAP_TYPES
#define OrvelBytes_AsString PyBytes_AsString
#else
#define OrvelBytes_AsString PyBytes_AS_STRING
#endif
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

// Types. Each source describes its type once, as a PyType_Spec: name, size,
// flags and a slot table; OrvelType_Make makes the type, which lives as
// long as the process. On the Limited API that is a heap type, made final,
// immutable and not instantiable from Python, as a static type is. Elsewhere
// the slots fill a static type: 2 has no PyType_FromSpec, and before 3.10 a
// heap type cannot refuse instantiation or attribute assignment.

// PyType_Spec and the slot numbers the 3 headers define (object.h, typeslots.h; the
// buffer slots from 3.9 on), for the headers that lack them.
#if !ORVEL_PY3
typedef struct {
  int slot;
  void* pfunc;
} PyType_Slot;
typedef struct {
  const char* name;
  int basicsize;
  int itemsize;
  unsigned int flags;
  PyType_Slot* slots;
} PyType_Spec;
#define Py_bf_getbuffer 1
#define Py_bf_releasebuffer 2
#define Py_tp_dealloc 52
#define Py_tp_doc 56
#define Py_tp_iter 62
#define Py_tp_iternext 63
#define Py_tp_methods 64
#define Py_tp_repr 66
#define Py_tp_getset 73
#endif
#if ORVEL_PY3 && !defined(Py_bf_getbuffer)
#define Py_bf_getbuffer 1
#define Py_bf_releasebuffer 2
#endif

// Buffer slots. Both versions export through bf_getbuffer/bf_releasebuffer
// (memoryview); 2 also has the old slots, which its buffer object and str()
// use, and needs a flag before it looks at bf_getbuffer. The old slots exist on
// 2 only: ORVEL_OLD_BUFFER_SLOTS gives their entries of a slot table there and
// nothing on 3.
#if ORVEL_PY3
#define ORVEL_OLD_BUFFER_SLOTS(read, segcount, chars)
#else
#define ORVEL_bf_getreadbuffer 1001
#define ORVEL_bf_getsegcount 1002
#define ORVEL_bf_getcharbuffer 1003
#define ORVEL_OLD_BUFFER_SLOTS(read, segcount, chars)                                            \
  {ORVEL_bf_getreadbuffer, reinterpret_cast<void*>(read)},                                        \
      {ORVEL_bf_getsegcount, reinterpret_cast<void*>(segcount)},                                  \
      {ORVEL_bf_getcharbuffer, reinterpret_cast<void*>(chars)},
#endif

// A slot table's entry for a function of any type.
#define ORVEL_SLOT(slot, function) {slot, reinterpret_cast<void*>(function)}

#if ORVEL_HEAP_TYPES
static inline PyTypeObject* OrvelType_Make(const PyType_Spec* description) {
  PyType_Spec final = *description;
  final.flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE;
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&final));
}
#else
static inline PyTypeObject* OrvelType_Make(const PyType_Spec* description) {
  static const PyTypeObject blank = {PyVarObject_HEAD_INIT(NULL, 0)};
  PyTypeObject* type = new PyTypeObject(blank);
  PyBufferProcs* buffer = new PyBufferProcs();
  type->tp_name = description->name;
  type->tp_basicsize = description->basicsize;
  type->tp_itemsize = description->itemsize;
  type->tp_flags = description->flags;
  for (const PyType_Slot* slot = description->slots; slot->slot != 0; ++slot) {
    void* f = slot->pfunc;
    switch (slot->slot) {
      case Py_tp_dealloc: type->tp_dealloc = reinterpret_cast<destructor>(f); break;
      case Py_tp_doc: type->tp_doc = static_cast<const char*>(f); break;
      case Py_tp_methods: type->tp_methods = static_cast<PyMethodDef*>(f); break;
      case Py_tp_repr: type->tp_repr = reinterpret_cast<reprfunc>(f); break;
      case Py_tp_getset: type->tp_getset = static_cast<PyGetSetDef*>(f); break;
      case Py_tp_iter: type->tp_iter = reinterpret_cast<getiterfunc>(f); break;
      case Py_tp_iternext: type->tp_iternext = reinterpret_cast<iternextfunc>(f); break;
      case Py_bf_getbuffer: buffer->bf_getbuffer = reinterpret_cast<getbufferproc>(f); break;
      case Py_bf_releasebuffer: buffer->bf_releasebuffer = reinterpret_cast<releasebufferproc>(f); break;
#if !ORVEL_PY3
      case ORVEL_bf_getreadbuffer: buffer->bf_getreadbuffer = reinterpret_cast<readbufferproc>(f); break;
      case ORVEL_bf_getsegcount: buffer->bf_getsegcount = reinterpret_cast<segcountproc>(f); break;
      case ORVEL_bf_getcharbuffer: buffer->bf_getcharbuffer = reinterpret_cast<charbufferproc>(f); break;
#endif
      default:
        PyErr_Format(PyExc_SystemError, "%s: slot %d is not filled here", description->name, slot->slot);
        return NULL;
    }
  }
  if (buffer->bf_getbuffer != NULL) {
    type->tp_as_buffer = buffer;
#if !ORVEL_PY3
    type->tp_flags |= Py_TPFLAGS_HAVE_NEWBUFFER;
#endif
  }
  if (PyType_Ready(type) < 0) return NULL;
  return type;
}
#endif

// An object's allocation and release: a heap type's instances hold a
// reference to their type.
#define OrvelObject_New(Object, type) PyObject_New(Object, type)
static inline void OrvelObject_Del(PyObject* self) {
#if ORVEL_HEAP_TYPES
  PyTypeObject* type = Py_TYPE(self);
  PyObject_Free(self);
  Py_DECREF(type);
#else
  PyObject_Del(self);
#endif
}

// An object's type's name as the interpreter's own messages give it (tp_name:
// "module.name" for a static type outside builtins, else the bare name).
static inline std::string OrvelTypeName(PyObject* object) {
#if ORVEL_HEAP_TYPES
  PyTypeObject* type = Py_TYPE(object);
  PyObject* name = PyType_GetName(type);
  PyObject* module = (PyType_GetFlags(type) & Py_TPFLAGS_HEAPTYPE)
                         ? NULL
                         : PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__");
  std::string text;
  const char* utf8 = module != NULL && PyUnicode_Check(module) ? PyUnicode_AsUTF8AndSize(module, NULL) : NULL;
  if (utf8 != NULL && std::strcmp(utf8, "builtins") != 0) text = std::string(utf8) + ".";
  utf8 = name != NULL ? PyUnicode_AsUTF8AndSize(name, NULL) : NULL;
  if (utf8 != NULL) text += utf8;
  Py_XDECREF(module);
  Py_XDECREF(name);
  PyErr_Clear();
  return text;
#else
  return Py_TYPE(object)->tp_name;
#endif
}

// Bytes' contents and lists' items: the checked calls where the Limited API
// has no macros.
#if ORVEL_HEAP_TYPES
#define OrvelList_SET_ITEM(list, i, item) PyList_SetItem(list, i, item)
#define OrvelList_GET_ITEM PyList_GetItem
#define OrvelList_GET_SIZE PyList_Size
#else
#define OrvelList_SET_ITEM PyList_SET_ITEM
#define OrvelList_GET_ITEM PyList_GET_ITEM
#define OrvelList_GET_SIZE PyList_GET_SIZE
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
