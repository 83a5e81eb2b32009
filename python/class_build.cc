// Compiling one Python class into a Schema: Meta settings, fields with their metadata, mixed
// content branches.
#include <algorithm>
#include <string_view>
#include <utility>

#include "python/class_internal.h"
#include "python/errors.h"

namespace quorbin::binding::class_detail {

namespace {

using core::Field;
using core::FieldKind;

// The per-field metadata mapping. Every read is forgiving: a key whose access fails (a missing
// key, metadata that is None) or whose value has the wrong type counts as absent.
class Metadata {
 public:
  explicit Metadata(PyRef mapping) : mapping_(std::move(mapping)) {}

  [[nodiscard]] std::optional<std::string> text(const char* key) const {
    PyRef value = get(key);
    if (!value || !PyUnicode_Check(value.get())) return std::nullopt;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value.get(), &size);
    if (data == nullptr) {
      PyErr_Clear();
      return std::nullopt;
    }
    return std::string(data, static_cast<size_t>(size));
  }

  // True only for the bool True; false for anything else, absent included.
  [[nodiscard]] bool is_true(const char* key) const { return flag(key).value_or(false); }

  [[nodiscard]] std::optional<bool> flag(const char* key) const {
    PyRef value = get(key);
    if (!value || !PyBool_Check(value.get())) return std::nullopt;
    return value.get() == Py_True;
  }

 private:
  [[nodiscard]] PyRef get(const char* key) const {
    if (!mapping_) return {};
    PyRef name = PyRef::steal(PyUnicode_FromString(key));
    PyRef value = name ? PyRef::steal(PyObject_GetItem(mapping_.get(), name.get())) : PyRef();
    if (!value) PyErr_Clear();
    return value;
  }

