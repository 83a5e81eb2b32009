/*
 * Turns stored element and attribute names into tag names, adding a prefix from an optional table
 * when that table has one for the namespace. type_info computes once per schema the tag name of
 * every field in field order, along with whether any field needs a value check or is an attribute,
 * and it short-cuts repeated calls on the same schema. The write functions emit xsi:nil, xsi:type,
 * namespace declarations and scalar elements or attributes through an XmlWriter.
 */
#include "core/serializer/element_names.h"

#include "core/parser/namespace_scope.h"
#include "core/parser/type_substitution.h"
#include "core/serializer/value_checks.h"

namespace quorbin::core {

namespace {

using Namespace = std::optional<std::string>;

const Namespace kNoNamespace;

}  // namespace

TagName ElementNames::name_for(std::string_view stored, const Namespace& namespace_uri) const {
  // Without a table, without a namespace, or with no prefix for that namespace, the stored name is
  // used unchanged.
  if (table_ && namespace_uri) {
    if (const std::string* prefix = table_->prefix_of(*namespace_uri))
      return TagName(*prefix, local_part(stored));
  }
  return TagName(stored);
}

TagName ElementNames::attribute_name(std::string_view stored,
                                     const Namespace& namespace_uri) const {
  if (table_ && namespace_uri) {
    if (const std::string* prefix = table_->attribute_prefix_of(*namespace_uri))
      return TagName(*prefix, local_part(stored));
  }
  return TagName(stored);
}

const TypeInfo& ElementNames::type_info(const Schema& schema) {
  // A repeated call for the same schema returns the last result without a map lookup; the cache is
  // keyed by the schema's address.
  if (&schema == last_type_) return *last_info_;
  auto [it, inserted] = types_.try_emplace(&schema);
  TypeInfo& info = it->second;
  if (inserted) {
    info.names.reserve(schema.fields().size());
    for (const Field& field : schema.fields()) {
      info.names.push_back(field_name(schema, field));
      info.has_checks |= needs_value_check(field);
      info.has_attributes |=
          field.kind == FieldKind::Attribute || field.kind == FieldKind::Attributes;
    }
  }
  last_type_ = &schema;
  last_info_ = &info;
  return info;
}

// Element namespace: the field's own, else the enclosing type's for a simple field and the
// nested type's for a complex one. Attribute namespace: the field's own only.
TagName ElementNames::field_name(const Schema& schema, const Field& field) const {
  if (field.kind == FieldKind::Attribute)
    return attribute_name(field.xml_name, field.namespace_uri);
  const FieldType* type = &field.type;
  if (type->kind() == FieldType::Kind::Repeated) type = &type->item();
  const Namespace* fallback = &schema.namespace_uri();
  if (type->kind() == FieldType::Kind::Complex) {
    const Schema* nested = type->complex_schema();
    // A complex field whose nested schema is absent falls back to no namespace rather than to the
    // enclosing type's.
    fallback = nested ? &nested->namespace_uri() : &kNoNamespace;
  }
  const Namespace& chosen = field.namespace_uri ? field.namespace_uri : *fallback;
  return name_for(field.xml_name, chosen);
}

void write_nil(XmlWriter& out, const PrefixTable* table, const TagName& name) {
  const std::string* xsi = table ? table->prefix_of(kXsiNamespace) : nullptr;
  // With no table or no non-empty xsi prefix, nothing is written, not even an empty element.
  if (!xsi || xsi->empty()) return;
  out.open_tag(name);
  out.attribute(TagName(*xsi, "nil"), "true");
  out.close_empty_tag();
}

Result<void> write_xsi_type(XmlWriter& out, const ElementNames& names, const Schema& schema,
                            std::string& scratch) {
  const PrefixTable* table = names.table();
  if (!table)
    return fail(CoreError::serialization("xsi:type requires namespaces to be enabled"));
  const std::string* xsi = table->prefix_of(kXsiNamespace);
  if (!xsi || xsi->empty())
    return fail(CoreError::serialization("xsi:type requires a namespace prefix"));
  const TagName type_name = names.name_for(schema.name(), schema.namespace_uri());
  // scratch is reused across calls and cleared first, and an unprefixed type name is written as
  // its bare local part.
  scratch.clear();
  if (!type_name.prefix.empty()) scratch.append(type_name.prefix).push_back(':');
  scratch.append(type_name.local);
  out.attribute(TagName(*xsi, "type"), scratch);
  return {};
}

void write_namespace_declarations(XmlWriter& out, const PrefixTable& table) {
  for (const auto& [prefix, uri] : table.declarations())
    out.attribute(prefix.empty() ? TagName("xmlns") : TagName("xmlns", prefix), uri);
}

Result<void> write_scalar_element(XmlWriter& out, const TagName& name, std::string_view text,
                                  bool number, const SimpleType* type, std::string_view field) {
  // A number whose type is absent or fails reads_back is written raw, with no check and no
  // escaping; everything else passes check_scalar_text first and is written escaped.
  if (number && !(type && reads_back(*type))) {
    out.start_tag(name);
    out.unescaped_text(text);
    out.end_tag(name);
    return {};
  }
  if (auto ok = check_scalar_text(text, type, field, !number); !ok) return ok;
  out.element(name, text);
  return {};
}

Result<void> write_scalar_attribute(XmlWriter& out, const TagName& name, std::string_view text,
                                    bool number, const SimpleType* type, std::string_view field) {
  // The same rule as for elements: unchecked raw numbers, otherwise checked and escaped text.
  if (number && !(type && reads_back(*type))) {
    out.unescaped_attribute(name, text);
    return {};
  }
  if (auto ok = check_scalar_text(text, type, field, !number); !ok) return ok;
  out.attribute(name, text);
  return {};
}

}  // namespace quorbin::core
