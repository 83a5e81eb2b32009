#include "python/xml_iterator.h"

namespace quorbin::binding {
namespace {

struct XmlIteratorObject {
  PyObject_HEAD
};

// Until the reading state exists, every iterator is already exhausted.
PyObject* iterator_next(PyObject*) { return nullptr; }

// Instances of a heap type hold a reference to their type; the collector has to see it.
int iterator_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  return 0;
}

void iterator_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_object(self);
  Py_DECREF(type);
}

PyType_Slot kSlots[] = {
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(iterator_next)},
    {Py_tp_traverse, reinterpret_cast<void*>(iterator_traverse)},
    {Py_tp_dealloc, reinterpret_cast<void*>(iterator_dealloc)},
    {0, nullptr},
};

// GC-aware from the start: an iterator will hold the caller's class, which can lead back to it.
PyType_Spec kSpec = {
    "quorbin._quorbin.XmlIterator",
    static_cast<int>(sizeof(XmlIteratorObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION |
        Py_TPFLAGS_IMMUTABLETYPE,
    kSlots,
};

}  // namespace

PyTypeObject* xml_iterator_type() {
  static PyObject* type = nullptr;  // guarded by the interpreter lock, never released
  if (type == nullptr) type = PyType_FromSpec(&kSpec);
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace quorbin::binding
