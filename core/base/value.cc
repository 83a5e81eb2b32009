/*
 * Implements lookup and insertion on Object's ordered entry list, Record construction sized to its
 * schema's fields, and deep equality for Value. Equality also counts an Object and a Record as
 * equal when the object holds exactly the record's present fields. Object lookup is a linear scan,
 * so it grows with the entry count.
 */
#include "core/base/value.h"

#include <cassert>

#include "core/schema/schema.h"

namespace quorbin::core {

// Returns the first matching entry. After insert_new has added a duplicate key, later entries with
// that key are never found.
const Value* Object::find(std::string_view key) const {
  for (const Entry& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (Entry& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

// An existing key keeps its position and only its value is replaced. A new key is appended at the
// end.
void Object::insert(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// Nothing checks for an existing key here, so the caller must know the key is absent.
void Object::insert_new(std::string key, Value value) {
  entries_.emplace_back(std::move(key), std::move(value));
}

Record::Record(SchemaRef type, std::vector<std::optional<Value>> slots)
    : type_(std::move(type)), slots_(std::move(slots)) {
  assert(slots_.size() == type_->fields().size());
}

// Creates one empty slot for each field of the type.
Record::Record(SchemaRef type) : type_(std::move(type)), slots_(type_->fields().size()) {}

namespace {

// Sizes are compared first, then each key of a is looked up in b, so entry order does not affect
// the result.
bool objects_equal(const Object& a, const Object& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const Value* other = b.find(key);
    if (!other || !(value == *other)) return false;
  }
  return true;
}

bool records_equal(const Record& a, const Record& b) {
  // Records count as the same type when they share the schema object or have equal type names.
  if (&a.type() != &b.type() && a.type().type_name() != b.type().type_name()) return false;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto& x = a.slot(i);
    const auto& y = b.slot(i);
    if (x.has_value() != y.has_value()) return false;
    if (x && !(*x == *y)) return false;
  }
  return true;
}

// The object holds each present field of the record under the field's name, and nothing under
// the names of absent fields; other keys are not looked at.
bool object_matches_record(const Object& o, const Record& r) {
  const auto& fields = r.type().fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const Value* entry = o.find(fields[i].name);
    const auto& slot = r.slot(i);
    if (slot.has_value() != (entry != nullptr)) return false;
    if (slot && !(*slot == *entry)) return false;
  }
  return true;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  using K = Value::Kind;
  // The mixed Object and Record cases are handled before the kind comparison, so the result is the
  // same whichever side holds the record.
  if (a.kind() == K::Object && b.kind() == K::Record)
    return object_matches_record(a.as_object(), b.as_record());
  if (a.kind() == K::Record && b.kind() == K::Object)
    return object_matches_record(b.as_object(), a.as_record());
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case K::Null: return true;
    case K::Bool: return a.as_bool() == b.as_bool();
    case K::Int: return a.as_int() == b.as_int();
    case K::Float: return a.as_float() == b.as_float();  // IEEE: NaN != NaN, 0.0 == -0.0
    case K::String: return a.as_string() == b.as_string();
    case K::List: {
      const ValueList& x = a.as_list();
      const ValueList& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!(x[i] == y[i])) return false;
      return true;
    }
    case K::Object: return objects_equal(a.as_object(), b.as_object());
    case K::Record: return records_equal(a.as_record(), b.as_record());
  }
  // Reached only for a kind outside the enumerators.
  return false;
}

}  // namespace quorbin::core
