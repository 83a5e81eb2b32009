// serialize(obj, target_type=None, indent=None, namespaces=None, ns_map=None): an instance of a
// bound class to XML bytes, validated as written.
#include <string>
#include <utility>

#include "core/serializer/serializer.h"
#include "python/arguments.h"
#include "python/class_binding.h"
#include "python/entry_functions.h"
#include "python/errors.h"
#include "python/from_python.h"

namespace quorbin::binding {

namespace {
constexpr const char* kParameters[] = {"obj", "target_type", "indent", "namespaces", "ns_map"};
constexpr Signature kSignature{"serialize", kParameters, 1};

// One side of an ns_map pair: a str as UTF-8, anything else (None included) as "". A str that
// is not valid Unicode keeps its surrogates, so that the prefix table reports it as bad UTF-8.
bool map_text(PyObject* object, std::string& out) {
  out.clear();
  if (!PyUnicode_Check(object)) return true;
  PyRef bytes = PyRef::steal(PyUnicode_AsEncodedString(object, "utf-8", "surrogatepass"));
  if (!bytes) return false;
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) return false;
  out.assign(data, static_cast<size_t>(size));
  return true;
}

bool read_ns_map(PyObject* dict, core::NamespaceMap& out) {
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  std::string prefix;
  std::string uri;
  while (PyDict_Next(dict, &position, &key, &value)) {
    if (!map_text(key, prefix) || !map_text(value, uri)) return false;
    out.emplace_back(prefix, uri);
  }
  return true;
}

}  // namespace

PyObject* serialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[5] = {};
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound)) return nullptr;
  PyObject* obj = bound[0];
  PyObject* target_type = nullptr;
  if (!optional_class_argument(kSignature, 1, bound[1], target_type)) return nullptr;
  std::optional<uint64_t> indent;
  if (!optional_indent_argument(kSignature, 2, bound[2], indent)) return nullptr;
  bool namespaces = true;
  if (!optional_bool_argument(kSignature, 3, bound[3], namespaces)) return nullptr;
  PyObject* ns_map = nullptr;
  if (bound[4] != nullptr && (ns_map = dict_argument(kSignature, 4, bound[4])) == nullptr)
    return nullptr;

  if (target_type == nullptr) target_type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  ClassBindingRef binding = get_class_binding(target_type);
  if (!binding) return nullptr;
  auto root = from_python(obj, binding->schema, binding.get());
  if (!root) return nullptr;
  core::NamespaceMap pairs;
  // With namespaces off no prefix table is built, so the map would go unused.
  if (namespaces && ns_map != nullptr && !read_ns_map(ns_map, pairs)) return nullptr;

  auto document = core::serialize_value(binding->schema->name(), *root, binding->schema, indent,
                                        namespaces, pairs);
  if (!document) return raise_core_error(document.error());
  return PyBytes_FromStringAndSize(document->data(), static_cast<Py_ssize_t>(document->size()));
}

}  // namespace quorbin::binding