  PyRef mapping_;
};

struct MetaSettings {
  core::RegexRef content_pattern;
  bool strict_root = false;
  std::optional<std::string> name;
  std::optional<std::string> namespace_uri;
  bool abstract = false;
};

// A non-empty str attribute of Meta, or none (absent, another type, or empty).
std::optional<std::optional<std::string>> nonempty_text(PyObject* meta, const char* name) {
  auto value = optional_attribute(meta, name);
  if (!value) return std::nullopt;
  std::optional<std::string> none;
  if (!*value || !PyUnicode_Check(value->get())) return none;
  auto text = str_text(value->get(), name);
  if (!text) return std::nullopt;
  if (text->empty()) return none;
  return std::optional<std::string>(std::move(*text));
}

// A bool attribute of Meta; false when absent or of another type.
std::optional<bool> meta_flag(PyObject* meta, const char* name) {
  auto value = optional_attribute(meta, name);
  if (!value) return std::nullopt;
  return value->get() == Py_True;
}

std::optional<MetaSettings> read_meta(PyObject* meta) {
  MetaSettings settings;
  if (meta == nullptr) return settings;
  auto pattern = optional_attribute(meta, "content_pattern");
  if (!pattern) return std::nullopt;
  if (*pattern) {
    auto text = str_text(pattern->get(), "Meta.content_pattern");
    if (!text) return std::nullopt;
    auto compiled = core::compile_regex(*text);
    if (!compiled) {
      raise_value_error(compiled.error());
      return std::nullopt;
    }
    settings.content_pattern = std::move(*compiled);
  }
  auto strict_root = meta_flag(meta, "strict_root");
  if (!strict_root) return std::nullopt;
  settings.strict_root = *strict_root;
  auto name = nonempty_text(meta, "name");
  if (!name) return std::nullopt;
  settings.name = std::move(*name);
  auto namespace_uri = nonempty_text(meta, "namespace");
  if (!namespace_uri) return std::nullopt;
  settings.namespace_uri = std::move(*namespace_uri);
  auto abstract = meta_flag(meta, "abstract");
  if (!abstract) return std::nullopt;
  settings.abstract = *abstract;
  return settings;
}

// typing.get_type_hints(cls), keeping Annotated so that pattern markers reach the analysis.
// Any failure, or a result that is not a dict, means no hints.
// Not inlined: its locals would enlarge the frames that nested classes are built through.
[[gnu::noinline]] PyRef type_hints(PyObject* cls) {
  PyObject* get_type_hints = typing_get_type_hints();
  if (get_type_hints == nullptr) {
    PyErr_Clear();
    return {};
  }
  PyRef args = PyRef::steal(PyTuple_Pack(1, cls));
  PyRef kwargs = PyRef::steal(PyDict_New());
  if (!args || !kwargs || PyDict_SetItemString(kwargs.get(), "include_extras", Py_True) < 0) {
    PyErr_Clear();
    return {};
  }
  PyRef hints = PyRef::steal(PyObject_Call(get_type_hints, args.get(), kwargs.get()));
  if (!hints || !PyDict_Check(hints.get())) {
    PyErr_Clear();
    return {};
  }
  return hints;
}

FieldKind field_kind(const Metadata& metadata) {
  const std::optional<std::string> type = metadata.text("type");
  if (!type) return FieldKind::Element;
  if (*type == "Attribute") return FieldKind::Attribute;
  if (*type == "Attributes") return FieldKind::Attributes;
  if (*type == "Text") return FieldKind::Text;
  if (*type == "Wildcard") return metadata.is_true("mixed") ? FieldKind::Text : FieldKind::Wildcard;
  return FieldKind::Element;
}

// The metadata steps after analysis: integer kind, tokens with collection and item facets,
// fixed, default.
// Not inlined: its locals would enlarge the frames that nested classes are built through.
[[gnu::noinline]] bool apply_metadata(const Metadata& metadata, Field& field) {
  if (auto kind_name = metadata.text("integer")) {
    auto kind = integer_kind(*kind_name);
    if (!kind) {
      raise_value_error("unknown integer kind");
      return false;
    }
    field.type = apply_integer_kind(field.type, *kind);
  }
  if (metadata.is_true("tokens")) {
    field.type = apply_tokens(field.type, metadata.is_true("collection"));
    if (auto json = metadata.text("item_facets")) {
      auto facets = core::read_facets_json(*json);
      if (!facets) {
        raise_value_error(facets.error());
        return false;
      }
      field.type = apply_item_facets(field.type, *facets);
    }
  }
  if (auto fixed = metadata.text("fixed")) field.fixed_value = std::move(fixed);
  if (auto value = metadata.text("default")) field.default_value = std::move(value);
  return true;
}

enum class FieldSource : uint8_t { Dataclass, Model };

PyRef field_metadata(PyObject* info, FieldSource source) {
  if (source == FieldSource::Dataclass) return attribute_or_null(info, "metadata");
  if (PyRef metadata = attribute_or_null(info, "trevil_metadata")) return metadata;
  return attribute_or_null(info, "json_schema_extra");
}

// A bool attribute of a dataclass field; `fallback` when absent, unreadable or not a bool.
bool field_flag(PyObject* info, const char* name, bool fallback) {
  PyRef value = attribute_or_null(info, name);
  if (!value || !PyBool_Check(value.get())) return fallback;
  return value.get() == Py_True;
}

// One field: its Field record appended to `fields` and its FieldBinding to `bindings`.
bool build_field(PyObject* name, PyObject* info, FieldSource source, PyObject* hints,
                 std::vector<Field>& fields, std::vector<FieldBinding>& bindings) {
  auto name_text = str_text(name, "field name");
  if (!name_text) return false;
  const Metadata metadata(field_metadata(info, source));

  Field field;
  field.name = *name_text;
  field.kind = field_kind(metadata);
  field.xml_name = metadata.text("name").value_or(*name_text);
  // An empty namespace is kept: it is no namespace, where an absent one is the type's when the
  // field is written (an unqualified local element of a type in a namespace needs the former).
  field.namespace_uri = metadata.text("namespace");
  field.nillable = metadata.is_true("nillable");
  const bool dataclass = source == FieldSource::Dataclass;
  const bool init = dataclass ? field_flag(info, "init", true) : true;
  const bool kw_only = dataclass ? field_flag(info, "kw_only", false) : false;

  PyRef annotation;
  if (hints != nullptr) {
    annotation = PyRef::borrow(PyDict_GetItemWithError(hints, name));
    if (!annotation && PyErr_Occurred()) return false;
  }
  if (!annotation) {
    annotation = PyRef::steal(PyObject_GetAttrString(info, dataclass ? "type" : "annotation"));
    if (!annotation) return false;
  }
  bindings.push_back(FieldBinding{annotation_target(annotation.get()), PyRef::borrow(name),
                                  init, kw_only});
  auto type = analyse_annotation(annotation.get());
  if (!type) return false;
  field.type = std::move(*type);
  if (!apply_metadata(metadata, field)) return false;
  fields.push_back(std::move(field));
  return true;
}

bool build_fields(PyObject* mapping, FieldSource source, PyObject* hints,
                  std::vector<Field>& fields, std::vector<FieldBinding>& bindings) {
  const char* what = source == FieldSource::Model ? "model_fields" : "__dataclass_fields__";
  if (!PyDict_Check(mapping)) {
    PyErr_Format(PyExc_TypeError, "%s must be a dict", what);
    return false;
  }
  // A snapshot: building nested classes runs Python code that could change the mapping.
  PyRef items = PyRef::steal(PyDict_Items(mapping));
  if (!items) return false;
  for (Py_ssize_t i = 0, n = PyList_Size(items.get()); i < n; ++i) {
    PyObject* pair = PyList_GetItem(items.get(), i);
    if (!build_field(PyTuple_GetItem(pair, 0), PyTuple_GetItem(pair, 1), source, hints, fields,
                     bindings))
      return false;
  }
  return true;
}

// One entry of Meta.mixed_branches: (kind, element name, namespace or None, type name).
std::optional<core::MixedBranch> mixed_branch(PyObject* item, PyObject* module,
                                              PyObject* builtins) {
  if (!PyTuple_Check(item) || PyTuple_Size(item) != 4) {
    PyErr_SetString(PyExc_TypeError, "a mixed branch must be a tuple of 4 elements");
    return std::nullopt;
  }
  auto kind = str_text(PyTuple_GetItem(item, 0), "mixed branch kind");
  if (!kind) return std::nullopt;
  auto name = str_text(PyTuple_GetItem(item, 1), "mixed branch element name");
  if (!name) return std::nullopt;
  std::optional<std::string> namespace_uri;
  if (PyObject* given = PyTuple_GetItem(item, 2); given != Py_None) {
    namespace_uri = str_text(given, "mixed branch namespace");
    if (!namespace_uri) return std::nullopt;
  }
  PyObject* type_name = PyTuple_GetItem(item, 3);
  if (!str_text(type_name, "mixed branch type name")) return std::nullopt;
  PyRef resolved = PyRef::steal(PyObject_GetAttr(module, type_name));
  if (!resolved) {
    PyErr_Clear();
    resolved = PyRef::steal(PyObject_GetAttr(builtins, type_name));
    if (!resolved) return std::nullopt;
  }
  auto type = analyse_annotation(resolved.get());
  if (!type) return std::nullopt;
  return core::MixedBranch{std::move(*kind), std::move(*name), std::move(namespace_uri),
                           std::move(*type)};
}

// Ordered mixed content, when Meta lists mixed branches.
// Not inlined: its locals would enlarge the frames that nested classes are built through.
[[gnu::noinline]] bool add_mixed_content(PyObject* cls, PyObject* meta, core::Schema& schema) {
  if (meta == nullptr) return true;
  auto branches = optional_attribute(meta, "mixed_branches");
  if (!branches) return false;
  if (!*branches) return true;
  auto items_name = optional_attribute(meta, "mixed_items");
  if (!items_name) return false;
  std::string items = "items";
  if (*items_name && PyUnicode_Check(items_name->get())) {
    auto text = str_text(items_name->get(), "Meta.mixed_items");
    if (!text) return false;
    items = std::move(*text);
  }
  std::optional<core::Schema::Position> items_field;
  for (core::Schema::Position i = 0; i < schema.fields().size() && !items_field; ++i)
    if (schema.field(i).name == items) items_field = i;
  if (!items_field) {
    raise_value_error("Mixed content model has no items field");
    return false;
  }

  PyRef module_name = PyRef::steal(PyObject_GetAttrString(cls, "__module__"));
  if (!module_name) return false;
  PyRef module = PyRef::steal(PyImport_Import(module_name.get()));
  if (!module) return false;
  PyObject* builtins = builtins_module();
  if (builtins == nullptr) return false;

  PyRef iterator = PyRef::steal(PyObject_GetIter(branches->get()));
  if (!iterator) return false;
  std::vector<core::MixedBranch> list;
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    auto branch = mixed_branch(item.get(), module.get(), builtins);
    if (!branch) return false;
    list.push_back(std::move(*branch));
  }
  if (PyErr_Occurred()) return false;
  // Without a branch for character data the items are the children a choice covers: text
  // between them is no item, and the other element fields keep their places.
  const bool element_only = std::ranges::none_of(
      list, [](const core::MixedBranch& branch) { return branch.name == "#text"; });
  schema.set_mixed_content(std::move(list), *items_field, element_only);
  return true;
}

}  // namespace

