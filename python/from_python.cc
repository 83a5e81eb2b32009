// Instance values from Python objects: objects along their Schema, fields by their type,
// repeated fields and mixed items.
#include "python/from_python.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "python/errors.h"
#include "python/from_python_scalar.h"
#include "python/object_types.h"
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

// Values are written where they end up (a record's slot, a list's item), so that no value is
// moved on its way up.

bool assign(std::optional<Value> converted, Value& out) {
  if (!converted) return false;
  out = std::move(*converted);
  return true;
}

bool repeated_item(PyObject* item, const Field& field, const SimpleType* token_item,
                   ValueLookup& lookup, Value& out) {
  if (token_item != nullptr) return assign(token_list(item, *token_item, field.name, lookup), out);
  if (field.kind == FieldKind::Wildcard) return assign(captured_element(item), out);
  // Items are written as text; a bool's text must be the lexical form, not Python's "True".
  if (PyBool_Check(item) && takes_bool(field.type.item().simple_type())) {
    out = Value::string(item == Py_True ? "true" : "false");
    return true;
  }
  // And a float's is XSD's (INF, NaN), not Python's "inf".
  if (PyFloat_Check(item) &&
      field.type.item().simple_type().underlying().kind == SimpleType::Kind::Float)
    return float_value(item, out);
  return string_value(item, &lookup, out);
}

constinit Identifier kind_name{"kind"};
constinit Identifier value_name{"value"};

// One part of a mixed item: an attribute of an object, or the entry of a dict with the keys
// "kind" and "value" (the form deserialize gives mixed items, so that what was read can be
// written back).
PyRef item_part(PyObject* item, PyObject* key) {
  if (key == nullptr) return PyRef();
  if (PyDict_Check(item)) return PyRef::steal(PyObject_GetItem(item, key));
  return PyRef::steal(PyObject_GetAttr(item, key));
}

// One conversion: the walk over the object graph, with what it learns on the way (the binding
// of each nested type, which classes stand for derived types, which scalar types carry an
// attribute `value`) kept until it ends.
class Converter {
 public:
  // Writes the Record or Object for `object` over `out`.
  bool convert_object(PyObject* object, const SchemaRef& schema, const ClassBinding* binding,
                      Value& out) {
    RecursionGuard guard(" while converting an object to XML values");
    if (!guard.entered()) return false;
    return binding != nullptr ? bound_record(object, schema, binding, out)
                              : keyed_object(object, *schema, out);
  }

 private:
  // A nested object of complex type `type`, with the binding registered for it if any. A back
  // reference whose type is gone has nothing to write the object with: the slot stays empty.
  bool nested_object(PyObject* value, const FieldType& type, Slot& out) {
    const SchemaRef nested = type.complex_link().shared();
    if (!nested) return true;
    return convert_object(value, nested, types_.binding_for(nested), out.emplace());
  }

  // A repeated field: a list gives a List, anything else leaves the slot empty.
  bool repeated_value(PyObject* value, const Field& field, Slot& out) {
    if (!PyList_Check(value)) return true;
    const FieldType& inner = field.type.item();
    const auto [nested, nested_binding] = types_.nested(inner);
    const SimpleType* token_item =
        inner.kind() == FieldType::Kind::Simple ? token_item_type(inner.simple_type()) : nullptr;
    ValueList& items = out.emplace(Value::list()).as_list();
    items.reserve(static_cast<size_t>(PyList_Size(value)));
    return each_list_item(value, [&](PyObject* item) {
      // A None item is nil, as None is for a single field; never the text "None".
      if (item == Py_None) {
        items.emplace_back();
        return true;
      }
      if (inner.kind() == FieldType::Kind::Complex) {
        return !nested || convert_object(item, nested, nested_binding, items.emplace_back());
      }
      return repeated_item(item, field, token_item, lookup_, items.emplace_back());
    });
  }

  // The value of a field that is given and not None.
  bool field_value(PyObject* value, const Field& field, Slot& out) {
    // Catch-all attributes: the map the parser gives back as a dict is written again.
    if (field.kind == FieldKind::Attributes && PyDict_Check(value))
      return assign(string_map(value), out.emplace());
    switch (field.type.kind()) {
      case FieldType::Kind::Repeated: return repeated_value(value, field, out);
      case FieldType::Kind::Complex: return nested_object(value, field.type, out);
      case FieldType::Kind::Simple: break;
    }
    const SimpleType& type = field.type.simple_type();
    switch (type.kind) {
      case SimpleType::Kind::Int: return int_value(value, &lookup_, out.emplace());
      case SimpleType::Kind::Float: return float_value(value, out.emplace());
      case SimpleType::Kind::Bool: return bool_value(value, out.emplace());
      default: break;
    }
    if (const SimpleType* item = token_item_type(type))
      return assign(token_list(value, *item, field.name, lookup_), out.emplace());
    if (field.kind == FieldKind::Wildcard) return assign(captured_element(value), out.emplace());
    if (PyBool_Check(value) && takes_bool(type)) return bool_value(value, out.emplace());
    return string_value(value, &lookup_, out.emplace());
  }

