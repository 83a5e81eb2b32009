#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/core_error.h"
#include "core/schema/schema.h"
#include "core/serializer/prefix_table.h"
#include "core/serializer/xml_writer.h"

// Internal to the XML writers (the one over instance values and the binding's one over
// objects): the names elements and attributes are written under.
namespace quorbin::core {

// What one call needs to know about a type, worked out on its first use: the written name of
// every field (they depend only on the type and the prefix table; unused for fields of kind
// Text, Attributes and Wildcard), and which per-element passes can be skipped.
struct TypeInfo {
  std::vector<TagName> names;
  bool has_checks = false;      // a fixed value or a token-list field
  bool has_attributes = false;  // an Attribute or Attributes field
};

// The names of one call, under its prefix table (null with namespaces off). The names borrow
// the table and the types, which must outlive them.
class ElementNames {
 public:
  explicit ElementNames(const PrefixTable* table) : table_(table) {}

  // Prefixed by the table's prefix for the namespace (the local part after any stored prefix),
  // or exactly as stored when the table does not hold the namespace.
  [[nodiscard]] TagName name_for(std::string_view stored,
                                 const std::optional<std::string>& namespace_uri) const;
  // As name_for, with a prefix that is never the empty one: the default namespace does not
  // apply to attributes.
  [[nodiscard]] TagName attribute_name(std::string_view stored,
                                       const std::optional<std::string>& namespace_uri) const;

  [[nodiscard]] const TypeInfo& type_info(const Schema& schema);

  [[nodiscard]] const PrefixTable* table() const { return table_; }

 private:
  [[nodiscard]] TagName field_name(const Schema& schema, const Field& field) const;

  const PrefixTable* table_;
  std::unordered_map<const Schema*, TypeInfo> types_;
  const Schema* last_type_ = nullptr;
  const TypeInfo* last_info_ = nullptr;
};

// An empty element marked nil. Without namespaces, or without a prefix for the instance
// namespace, nothing is written, as for any absent value.
void write_nil(XmlWriter& out, const PrefixTable* table, const TagName& name);

// The xsi:type attribute naming `schema`, for an element of a type derived from its declared
// one. Fails without namespaces or without a prefix for the instance namespace. `scratch` holds
// the attribute's text.
[[nodiscard]] Result<void> write_xsi_type(XmlWriter& out, const ElementNames& names,
                                          const Schema& schema, std::string& scratch);

// The root's declarations of the table's namespaces.
void write_namespace_declarations(XmlWriter& out, const PrefixTable& table);

// A simple element, or an attribute, of one scalar: a number (an integer, a float or a truth
// value, already as text) or a text. A number needs no escaping and, unless `type` reads it
// back, no check; any other text is checked (check_scalar_text) before it is written. On a
// failed check nothing is written.
[[nodiscard]] Result<void> write_scalar_element(XmlWriter& out, const TagName& name,
                                                std::string_view text, bool number,
                                                const SimpleType* type, std::string_view field);
[[nodiscard]] Result<void> write_scalar_attribute(XmlWriter& out, const TagName& name,
                                                  std::string_view text, bool number,
                                                  const SimpleType* type, std::string_view field);

}  // namespace quorbin::core
