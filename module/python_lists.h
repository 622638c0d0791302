// Lists made from the engine's vectors.
#pragma once

#include "module/compat.h"

// A new list of one new item per element, in order: `makeItem(element)` gives
// a new reference, or NULL with an error set. NULL with an error set, and no
// list left behind, when any item or the list cannot be made.
template <class Elements, class MakeItem>
PyObject* OrvelList_FromEach(const Elements& elements, MakeItem makeItem) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(elements.size()));
  if (list == NULL) return NULL;
  Py_ssize_t i = 0;
  for (const auto& element : elements) {
    PyObject* item = makeItem(element);
    if (item == NULL) {
      Py_DECREF(list);
      return NULL;
    }
    OrvelList_SET_ITEM(list, i++, item);
  }
  return list;
}
