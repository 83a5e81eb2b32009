#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/base/core_error.h"
#include "core/base/value.h"
#include "core/schema/schema.h"
#include "core/schema/utf8.h"

namespace quorbin::core {

// The checks the serializer makes on values before it writes them. Pure functions.

// InvalidUtf8 when `text` is not well-formed UTF-8.
[[nodiscard]] Result<void> check_utf8_slow(std::string_view text);
[[nodiscard]] inline Result<void> check_utf8(std::string_view text) {
  if (is_ascii(text)) return {};
  return check_utf8_slow(text);
}

// Int, Float and Bool: their text never needs escaping or a UTF-8 check.
[[nodiscard]] inline bool is_plain_number(const Value& value) {
  return value.is(Value::Kind::Int) || value.is(Value::Kind::Float) ||
         value.is(Value::Kind::Bool);
}

// Whether a text written for `type` is read back with read_scalar before it goes out, so that
// what the schema would refuse on reading is refused on writing: Integer, Date, Gregorian,
// Enumeration, Pattern, Union, List and Restricted.
// Inline: it runs once per written scalar.
[[nodiscard]] inline bool reads_back(const SimpleType& type) {
  switch (type.kind) {
    case SimpleType::Kind::Int: return type.int_range.has_value();
    case SimpleType::Kind::Integer:
    case SimpleType::Kind::Date:
    case SimpleType::Kind::Gregorian:
    case SimpleType::Kind::Enumeration:
    case SimpleType::Kind::Pattern:
    case SimpleType::Kind::Union:
    case SimpleType::Kind::List:
    case SimpleType::Kind::Restricted: return true;
    default: return false;
  }
}

// The checks of one scalar's text before it is written: well-formed UTF-8 when `check_encoding`
// (the text of a number never needs it), and for a `type` that reads_back() the text read back
// as that type, whose error names `field`.
[[nodiscard]] Result<void> check_scalar_text(std::string_view text, const SimpleType* type,
                                             std::string_view field, bool check_encoding);

// The simple type of one written occurrence of a field: its own, or its items' when it repeats
// simple items. Null otherwise.
[[nodiscard]] const SimpleType* occurrence_type(const FieldType& type);

// Whether a field needs check_field_values(): it has a fixed value, or holds token lists.
[[nodiscard]] bool needs_value_check(const Field& field);

// Fixed values (check_fixed) and token lists ("Expected typed list value", "Invalid
// whitespace-separated list item") of every present field, in field order. `values` holds one
// entry per field of `schema`, null when absent.
[[nodiscard]] Result<void> check_field_values(const Schema& schema,
                                              const std::vector<const Value*>& values);

}  // namespace quorbin::core
