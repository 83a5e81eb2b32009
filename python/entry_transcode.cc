// xml_to_json and json_to_xml: translation between XML and JSON under a class's Schema, or by
// fixed rules without one.
#include <string>

#include "core/parser/driver.h"
#include "core/serializer/serializer.h"
#include "core/transcoder/json_form.h"
#include "core/transcoder/schemaless.h"
#include "core/transcoder/typed_xml_to_json.h"
#include "python/arguments.h"
#include "python/class_binding.h"
#include "python/entry_functions.h"
#include "python/errors.h"
#include "python/unlocked.h"
#include "python/xml_schema.h"

namespace quorbin::binding {

namespace {

constexpr const char* kXmlToJsonParameters[] = {"source", "target_type", "schema_path",
                                                "root",   "indent",      "by_alias"};
constexpr Signature kXmlToJsonSignature{"xml_to_json", kXmlToJsonParameters, 1};
constexpr const char* kJsonToXmlParameters[] = {"source", "target_type", "schema_path", "root",
                                                "indent", "namespaces",  "ns_map"};
constexpr Signature kJsonToXmlSignature{"json_to_xml", kJsonToXmlParameters, 1};

// The Schema of the class when one is given (schema_path and root then unused), else of the
// schema file or XmlSchema; left null for the schema-less conversion. False with the Python
// error set.
bool chosen_schema(PyObject* target_type, const SchemaPath& schema_path,
                   std::optional<std::string_view> root, core::SchemaRef& schema) {
  if (target_type != nullptr) {
    ClassBindingRef binding = get_class_binding(target_type);
    if (binding) schema = binding->schema;
    return binding != nullptr;
  }
  if (schema_path.given()) schema = schema_of(schema_path, root);
  return !schema_path.given() || schema != nullptr;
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
  SourceBytes source;
  if (!source.take(sig, 0, bound[0])) return nullptr;
  PyObject* target_type = nullptr;
  if (!optional_class_argument(sig, 1, bound[1], target_type)) return nullptr;
  SchemaPath schema_path;
  if (!schema_path_argument(sig, 2, bound[2], schema_path)) return nullptr;
  std::optional<std::string_view> root;
  if (bound[3] != nullptr && !(root = str_argument(sig, 3, bound[3]))) return nullptr;
  std::optional<uint64_t> indent;
  if (!optional_indent_argument(sig, 4, bound[4], indent)) return nullptr;
  bool by_alias = true;
  if (!optional_bool_argument(sig, 5, bound[5], by_alias)) return nullptr;

  core::SchemaRef schema;
  if (!chosen_schema(target_type, schema_path, root, schema)) return nullptr;
  // Unlocked: the source is held for the call and the work reads only plain data. A class's
  // Schema is shared but immutable, save its DerivationSets and the pattern cache, which have
  // locks of their own; the tree is read, written and freed within the work.
  auto text = run_unlocked(source->size(), [&]() -> core::Result<std::string> {
    if (!schema) return core::xml_to_json_schemaless(*source, indent);
    return core::xml_to_json_typed(*source, schema, indent, by_alias);
  });
  if (!text) return raise_core_error(text.error());
  return bytes_result(std::move(*text));
}

PyObject* json_to_xml(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Signature& sig = kJsonToXmlSignature;
  PyObject* bound[7] = {};
  if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
  SourceBytes source;
  if (!source.take(sig, 0, bound[0])) return nullptr;
  PyObject* target_type = nullptr;
  if (!optional_class_argument(sig, 1, bound[1], target_type)) return nullptr;
  SchemaPath schema_path;
  if (!schema_path_argument(sig, 2, bound[2], schema_path)) return nullptr;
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

  core::SchemaRef schema;
  if (!chosen_schema(target_type, schema_path, root, schema)) return nullptr;
  if (!namespaces) pairs.clear();
  // Unlocked as in xml_to_json: `root` and `pairs` are copies or views of str objects the
  // caller's arguments keep alive, and the rest is plain data.
  auto document = run_unlocked(source->size(), [&]() -> core::Result<std::string> {
    if (!schema) return core::json_to_xml_schemaless(*source, root, indent);
    auto value = core::read_json(*source, schema);
    if (!value) return core::fail(std::move(value.error()));
    // The root element is `root`, else the type's name (not its Meta element name).
    std::string root_name = root ? std::string(*root) : schema->type_name();
    return core::serialize_value(root_name, *value, schema, indent, namespaces, pairs);
  });
  if (!document) return raise_core_error(document.error());
  return bytes_result(std::move(*document));
}

}  // namespace quorbin::binding
