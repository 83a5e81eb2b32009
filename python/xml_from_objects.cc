// XML from objects: elements along the class bindings, fields in order, scalars formatted and
// checked as they are read.
#include "python/xml_from_objects.h"

#include <charconv>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/schema/lexical.h"
#include "core/serializer/element_names.h"
#include "core/serializer/value_checks.h"
#include "core/serializer/xml_writer.h"
#include "python/from_python_scalar.h"
#include "python/object_types.h"
#include "python/recursion_guard.h"

namespace quorbin::binding {

namespace {

using core::Field;
using core::FieldKind;
using core::FieldType;
using core::Schema;
using core::SchemaRef;
using core::SimpleType;
using core::TagName;
using namespace from_python_detail;

// Whether a simple type is written here: token lists are left to the other road.
bool plain_simple(const FieldType& type) {
  return type.kind() == FieldType::Kind::Simple && token_item_type(type.simple_type()) == nullptr;
}

// Whether this walk writes every field of `schema` as the other road would: attributes of
// plain simple types, and elements that are plain simple, complex or lists of either.
bool plain_type(const Schema& schema, const core::TypeInfo& info) {
  if (schema.mixed_branches() || schema.text_field() || info.has_checks)
    return false;
  for (const Field& field : schema.fields()) {
    const FieldType& type = field.type;
    switch (field.kind) {
      case FieldKind::Attribute:
        if (!plain_simple(type)) return false;
        break;
      case FieldKind::Element:
        if (type.kind() == FieldType::Kind::Repeated) {
          if (type.item().kind() != FieldType::Kind::Complex && !plain_simple(type.item()))
            return false;
        } else if (type.kind() == FieldType::Kind::Simple && !plain_simple(type)) {
          return false;
        }
        break;
      default: return false;
    }
  }
  return true;
}

// Large enough that a piece costs nothing to start, small enough to be a slight excess.
constexpr size_t kPieceBytes = size_t{1} << 20;

class ObjectXmlWriter {
 public:
  ObjectXmlWriter(std::optional<uint64_t> indent, const core::PrefixTable* table)
      : out_(indent), table_(table), names_(table) {
    out_.write_in_pieces(kPieceBytes);
  }

  [[nodiscard]] bool document(PyObject* object, const ClassBinding& binding) {
    const Schema& schema = *binding.schema;
    if (!core::check_utf8(schema.name())) return false;
    return element(object, names_.name_for(schema.name(), schema.namespace_uri()),
                   binding.schema, &binding, true);
  }

  [[nodiscard]] std::vector<std::string> text() { return out_.take_pieces(); }

 private:
  // The element of an object of complex type; false when the walk declines.
  [[nodiscard]] bool element(PyObject* object, const TagName& name, const SchemaRef& declared,
                             const ClassBinding* binding, bool root) {
    RecursionGuard guard(" while converting an object to XML values");
    if (!guard.entered()) return false;
    const BoundType bound = types_.resolve(object, declared, binding);
    const Schema& type = **bound.schema;
    // An object of a derived type names it with xsi:type.
    const bool substituted = &type != declared.get();
    const core::TypeInfo& info = names_.type_info(type);
    if (!is_plain(type, info)) return false;

    // Every field is read before anything is written, as the other road converts them all.
    const size_t base = values_.size();
    const size_t count = type.fields().size();
    for (size_t i = 0; i < count; ++i) {
      PyObject* field_name = i < bound.named ? bound.binding->fields[i].name.get() : nullptr;
      values_.push_back(field_name != nullptr ? attribute_or_null(object, field_name)
                                              : field_attribute(object, type.field(i).name));
    }
    const bool ok = contents(type, info, name, base, root, substituted);
    values_.resize(base);
    return ok;
  }

  [[nodiscard]] bool contents(const Schema& type, const core::TypeInfo& info,
                              const TagName& name, size_t base, bool root, bool substituted) {
    if (type.content_pattern() && !children_fit(type, base)) return false;
    out_.open_tag(name);
    if (root && table_) core::write_namespace_declarations(out_, *table_);
    const std::vector<Field>& fields = type.fields();
    if (info.has_attributes) {
      for (size_t i = 0; i < fields.size(); ++i) {
        PyObject* value = values_[base + i].get();
        if (fields[i].kind != FieldKind::Attribute || value == nullptr || value == Py_None)
          continue;
        if (!scalar(value, fields[i], &fields[i].type.simple_type(), info.names[i], false))
          return false;
      }
    }
    if (substituted && !checked(core::write_xsi_type(out_, names_, type, scratch_))) return false;
    out_.close_start_tag();
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& field = fields[i];
      if (field.kind != FieldKind::Element) continue;
      PyObject* value = values_[base + i].get();
      if (value == nullptr) continue;
      if (value == Py_None) {
        if (field.nillable) core::write_nil(out_, table_, info.names[i]);
        continue;
      }
      if (!element_field(value, field, info.names[i])) return false;
    }
    out_.end_tag(name);
    return true;
  }

  // Whether the children that the fields at `base` make fit the type's content model, counted
  // as the other road counts what it converted from them.
  [[nodiscard]] bool children_fit(const Schema& type, size_t base) {
    const auto occurrences = [&](size_t i) -> size_t {
      const Field& field = type.field(static_cast<Schema::Position>(i));
      PyObject* value = values_[base + i].get();
      if (value == nullptr) return 0;
      if (value == Py_None) return field.nillable ? 1 : 0;
      switch (field.type.kind()) {
        case FieldType::Kind::Repeated:
          return PyList_Check(value) ? static_cast<size_t>(PyList_Size(value)) : 0;
        case FieldType::Kind::Complex: return field.type.complex_link().shared() ? 1 : 0;
        case FieldType::Kind::Simple: return 1;
      }
      return 1;
    };
    return checked(core::check_children(type, scratch_, occurrences, [](std::string&) {}));
  }

