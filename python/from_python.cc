// Instance values from Python objects: objects along their Schema, fields by their type,
// repeated fields and mixed items.
#include "python/from_python.h"

#include <string>
#include <utility>
#include <vector>

#include "python/errors.h"
#include "python/from_python_scalar.h"
#include "python/recursion_guard.h"

namespace quorbin::binding {

using core::Field;
using core::FieldKind;
using core::FieldType;
using core::MixedBranch;
using core::Object;
using core::Record;
using core::Schema;
using core::SchemaRef;
using core::SimpleType;
using core::Value;
using core::ValueList;

using namespace from_python_detail;

namespace {

// A field's value: empty when it is not given.
using Slot = std::optional<Value>;

std::optional<Value> convert_object(PyObject* object, const SchemaRef& schema,
                                    const ClassBinding* binding);

bool assign(std::optional<Value> converted, Slot& out) {
  if (!converted) return false;
  out = std::move(*converted);
  return true;
}

// The attribute under a field's Schema name, for types read without a binding; null when it
// cannot be read.
PyRef field_attribute(PyObject* object, const std::string& name) {
  PyRef key = PyRef::steal(
      PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict"));
  if (!key) {
    PyErr_Clear();
    return PyRef();
  }
  return attribute_or_null(object, key.get());
}

// A nested object of complex type `type`, with the binding registered for it if any. A back
// reference whose type is gone has nothing to write the object with: the field stays absent.
bool nested_object(PyObject* value, const FieldType& type, Slot& out) {
  const SchemaRef nested = type.complex_link().shared();
  if (!nested) return true;
  const ClassBindingRef binding = find_binding_for_schema(*nested);
  return assign(convert_object(value, nested, binding.get()), out);
}

std::optional<Value> repeated_item(PyObject* item, const Field& field,
                                   const SimpleType* token_item) {
  if (token_item != nullptr) return token_list(item, *token_item, field.name);
  if (field.kind == FieldKind::Wildcard) return captured_element(item);
  // Items are written as text; a bool's text must be the lexical form, not Python's "True".
  if (PyBool_Check(item) &&
      field.type.item().simple_type().underlying().kind == SimpleType::Kind::Bool)
    return Value::string(item == Py_True ? "true" : "false");
  return string_value(item, true);
}

// A repeated field: a list gives a List, anything else leaves the field absent. The length is
// taken once, and each index is checked against the list as it is now, since converting an item
// may run code that shortens it.
bool repeated_value(PyObject* value, const Field& field, Slot& out) {
  if (!PyList_Check(value)) return true;
  const FieldType& inner = field.type.item();
  const Py_ssize_t length = PyList_Size(value);
  SchemaRef nested;
  ClassBindingRef nested_binding;
  if (inner.kind() == FieldType::Kind::Complex) {
    nested = inner.complex_link().shared();
    if (nested) nested_binding = find_binding_for_schema(*nested);
  }
  const SimpleType* token_item =
      inner.kind() == FieldType::Kind::Simple ? token_item_type(inner.simple_type()) : nullptr;
  ValueList items;
  items.reserve(static_cast<size_t>(length));
  for (Py_ssize_t i = 0; i < length && i < PyList_Size(value); ++i) {
    PyRef item = PyRef::borrow(PyList_GetItem(value, i));
    std::optional<Value> converted;
    if (item.get() == Py_None) {
      // A None item is nil, as None is for a single field; never the text "None".
      converted = Value::null();
    } else if (inner.kind() == FieldType::Kind::Complex) {
      if (!nested) continue;
      converted = convert_object(item.get(), nested, nested_binding.get());
    } else {
      converted = repeated_item(item.get(), field, token_item);
    }
    if (!converted) return false;
    items.push_back(std::move(*converted));
  }
  out = Value::list(std::move(items));
  return true;
}

// The value of a field that is given and not None.
bool field_value(PyObject* value, const Field& field, Slot& out) {
  // Catch-all attributes: the map the parser gives back as a dict is written again.
  if (field.kind == FieldKind::Attributes && PyDict_Check(value))
    return assign(string_map(value), out);
  switch (field.type.kind()) {
    case FieldType::Kind::Repeated: return repeated_value(value, field, out);
    case FieldType::Kind::Complex: return nested_object(value, field.type, out);
    case FieldType::Kind::Simple: break;
  }
  const SimpleType& type = field.type.simple_type();
  switch (type.kind) {
    case SimpleType::Kind::Int: return assign(int_value(value, true), out);
    case SimpleType::Kind::Float: return assign(float_value(value), out);
    case SimpleType::Kind::Bool: return assign(bool_value(value), out);
    default: break;
  }
  if (const SimpleType* item = token_item_type(type))
    return assign(token_list(value, *item, field.name), out);
  if (field.kind == FieldKind::Wildcard) return assign(captured_element(value), out);
  return assign(string_value(value, true), out);
}

// ---- mixed content -------------------------------------------------------------------------

const MixedBranch* find_branch(const std::vector<MixedBranch>& branches, std::string_view kind) {
  for (const MixedBranch& branch : branches) {
    if (branch.kind == kind || branch.name == kind) return &branch;
  }
  return nullptr;
}

std::optional<Value> branch_value(PyObject* value, const MixedBranch& branch) {
  switch (branch.type.kind()) {
    case FieldType::Kind::Repeated:
      raise_value_error("Mixed content branch cannot be a list");
      return std::nullopt;
    case FieldType::Kind::Complex: {
      Slot slot;
      if (!nested_object(value, branch.type, slot)) return std::nullopt;
      return slot ? std::move(*slot) : Value::null();
    }
    case FieldType::Kind::Simple: break;
  }
  switch (branch.type.simple_type().kind) {
    case SimpleType::Kind::Int: return int_value(value, false);
    case SimpleType::Kind::Float: return float_value(value);
    case SimpleType::Kind::Bool: return bool_value(value);
    default: return string_value(value, false);
  }
}

constinit Identifier kind_name{"kind"};
constinit Identifier value_name{"value"};

// One mixed item: an object with the attributes `kind` (a str naming a branch by kind or by
// element name) and `value`.
// A dict with the keys "kind" and "value" is accepted too: it is the form deserialize gives
// mixed items, so that what was read can be written back.
PyRef item_part(PyObject* item, PyObject* key) {
  if (key == nullptr) return PyRef();
  if (PyDict_Check(item)) return PyRef::steal(PyObject_GetItem(item, key));
  return PyRef::steal(PyObject_GetAttr(item, key));
}

std::optional<Value> mixed_item(PyObject* item, const std::vector<MixedBranch>& branches) {
  PyRef kind = item_part(item, kind_name.get());
  if (!kind) return std::nullopt;
  if (!PyUnicode_Check(kind.get())) {
    raise_wrong_type("mixed content kind", "str", kind.get());
    return std::nullopt;
  }
  std::string kind_text;
  if (!utf8_of(kind.get(), kind_text)) return std::nullopt;
  const MixedBranch* branch = find_branch(branches, kind_text);
  if (branch == nullptr) {
    raise_value_error("Unknown mixed content kind: " + kind_text);
    return std::nullopt;
  }
  PyRef value = item_part(item, value_name.get());
  if (!value) return std::nullopt;
  auto converted = branch_value(value.get(), *branch);
  if (!converted) return std::nullopt;
  Object result;
  result.reserve(2);
  result.insert_new("kind", Value::string(std::move(kind_text)));
  result.insert_new("value", std::move(*converted));
  return Value::object(std::move(result));
}

bool mixed_items(PyObject* value, const Schema& schema, Slot& out) {
  if (!PyList_Check(value)) {
    raise_wrong_type("mixed content items", "list", value);
    return false;
  }
  const std::vector<MixedBranch>& branches = *schema.mixed_branches();
  ValueList items;
  items.reserve(static_cast<size_t>(PyList_Size(value)));
  for (Py_ssize_t i = 0; i < PyList_Size(value); ++i) {
    PyRef item = PyRef::borrow(PyList_GetItem(value, i));
    auto converted = mixed_item(item.get(), branches);
    if (!converted) return false;
    items.push_back(std::move(*converted));
  }
  out = Value::list(std::move(items));
  return true;
}

// ---- objects -------------------------------------------------------------------------------

// An instance of a registered class derived from the binding's class is written as the derived
// type, with that type's fields.
void take_derived_type(PyObject* object, SchemaRef& schema, const ClassBinding*& binding,
                       ClassBindingRef& holder) {
  PyObject* own_type = reinterpret_cast<PyObject*>(Py_TYPE(object));
  if (own_type == binding->class_object.get()) return;
  // Only a class that can be bound can be a derived type; binding any other type (a dict, a
  // namespace object) would put a field-less entry under its name into the name registry.
  if (!PyObject_HasAttrString(own_type, "__dataclass_fields__") &&
      !PyObject_HasAttrString(own_type, "model_fields"))
    return;
  holder = get_class_binding(own_type);
  if (!holder) {
    PyErr_Clear();
    return;
  }
  if (holder->schema && holder->schema != schema && schema->is_derivation(*holder->schema)) {
    schema = holder->schema;
    binding = holder.get();
  }
}

std::optional<Value> bound_record(PyObject* object, SchemaRef schema,
                                  const ClassBinding* binding) {
  ClassBindingRef holder;
  take_derived_type(object, schema, binding, holder);
  const std::vector<Field>& fields = schema->fields();
  // The binding's attribute names fit only its own Schema.
  const size_t named = binding->schema == schema ? binding->fields.size() : 0;
  const bool mixed = schema->mixed_branches().has_value();
  std::vector<Slot> slots(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    PyObject* name = i < named ? binding->fields[i].name.get() : nullptr;
    PyRef value = name != nullptr ? attribute_or_null(object, name)
                                  : field_attribute(object, fields[i].name);
    if (!value) continue;
    if (value.get() == Py_None) {
      slots[i] = Value::null();
      continue;
    }
    const bool ok = mixed && i == schema->mixed_items()
                        ? mixed_items(value.get(), *schema, slots[i])
                        : field_value(value.get(), fields[i], slots[i]);
    if (!ok) return std::nullopt;
  }
  return Value::record(Record(std::move(schema), std::move(slots)));
}

std::optional<Value> keyed_object(PyObject* object, const Schema& schema) {
  const std::vector<Field>& fields = schema.fields();
  Object result;
  result.reserve(fields.size());
  for (const Field& field : fields) {
    PyRef value = field_attribute(object, field.name);
    if (!value) continue;
    Slot slot;
    if (value.get() == Py_None) {
      slot = Value::null();
    } else if (!field_value(value.get(), field, slot)) {
      return std::nullopt;
    }
    if (slot) result.insert(field.name, std::move(*slot));
  }
  return Value::object(std::move(result));
}

std::optional<Value> convert_object(PyObject* object, const SchemaRef& schema,
                                    const ClassBinding* binding) {
  RecursionGuard guard(" while converting an object to XML values");
  if (!guard.entered()) return std::nullopt;
  return binding != nullptr ? bound_record(object, schema, binding) : keyed_object(object, *schema);
}

}  // namespace

std::optional<Value> from_python(PyObject* object, const SchemaRef& schema,
                                 const ClassBinding* binding) {
  return convert_object(object, schema, binding);
}

}  // namespace quorbin::binding
