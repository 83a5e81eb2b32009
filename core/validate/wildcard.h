#pragma once

// Namespace constraints of wildcards: reading them, matching a namespace, and the union and
// intersection that attribute wildcards combine by.

#include <optional>
#include <string>
#include <string_view>

#include "core/schema_parser/upa/upa_model.h"

namespace quorbin::core::validate {

// The constraint written as `text` (a namespace attribute; absent means ##any) in a document
// whose components live in `target`. ##targetNamespace is folded into the names.
[[nodiscard]] NamespaceConstraint read_namespace_constraint(const std::string* text,
                                                            const std::optional<std::string>& target);

// Whether a name in `namespace_uri` (none: no namespace) is admitted.
[[nodiscard]] bool admits(const NamespaceConstraint& constraint,
                          std::optional<std::string_view> namespace_uri);

[[nodiscard]] NamespaceConstraint constraint_union(const NamespaceConstraint& a,
                                                   const NamespaceConstraint& b);
[[nodiscard]] NamespaceConstraint constraint_intersection(const NamespaceConstraint& a,
                                                          const NamespaceConstraint& b);

}  // namespace quorbin::core::validate
