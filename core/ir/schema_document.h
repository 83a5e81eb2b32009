#pragma once

// A schema document kept as its element tree, for the validator, which needs every component as
// written (block, final, processContents, identity constraints, facets per derivation step) while
// the rest of the IR is shaped for binding data. QName-valued attributes are resolved against the
// namespace declarations in scope where they stand.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/qname.h"

namespace quorbin::core {

struct SchemaNode {
  std::string local;  // the element's name after any prefix
  std::vector<std::pair<std::string, std::string>> attributes;  // unescaped values
  // ref, base, type, substitutionGroup, itemType, refer: resolved when present.
  std::optional<QName> ref;
  std::optional<QName> base;
  std::optional<QName> type;
  std::optional<QName> substitution_group;
  std::optional<QName> item_type;
  std::optional<QName> refer;
  std::vector<QName> member_types;
  // The namespace declarations in scope ("" for the default), kept only where values or paths
  // name things by prefix: xs:selector, xs:field, xs:enumeration and declarations with a value.
  std::vector<std::pair<std::string, std::string>> namespaces;
  std::vector<uint32_t> children;
  uint64_t position = 0;

  [[nodiscard]] const std::string* attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes)
      if (key == name) return &value;
    return nullptr;
  }
};

struct SchemaDocument {
  std::string key;  // where it was read from; empty for the top-level document until set
  std::optional<std::string> target_namespace;
  // Set when the document, without a target namespace of its own, was included into one: its
  // components and its references without a namespace take that namespace.
  std::optional<std::string> adopted_namespace;
  std::vector<SchemaNode> nodes;  // document order; the xs:schema element first

  // The namespace components of this document are declared in.
  [[nodiscard]] const std::optional<std::string>& effective_namespace() const {
    return adopted_namespace ? adopted_namespace : target_namespace;
  }
  [[nodiscard]] bool same_document(const SchemaDocument& other) const {
    return key == other.key && adopted_namespace == other.adopted_namespace &&
           (!key.empty() || nodes.size() == other.nodes.size());
  }
};

}  // namespace quorbin::core
