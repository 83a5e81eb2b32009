#pragma once

// Identity constraints: reading the selector and field paths (the XPath subset XSD allows).
// Internal to core/validate.

#include <optional>
#include <string_view>
#include <vector>

#include "core/validate/model.h"

namespace quorbin::core::validate {

class Builder;

// Compiles the xs:unique, xs:key and xs:keyref of every element the builder met, and resolves
// each keyref's `refer`. Paths that do not read leave their constraint out.
void compile_identity_constraints(Builder& builder);

// The alternatives of a selector or field path; none when it does not read.
[[nodiscard]] std::optional<std::vector<IdentityConstraint::Path>> read_identity_path(
    std::string_view text, const Namespaces& namespaces, bool field);

}  // namespace quorbin::core::validate
