// deserialize(source, target_type): XML bytes to an instance of the class, validated as read.
#include "python/arguments.h"
#include "python/class_binding.h"
#include "python/entry_functions.h"
#include "python/read_ahead.h"

namespace quorbin::binding {

namespace {
constexpr const char* kParameters[] = {"source", "target_type"};
constexpr Signature kSignature{"deserialize", kParameters, 2};
}  // namespace

PyObject* deserialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[2] = {};
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound)) return nullptr;
  auto source = bytes_argument(kSignature, 0, bound[0]);
  if (!source) return nullptr;
  PyObject* target_type = class_argument(kSignature, 1, bound[1]);
  if (!target_type) return nullptr;

  ClassBindingRef binding = get_class_binding(target_type);
  if (!binding) return nullptr;
  // The bytes object is kept alive by the caller's argument for the whole call: read in place.
  return read_to_python(*source, DocumentFormat::Xml, *binding, target_type);
}

}  // namespace quorbin::binding
