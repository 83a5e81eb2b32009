// xml_to_json and json_to_xml: translation between XML and JSON under a class's Schema, or by
// fixed rules without one.
#include <string>

#include "core/parser/driver.h"
#include "core/serializer/serializer.h"
#include "core/transcoder/json_form.h"
#include "core/transcoder/schemaless.h"
#include "python/arguments.h"
#include "python/class_binding.h"
#include "python/entry_functions.h"
#include "python/errors.h"

namespace quorbin::binding {

namespace {

constexpr const char* kXmlToJsonParameters[] = {"source", "target_type", "schema_path",
                                                "root",   "indent",      "by_alias"};
constexpr Signature kXmlToJsonSignature{"xml_to_json", kXmlToJsonParameters, 1};
constexpr const char* kJsonToXmlParameters[] = {"source", "target_type", "schema_path", "root",
                                                "indent", "namespaces",  "ns_map"};
constexpr Signature kJsonToXmlSignature{"json_to_xml", kJsonToXmlParameters, 1};

PyObject* schema_files_unavailable() {
  PyErr_SetString(PyExc_NotImplementedError, "reading XSD schema files is not available yet");
  return nullptr;
}

// json_to_xml takes the map strictly: every key and value must be a str.
bool read_strict_ns_map(PyObject* dict, core::NamespaceMap& out) {
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &position, &key, &value)) {
    auto prefix = str_argument(kJsonToXmlSignature, 6, key);
    if (!prefix) return false;
    auto uri = str_argument(kJsonToXmlSignature, 6, value);
    if (!uri) return false;
    out.emplace_back(std::string(*prefix), std::string(*uri));
  }
  return true;
}

}  // namespace

PyObject* xml_to_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Signature& sig = kXmlToJsonSignature;
  PyObject* bound[6] = {};
  if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
  auto source = bytes_argument(sig, 0, bound[0]);
  if (!source) return nullptr;
  PyObject* target_type = nullptr;
  if (!optional_class_argument(sig, 1, bound[1], target_type)) return nullptr;
  if (bound[2] != nullptr && !str_argument(sig, 2, bound[2])) return nullptr;
  if (bound[3] != nullptr && !str_argument(sig, 3, bound[3])) return nullptr;
  std::optional<uint64_t> indent;
  if (!optional_indent_argument(sig, 4, bound[4], indent)) return nullptr;
  bool by_alias = true;
  if (!optional_bool_argument(sig, 5, bound[5], by_alias)) return nullptr;

  if (target_type == nullptr) {
    if (bound[2] != nullptr) return schema_files_unavailable();
    auto text = core::xml_to_json_schemaless(*source, indent);
    if (!text) return raise_core_error(text.error());
    return bytes_result(*text);
  }
  // With a class, schema_path and root are not used.
  ClassBindingRef binding = get_class_binding(target_type);
  if (!binding) return nullptr;
  auto value = core::read_document(*source, binding->schema, core::kDefaultDepthLimit);
  if (!value) return raise_core_error(value.error());
  auto text = core::write_json(*value, binding->schema, indent, by_alias);
  if (!text) return raise_core_error(text.error());
  return bytes_result(*text);
}

PyObject* json_to_xml(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Signature& sig = kJsonToXmlSignature;
  PyObject* bound[7] = {};
  if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
  auto source = bytes_argument(sig, 0, bound[0]);
  if (!source) return nullptr;
  PyObject* target_type = nullptr;
  if (!optional_class_argument(sig, 1, bound[1], target_type)) return nullptr;
  if (bound[2] != nullptr && !str_argument(sig, 2, bound[2])) return nullptr;
  std::optional<std::string_view> root;
  if (bound[3] != nullptr && !(root = str_argument(sig, 3, bound[3]))) return nullptr;
  std::optional<uint64_t> indent;
  if (!optional_indent_argument(sig, 4, bound[4], indent)) return nullptr;
  bool namespaces = true;
  if (!optional_bool_argument(sig, 5, bound[5], namespaces)) return nullptr;
  core::NamespaceMap pairs;
  if (bound[6] != nullptr) {
    PyObject* ns_map = dict_argument(sig, 6, bound[6]);
    if (!ns_map || !read_strict_ns_map(ns_map, pairs)) return nullptr;
  }

  if (target_type == nullptr) {
    if (bound[2] != nullptr) return schema_files_unavailable();
    auto text = core::json_to_xml_schemaless(*source, root, indent);
    if (!text) return raise_core_error(text.error());
    return bytes_result(*text);
  }
  ClassBindingRef binding = get_class_binding(target_type);
  if (!binding) return nullptr;
  auto value = core::read_json(*source, binding->schema);
  if (!value) return raise_core_error(value.error());
  // The root element is `root`, else the type's name (not its Meta element name).
  std::string root_name = root ? std::string(*root) : binding->schema->type_name();
  if (!namespaces) pairs.clear();
  auto document = core::serialize_value(root_name, *value, binding->schema, indent, namespaces,
                                        pairs);
  if (!document) return raise_core_error(document.error());
  return bytes_result(*document);
}

}  // namespace quorbin::binding
