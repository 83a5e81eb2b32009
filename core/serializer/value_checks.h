#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/core_error.h"
#include "core/base/value.h"
#include "core/schema/content_pattern.h"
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

// The content model of `schema` against the children an element of it would have: each
// Element field `occurrences(position)` times, in field order, and at the position of the mixed
// items what `mixed_tokens(tokens)` appends for them. Fails with "Content model constraint
// violated for <type>". `tokens` is scratch room.
template <class Occurrences, class MixedTokens>
[[nodiscard]] Result<void> check_children(const Schema& schema, std::string& tokens,
                                          Occurrences&& occurrences, MixedTokens&& mixed_tokens) {
  if (!schema.content_pattern()) return {};
  tokens.clear();
  const auto& fields = schema.fields();
  const bool has_branches = schema.mixed_branches().has_value();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (has_branches && i == schema.mixed_items()) {
      mixed_tokens(tokens);
      continue;
    }
    const Field& field = fields[i];
    if (field.kind != FieldKind::Element) continue;
    std::optional<std::string_view> ns;
    if (field.namespace_uri) ns = *field.namespace_uri;
    const size_t count = occurrences(i);
    for (size_t k = 0; k < count; ++k) append_child_token(tokens, ns, field.xml_name);
  }
  if (content_matches(schema, tokens)) return {};
  return fail(CoreError::schema_violation("Content model constraint violated for " +
                                          schema.type_name()));
}

}  // namespace quorbin::core
