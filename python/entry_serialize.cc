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
#include "python/xml_from_objects.h"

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

namespace {

// serialize by either road: straight from the objects first unless `via_values`, else (and
// whenever that walk declines) through instance values, which make every check in its order.
PyObject* serialize_by(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       bool via_values) {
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
  core::NamespaceMap pairs;
  if (!via_values) {
    // The map is read as the other road reads it, after the objects: reading it runs no code
    // of the caller's, so the order is not seen.
    if (namespaces && ns_map != nullptr && !read_ns_map(ns_map, pairs)) {
      if (!clear_for_retry()) return nullptr;
    } else if (auto direct = xml_from_objects(obj, *binding, indent, namespaces, pairs)) {
      return bytes_result(std::move(*direct));
    } else if (!clear_for_retry()) {
      return nullptr;
    }
    pairs.clear();
  }
  auto root = from_python(obj, binding->schema, binding.get());
  if (!root) return nullptr;
  // With namespaces off no prefix table is built, so the map would go unused.
  if (namespaces && ns_map != nullptr && !read_ns_map(ns_map, pairs)) return nullptr;

  auto document = core::serialize_value(binding->schema->name(), *root, binding->schema, indent,
                                        namespaces, pairs);
  if (!document) return raise_core_error(document.error());
  return bytes_result(std::move(*document));
}

}  // namespace

PyObject* serialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return serialize_by(args, nargs, kwnames, false);
}

PyObject* serialize_via_values(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return serialize_by(args, nargs, kwnames, true);
}

}  // namespace quorbin::binding