std::optional<BuiltClass> build_class(PyObject* cls, PyObject* dataclass_fields,
                                      PyObject* model_fields) {
  PyRef type_name = PyRef::steal(PyObject_GetAttrString(cls, "__name__"));
  if (!type_name) return std::nullopt;
  auto type_name_text = str_text(type_name.get(), "__name__");
  if (!type_name_text) return std::nullopt;

  auto meta = optional_attribute(cls, "Meta");
  if (!meta) return std::nullopt;
  auto settings = read_meta(meta->get());
  if (!settings) return std::nullopt;

  core::SchemaBuilder builder;
  builder.type_name = std::move(*type_name_text);
  builder.name = std::move(settings->name);
  builder.namespace_uri = std::move(settings->namespace_uri);
  builder.content_pattern = std::move(settings->content_pattern);
  builder.abstract = settings->abstract;
  builder.strict_root = settings->strict_root;

  BuiltClass built;
  const PyRef hints = type_hints(cls);
  if (model_fields != nullptr) {
    if (!build_fields(model_fields, FieldSource::Model, hints.get(), builder.fields, built.fields))
      return std::nullopt;
  } else if (dataclass_fields != nullptr) {
    if (!build_fields(dataclass_fields, FieldSource::Dataclass, hints.get(), builder.fields,
                      built.fields))
      return std::nullopt;
  }

  built.schema = core::Schema::build(std::move(builder));
  if (!add_mixed_content(cls, meta->get(), *built.schema)) return std::nullopt;
  return built;
}

}  // namespace quorbin::binding::class_detail
