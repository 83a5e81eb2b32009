#pragma once

#include <string_view>

#include "core/base/core_error.h"
#include "core/parser/namespace_scope.h"
#include "core/schema/schema.h"

namespace quorbin::core {

// The XML Schema instance namespace, compared as exact text.
inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// Chooses the type an element is read with: the declared type, or the concrete derivation its
// xsi:type attribute names. `attributes` is the start tag's raw attribute region and `scope`
// the element's own scope. Fails for an abstract type without a usable xsi:type.
[[nodiscard]] Result<SchemaRef> resolve_element_type(const SchemaRef& declared,
                                                     std::string_view attributes,
                                                     const NamespaceScope& scope);

// Whether the element is marked nil: an attribute whose local name is "nil", any prefix or
// none, whose raw value is exactly "true" or "1".
[[nodiscard]] bool is_nil(std::string_view attributes);

}  // namespace quorbin::core
