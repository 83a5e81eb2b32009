// The JSON form from objects: records along their bindings, members in key order, scalars
// formatted as they are read.
#include "python/json_from_objects.h"

#include <new>
#include <stdexcept>

#include "core/transcoder/json_form.h"
#include "core/transcoder/json_form_plan.h"
#include "core/transcoder/json_form_write_buffer.h"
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
using core::json_form::MemberPlan;
using core::json_form::MemberPlans;
using core::json_form::OutputBuffer;
using namespace from_python_detail;

// What writing one member came to.
enum class Outcome : uint8_t { Written, Skipped, Declined };

// Writes one object graph as JSON in a single walk: each record's members go straight into out_,
// depth_ counts the containers still open, and any false return abandons the whole text, since
// out_ then holds a half-written document.
class ObjectJsonWriter {
 public:
  // An indent of 0, which is also what a missing indent becomes, means compact output; plans_ is
  // told only whether indent is nonzero.
  ObjectJsonWriter(uint64_t indent, bool by_alias)
      : indent_(indent), by_alias_(by_alias), plans_(indent > 0) {}

  // False when the walk declines (a Python error may be set).
  [[nodiscard]] bool record(PyObject* object, const SchemaRef& declared,
                            const ClassBinding* binding) {
    // Each nested record enters the guard once, so a very deep or self-referencing object graph
    // ends here with false instead of exhausting the C stack.
    RecursionGuard guard(" while converting an object to XML values");
    if (!guard.entered()) return false;
    // For an instance of a registered derived class, resolve switches to that class's Schema and
    // binding, so the members written are the derived type's.
    const BoundType bound = types_.resolve(object, declared, binding);
    const Schema& type = **bound.schema;
    if (type.mixed_branches().has_value()) return false;
    const MemberPlan& plan = plans_.plan_for(type, by_alias_);
    if (!open('{')) return false;
    size_t written = 0;
    for (const MemberPlan::Group& group : plan.groups) {
      // A group with more than one field means fields that share one key, which this walk leaves
      // to the other road.
      if (group.count != 1) return false;
      const Schema::Position p = plan.positions[group.first];
      const Field& field = type.field(p);
      // Only the first bound.named fields have attribute names in the binding; the rest, and every
      // field when resolve gave named 0, are read under their Schema names.
      PyObject* name = p < bound.named ? bound.binding->fields[p].name.get() : nullptr;
      PyRef value = name != nullptr ? attribute_or_null(object, name)
                                    : field_attribute(object, field.name);
      // An unreadable or absent value writes nothing, not even a separator, so `written` counts
      // only members actually written.
      if (!value || !present(value.get(), field)) continue;
      separator(written++ == 0);
      out_.put_padded(group.key, group.key_length);
      if (value.get() == Py_None) {
        out_.put("null");
      } else if (!member(value.get(), field)) {
        return false;
      }
    }
    // When no member was written, close adds no indentation, giving "{}" on one line.
    close('}', written == 0);
    return true;
  }

  [[nodiscard]] std::string text() { return out_.take(); }

 private:
  // Whether a given field makes a member: a repeated field holds a list, a nested object's
  // type is still there.
  static bool present(PyObject* value, const Field& field) {
    // None is always a member; record writes it as null.
    if (value == Py_None) return true;
    switch (field.type.kind()) {
      case FieldType::Kind::Repeated: return PyList_Check(value);
      // A complex field whose linked type is gone makes no member.
      case FieldType::Kind::Complex: return static_cast<bool>(field.type.complex_link().shared());
      case FieldType::Kind::Simple: return true;
    }
    return true;
  }

  [[nodiscard]] bool member(PyObject* value, const Field& field) {
    // A dict under an Attributes field is a catch-all attribute map, which is declined.
    if (field.kind == FieldKind::Attributes && PyDict_Check(value)) return false;
    switch (field.type.kind()) {
      case FieldType::Kind::Repeated: return array(value, field);
      case FieldType::Kind::Complex: {
        const SchemaRef nested = field.type.complex_link().shared();
        const ClassBinding* nested_binding = types_.binding_for(nested);
        // A nested type with no registered binding declines the whole walk.
        return nested_binding != nullptr && record(value, nested, nested_binding);
      }
      case FieldType::Kind::Simple: break;
    }
    const SimpleType& type = field.type.simple_type();
    switch (type.kind) {
      case SimpleType::Kind::Int: {
        int64_t number = 0;
        if (!int_of(value, &lookup_, number)) return false;
        out_.put_int(number);
        return true;
      }
      case SimpleType::Kind::Float: return number(value);
      case SimpleType::Kind::Bool: {
        bool truth = false;
        if (!bool_of(value, truth)) return false;
        out_.put(truth ? "true" : "false");
        return true;
      }
      default: break;
    }
    // Token lists and wildcards are declined; every other scalar is written as a JSON string by
    // text().
    if (token_item_type(type) != nullptr || field.kind == FieldKind::Wildcard) return false;
    if (PyBool_Check(value) && takes_bool(type)) {
      out_.put(value == Py_True ? "true" : "false");
      return true;
    }
    return text(value);
  }

