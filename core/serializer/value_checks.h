#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/parser/core_error.h"
#include "core/parser/value.h"
#include "core/schema/schema.h"
#include "core/schema/utf8.h"

namespace quorbin::core {

// The checks the serializer makes on values before it writes them. Pure functions.

// Whether every byte is below 0x80, a word at a time. Inline: it runs once per written string.
[[nodiscard]] inline bool is_ascii(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t seen = 0;
  if (n >= 8) {
    // Whole words, the last one overlapping the one before when the size is not a multiple.
    uint64_t word;
    for (size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      seen |= word;
    }
    std::memcpy(&word, p + n - 8, 8);
    seen |= word;
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    seen = head | tail;
  } else {
    for (size_t i = 0; i < n; ++i) seen |= static_cast<unsigned char>(p[i]);
  }
  return (seen & 0x8080808080808080ULL) == 0;
}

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
