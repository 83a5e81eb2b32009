/*
 * Looks for a name in the own `__dict__` of each class in a type's `__mro__`, so a caller learns
 * whether an attribute could exist without raising AttributeError. Any failure answers true.
 */
#include "python/type_namespaces.h"

#include "python/interned_name.h"
#include "python/py_ref.h"

namespace quorbin::binding {

namespace {
constinit InternedName mro_name{"__mro__"};
constinit InternedName dict_name{"__dict__"};
}  // namespace

bool mro_may_define(PyObject* type, PyObject* name) {
  PyObject* mro_key = mro_name.get();
  PyObject* dict_key = dict_name.get();
  if (name == nullptr || mro_key == nullptr || dict_key == nullptr) {
    PyErr_Clear();
    return true;
  }
  PyRef mro = PyRef::steal(PyObject_GetAttr(type, mro_key));
  if (!mro || !PyTuple_Check(mro.get())) {
    PyErr_Clear();
    return true;
  }
  const Py_ssize_t count = PyTuple_Size(mro.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* base = PyTuple_GetItem(mro.get(), i);
    if (base == reinterpret_cast<PyObject*>(&PyBaseObject_Type)) continue;
    PyRef own = PyRef::steal(PyObject_GetAttr(base, dict_key));
    // PySequence_Contains gives 1 when the name is found and -1 on error. Both answer true, as
    // does a class whose `__dict__` cannot be read.
    if (!own || PySequence_Contains(own.get(), name) != 0) {
      PyErr_Clear();
      return true;
    }
  }
  return false;
}

}  // namespace quorbin::binding
