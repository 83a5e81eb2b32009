/*
 * Builds a type's name tables in one pass over its fields. Each element or attribute name maps to
 * its field position; simple attributes with a default or fixed text, and every field with a fixed
 * value, are listed in field order.
 */
#include "core/schema/field_lookup.h"

#include "core/schema/schema.h"

namespace quorbin::core {

FieldLookup::FieldLookup(const std::vector<Field>& fields) {
  for (Position i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    if (field.kind == FieldKind::Element) add(elements_, field.xml_name, i);
    if (field.kind == FieldKind::Attribute) {
      add(attributes_, field.xml_name, i);
      if (field.type.kind() == FieldType::Kind::Simple && (field.default_value || field.fixed_value))
        defaulted_attributes_.push_back(i);
    }
    if (field.fixed_value) fixed_fields_.push_back(i);
  }
}

void FieldLookup::add(Entries& entries, std::string_view name, Position position) {
  auto assign = [&](std::string_view key) {
    for (Entry& entry : entries) {
      if (entry.name == key) {
        entry.position = position;
        return;
      }
    }
    entries.push_back({key, head(key), position});
  };
  assign(name);
  // The local part of "p:a" is registered too, so "a" finds the same field under the same
  // later-wins rule.
  if (size_t colon = name.find(':'); colon != std::string_view::npos)
    assign(name.substr(colon + 1));
}

}  // namespace quorbin::core