  // ---- mixed content -----------------------------------------------------------------------

  bool branch_value(PyObject* value, const MixedBranch& branch, Value& out) {
    switch (branch.type.kind()) {
      case FieldType::Kind::Repeated:
        raise_value_error("Mixed content branch cannot be a list");
        return false;
      case FieldType::Kind::Complex: {
        // A branch whose type is gone leaves the value Null.
        Slot slot;
        if (!nested_object(value, branch.type, slot)) return false;
        if (slot) out = std::move(*slot);
        return true;
      }
      case FieldType::Kind::Simple: break;
    }
    if (branch.name == MixedBranch::kWildcardName) return assign(captured_element(value), out);
    switch (branch.type.simple_type().kind) {
      case SimpleType::Kind::Int: return int_value(value, nullptr, out);
      case SimpleType::Kind::Float: return float_value(value, out);
      case SimpleType::Kind::Bool: return bool_value(value, out);
      default: return string_value(value, nullptr, out);
    }
  }

  // One mixed item: an object with the attributes `kind` (a str naming a branch by kind or by
  // element name) and `value`, or a dict with those keys.
  bool mixed_item(PyObject* item, const Schema& schema, Value& out) {
    PyRef kind = item_part(item, kind_name.get());
    if (!kind) return false;
    if (!PyUnicode_Check(kind.get())) {
      raise_wrong_type("mixed content kind", "str", kind.get());
      return false;
    }
    std::string kind_text;
    if (!utf8_of(kind.get(), kind_text)) return false;
    const MixedBranch* branch = schema.mixed_branch(kind_text);
    if (branch == nullptr) {
      raise_value_error("Unknown mixed content kind: " + kind_text);
      return false;
    }
    PyRef value = item_part(item, value_name.get());
    if (!value) return false;
    Value converted;
    if (!branch_value(value.get(), *branch, converted)) return false;
    Object result;
    result.reserve(2);
    result.insert_new("kind", Value::string(std::move(kind_text)));
    result.insert_new("value", std::move(converted));
    out = Value::object(std::move(result));
    return true;
  }

  bool mixed_items(PyObject* value, const Schema& schema, Slot& out) {
    if (!PyList_Check(value)) {
      raise_wrong_type("mixed content items", "list", value);
      return false;
    }
    ValueList& items = out.emplace(Value::list()).as_list();
    items.reserve(static_cast<size_t>(PyList_Size(value)));
    for (Py_ssize_t i = 0; i < PyList_Size(value); ++i) {
      PyRef item = PyRef::borrow(PyList_GetItem(value, i));
      if (!mixed_item(item.get(), schema, items.emplace_back())) return false;
    }
    return true;
  }

  // ---- objects -----------------------------------------------------------------------------

  bool bound_record(PyObject* object, const SchemaRef& declared, const ClassBinding* binding,
                    Value& out) {
    const BoundType bound = types_.resolve(object, declared, binding);
    const SchemaRef* schema = bound.schema;
    const Schema& type = **schema;
    const std::vector<Field>& fields = type.fields();
    const size_t named = bound.named;
    binding = bound.binding;
    const bool mixed = type.mixed_branches().has_value();
    out = Value::record(Record(*schema, std::vector<Slot>(fields.size())));
    Record& record = out.as_record();
    for (size_t i = 0; i < fields.size(); ++i) {
      PyObject* name = i < named ? binding->fields[i].name.get() : nullptr;
      PyRef value = name != nullptr ? attribute_or_null(object, name)
                                    : field_attribute(object, fields[i].name);
      if (!value) continue;
      Slot& slot = record.slot(i);
      if (value.get() == Py_None) {
        slot.emplace();
        continue;
      }
      const bool ok = mixed && i == type.mixed_items() ? mixed_items(value.get(), type, slot)
                                                       : field_value(value.get(), fields[i], slot);
      if (!ok) return false;
    }
    return true;
  }

  bool keyed_object(PyObject* object, const Schema& schema, Value& out) {
    const std::vector<Field>& fields = schema.fields();
    Object result;
    result.reserve(fields.size());
    for (const Field& field : fields) {
      PyRef value = field_attribute(object, field.name);
      if (!value) continue;
      Slot slot;
      if (value.get() == Py_None) {
        slot.emplace();
      } else if (!field_value(value.get(), field, slot)) {
        return false;
      }
      if (slot) result.insert(field.name, std::move(*slot));
    }
    out = Value::object(std::move(result));
    return true;
  }

  ValueLookup lookup_;
  ObjectTypes types_;
};

}  // namespace

std::optional<Value> from_python(PyObject* object, const SchemaRef& schema,
                                 const ClassBinding* binding) {
  std::optional<Value> result(std::in_place);
  if (!Converter().convert_object(object, schema, binding, *result)) return std::nullopt;
  return result;
}

}  // namespace quorbin::binding
