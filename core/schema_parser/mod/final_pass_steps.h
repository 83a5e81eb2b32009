#pragma once

// The single steps of the final passes, in the order run_final_passes runs them. Internal to the
// loader; each changes the IR in place.

#include <string_view>

#include "core/base/schema_error.h"
#include "core/ir/schema_ir.h"

namespace quorbin::core {

// Element fields and choice alternatives named after a global element take that element's type;
// attribute fields named after a global attribute take its type.
void resolve_reference_types(SchemaIR& ir);

// Fails with "Unresolved type {}{}" at the first reference that names nothing; the line is
// looked up in `top_level_text`, else in the first referenced document that mentions the name
// (which the error then names).
[[nodiscard]] SchemaResult<void> check_unresolved_types(
    const SchemaIR& ir, std::string_view top_level_text,
    const std::vector<std::pair<std::string, std::string>>& referenced_texts);

// Text fields typed by a complex type take that type's own text field type, transitively.
[[nodiscard]] SchemaResult<void> resolve_simple_content(SchemaIR& ir);

// Empties the substitution groups of the heads that block substitution.
void drop_blocked_substitutions(SchemaIR& ir);

// Drops the content models that no longer need a pattern and expands element references in the
// others into the choice of their substitution group; fails when a model cannot be compiled.
[[nodiscard]] SchemaResult<void> expand_substitution_content_models(SchemaIR& ir);

// Follows each field that names a substitution head with one field per member.
void add_substitution_fields(SchemaIR& ir);

// Replaces the element fields of mixed and ordered-content types by one ordered item list.
void add_ordered_item_lists(SchemaIR& ir);

}  // namespace quorbin::core
