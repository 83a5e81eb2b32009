// Stub: replaced by the real implementation.
#include "python/to_python.h"
namespace quorbin::binding {
PyObject* to_python(const core::Value&, const core::FieldType&, PyObject*, const FieldBinding*) {
  Py_RETURN_NONE;
}
}  // namespace quorbin::binding
