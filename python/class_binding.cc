// Stub: replaced by the real implementation.
#include "python/class_binding.h"
namespace quorbin::binding {
ClassBindingRef get_class_binding(PyObject* cls) {
  PyErr_SetString(PyExc_NotImplementedError, "class binding");
  return nullptr;
}
ClassBindingRef find_binding_by_type_name(std::string_view) { return nullptr; }
}  // namespace quorbin::binding