  [[nodiscard]] bool element_field(PyObject* value, const Field& field, const TagName& name) {
    switch (field.type.kind()) {
      case FieldType::Kind::Simple:
        return scalar(value, field, &field.type.simple_type(), name, true);
      case FieldType::Kind::Complex: {
        const SchemaRef nested = field.type.complex_link().shared();
        if (!nested) return true;  // a back reference whose type is gone: nothing to write
        const ClassBinding* nested_binding = types_.binding_for(nested);
        return nested_binding != nullptr && element(value, name, nested, nested_binding, false);
      }
      case FieldType::Kind::Repeated: break;
    }
    if (!PyList_Check(value)) return true;
    const FieldType& inner = field.type.item();
    const auto [nested, nested_binding] = types_.nested(inner);
    if (inner.kind() == FieldType::Kind::Complex && nested_binding == nullptr) return false;
    return each_list_item(value, [&](PyObject* item) {
      if (item == Py_None) {
        // A missing complex item that cannot be nil is an error of the other road.
        if (nested && !field.nillable) return false;
        if (field.nillable) core::write_nil(out_, table_, name);
        return true;
      }
      return nested ? element(item, name, nested, nested_binding, false)
                    : list_item(item, field, name);
    });
  }

  // An item of a list of scalars, which the other road keeps as text, save a float.
  [[nodiscard]] bool list_item(PyObject* item, const Field& field, const TagName& name) {
    const SimpleType& type = field.type.item().simple_type();
    if (PyBool_Check(item) && takes_bool(type))
      return checked(core::write_scalar_element(out_, name, item == Py_True ? "true" : "false",
                                                false, &type, field.name));
    if (PyFloat_Check(item) && type.underlying().kind == SimpleType::Kind::Float) {
      double number = 0;
      if (!float_of(item, number)) return false;
      return checked(
          core::write_scalar_element(out_, name, float_text(number), true, &type, field.name));
    }
    return text(item, name, &type, field.name, true);
  }

  // One scalar field as an element or an attribute, converted as the other road converts it.
  [[nodiscard]] bool scalar(PyObject* value, const Field& field, const SimpleType* type,
                            const TagName& name, bool as_element) {
    std::string_view number;
    switch (type->kind) {
      case SimpleType::Kind::Int: {
        int64_t integer = 0;
        if (!int_of(value, &lookup_, integer)) return false;
        const auto end = std::to_chars(digits_, digits_ + sizeof digits_, integer).ptr;
        number = std::string_view(digits_, static_cast<size_t>(end - digits_));
        break;
      }
      case SimpleType::Kind::Float: {
        double floating = 0;
        if (!float_of(value, floating)) return false;
        number = float_text(floating);
        break;
      }
      case SimpleType::Kind::Bool: {
        bool truth = false;
        if (!bool_of(value, truth)) return false;
        number = truth ? "true" : "false";
        break;
      }
      default:
        if (PyBool_Check(value) && takes_bool(*type)) {
          number = value == Py_True ? "true" : "false";
          break;
        }
        return text(value, name, type, field.name, as_element);
    }
    return checked(as_element
                       ? core::write_scalar_element(out_, name, number, true, type, field.name)
                       : core::write_scalar_attribute(out_, name, number, true, type, field.name));
  }

  [[nodiscard]] bool text(PyObject* value, const TagName& name, const SimpleType* type,
                          std::string_view field, bool as_element) {
    ScalarText text;
    if (!text_view_of(value, &lookup_, text)) return false;
    return checked(
        as_element ? core::write_scalar_element(out_, name, text.view, false, type, field)
                   : core::write_scalar_attribute(out_, name, text.view, false, type, field));
  }

  std::string_view float_text(double number) {
    scratch_.clear();
    core::write_float(number, scratch_);
    return scratch_;
  }

  // A failed check declines: the other road reports it in its own order.
  static bool checked(const core::Result<void>& result) { return result.has_value(); }

  bool is_plain(const Schema& type, const core::TypeInfo& info) {
    auto [it, inserted] = plain_.try_emplace(&type, false);
    if (inserted) it->second = plain_type(type, info);
    return it->second;
  }

  core::XmlWriter out_;
  const core::PrefixTable* table_;
  core::ElementNames names_;
  ObjectTypes types_;
  ValueLookup lookup_;
  // The field values of the open elements, each element's after its parent's.
  std::vector<PyRef> values_;
  std::unordered_map<const Schema*, bool> plain_;
  std::string scratch_;
  char digits_[24];
};

}  // namespace

std::optional<std::vector<std::string>> xml_from_objects(PyObject* object, const ClassBinding& binding,
                                            std::optional<uint64_t> indent, bool namespaces,
                                            const core::NamespaceMap& ns_map) {
  try {
    std::optional<core::PrefixTable> table;
    if (namespaces) {
      auto built = core::PrefixTable::build(*binding.schema, ns_map);
      if (!built) return std::nullopt;
      table = std::move(*built);
    }
    ObjectXmlWriter writer(indent, table ? &*table : nullptr);
    if (!writer.document(object, binding)) return std::nullopt;
    return writer.text();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

}  // namespace quorbin::binding
