/*
 * Implements the checks the serializer runs on values before writing them. check_field_values
 * walks a schema's fields alongside a vector of the present values, checking fixed values and then
 * whitespace-separated token lists. check_scalar_text vets one scalar's text for UTF-8 and, for
 * constrained types, by reading it back.
 */
#include "core/serializer/value_checks.h"

#include <algorithm>

#include "core/schema/facets.h"
#include "core/schema/lexical.h"

namespace quorbin::core {

namespace {

[[nodiscard]] std::unexpected<CoreError> serialization_error(const char* message) {
  return fail(CoreError::serialization(message));
}

[[nodiscard]] bool is_list_type(const FieldType& type) {
  return type.kind() == FieldType::Kind::Simple &&
         type.simple_type().kind == SimpleType::Kind::List;
}

// A list field, or a repeated field of list items; the second is checked item by item, each item
// as one token list.
[[nodiscard]] bool holds_token_lists(const FieldType& type) {
  return is_list_type(type) ||
         (type.kind() == FieldType::Kind::Repeated && is_list_type(type.item()));
}

// A token list is written joined by spaces, so an item holding whitespace would read back as
// several. Null is never written, so it is not checked.
[[nodiscard]] Result<void> check_token_list(const Value& value) {
  if (value.is_null()) return {};
  if (!value.is(Value::Kind::List)) return serialization_error("Expected typed list value");
  for (const Value& item : value.as_list()) {
    // Only string items are scanned, so a list such as ["a b"] fails while numbers pass unchecked.
    if (item.is(Value::Kind::String) &&
        std::any_of(item.as_string().begin(), item.as_string().end(), is_xml_space))
      return serialization_error("Invalid whitespace-separated list item");
  }
  return {};
}

}  // namespace

// Reached through check_utf8 only for text that is not all ASCII.
Result<void> check_utf8_slow(std::string_view text) {
  if (const auto bad = find_invalid_utf8(text))
    return fail(CoreError::invalid_utf8(invalid_utf8_message(text, *bad)));
  return {};
}

const SimpleType* occurrence_type(const FieldType& type) {
  if (type.kind() == FieldType::Kind::Simple) return &type.simple_type();
  if (type.kind() == FieldType::Kind::Repeated && type.item().kind() == FieldType::Kind::Simple)
    return &type.item().simple_type();
  return nullptr;
}

bool needs_value_check(const Field& field) {
  return field.fixed_value.has_value() || holds_token_lists(field.type);
}

Result<void> check_field_values(const Schema& schema, const std::vector<const Value*>& values) {
  const auto& fields = schema.fields();
  // Indexed by field position, so `values` must hold at least one entry per field.
  for (size_t i = 0; i < fields.size(); ++i) {
    const Value* value = values[i];
    if (!value) continue;
    const Field& field = fields[i];
    // The fixed-value check runs first, so its failure is the one reported when both checks would
    // fail.
    if (field.fixed_value) {
      if (auto ok = check_fixed(field.type, *value, *field.fixed_value, field.name); !ok)
        return ok;
    }
    if (is_list_type(field.type)) {
      if (auto ok = check_token_list(*value); !ok) return ok;
    } else if (holds_token_lists(field.type) && value->is(Value::Kind::List)) {
      for (const Value& item : value->as_list())
        if (auto ok = check_token_list(item); !ok) return ok;
    }
  }
  return {};
}

Result<void> check_scalar_text(std::string_view text, const SimpleType* type,
                               std::string_view field, bool check_encoding) {
  if (check_encoding) {
    if (auto ok = check_utf8(text); !ok) return ok;
  }
  // With a null type only the encoding is checked; a read-back failure is returned unchanged.
  if (type && reads_back(*type)) {
    if (auto read = read_scalar(text, *type, field); !read) return fail(std::move(read.error()));
  }
  return {};
}

}  // namespace quorbin::core