  // A repeated field's list.
  [[nodiscard]] bool array(PyObject* list, const Field& field) {
    const FieldType& inner = field.type.item();
    const auto [nested, nested_binding] = types_.nested(inner);
    if (inner.kind() == FieldType::Kind::Complex) {
      // When the item type still exists but has no binding, the list is declined; when the type is
      // gone, its non-None items are dropped at the check below.
      if (nested && nested_binding == nullptr) return false;
    } else if (field.kind == FieldKind::Wildcard ||
               token_item_type(inner.simple_type()) != nullptr) {
      return false;
    }
    if (!open('[')) return false;
    size_t written = 0;
    const bool ok = each_list_item(list, [&](PyObject* item) {
      if (item == Py_None) {
        separator(written++ == 0);
        out_.put("null");
        return true;
      }
      if (inner.kind() == FieldType::Kind::Complex) {
        // Items of a vanished type are skipped before the separator, so they leave no stray comma.
        if (!nested) return true;
        separator(written++ == 0);
        return record(item, nested, nested_binding);
      }
      separator(written++ == 0);
      return list_item(item, inner.simple_type());
    });
    if (!ok) return false;
    close(']', written == 0);
    return true;
  }

  // An item of a list of scalars, which the other road keeps as text: a bool's is the lexical
  // form in quotes, a float's is a number.
  [[nodiscard]] bool list_item(PyObject* item, const SimpleType& type) {
    if (PyBool_Check(item) && takes_bool(type)) {
      out_.put(item == Py_True ? "\"true\"" : "\"false\"");
      return true;
    }
    if (PyFloat_Check(item) && type.underlying().kind == SimpleType::Kind::Float)
      return number(item);
    return text(item);
  }

  [[nodiscard]] bool number(PyObject* value) {
    double number = 0;
    if (!float_of(value, number)) return false;
    out_.put_float(number);
    return true;
  }

  [[nodiscard]] bool text(PyObject* value) {
    ScalarText text;
    if (!text_view_of(value, &lookup_, text)) return false;
    out_.put_string(text.view);
    return true;
  }

  [[nodiscard]] bool open(char bracket) {
    // Past kJsonMaxDepth the walk declines rather than write deeper. depth_ is raised only on
    // success, so every close matches an open that succeeded.
    if (depth_ >= core::kJsonMaxDepth) return false;
    out_.put(bracket);
    ++depth_;
    return true;
  }

  void close(char bracket, bool empty) {
    --depth_;
    // depth_ drops before the indentation, so the closing bracket lines up with its parent. For
    // example, top-level members are written at depth 1 and the final brace at depth 0.
    if (!empty) out_.put_indentation(depth_, indent_);
    out_.put(bracket);
  }

  void separator(bool first) {
    if (!first) out_.put(',');
    // The comma comes before the indentation, so each member starts on a fresh indented line after
    // the previous one.
    out_.put_indentation(depth_, indent_);
  }

  const uint64_t indent_;
  const bool by_alias_;
  OutputBuffer out_;
  MemberPlans plans_;
  ObjectTypes types_;
  ValueLookup lookup_;
  size_t depth_ = 0;  // open containers
};

}  // namespace

std::optional<std::string> json_from_objects(PyObject* object, const ClassBinding& binding,
                                             std::optional<uint64_t> indent, bool by_alias) {
  // Running out of memory, or a string growing past its maximum length, gives nullopt with no
  // Python error set; the caller then takes the other road as for any decline.
  try {
    ObjectJsonWriter writer(indent.value_or(0), by_alias);
    // The declared type and its binding are passed together, so the root too can resolve to a
    // derived class.
    if (!writer.record(object, binding.schema, &binding)) return std::nullopt;
    return writer.text();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

}  // namespace quorbin::binding
