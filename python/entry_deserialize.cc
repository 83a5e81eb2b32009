// deserialize(source, target_type): XML bytes to an instance of the class, validated as read.
#include "core/parser/driver.h"
#include "python/arguments.h"
#include "python/class_binding.h"
#include "python/entry_functions.h"
#include "python/errors.h"
#include "python/gc_pause.h"
#include "python/to_python.h"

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
  auto root = core::read_document(*source, binding->schema, core::kDefaultDepthLimit);
  if (!root) return raise_core_error(root.error());
  GcPause pause;
  return to_python(*root, core::FieldType::complex(binding->schema), target_type, nullptr);
}

}  // namespace quorbin::binding
