#pragma once

// The passes that resolve and check the whole load, run once for the top-level document.

#include <string_view>

#include "core/base/schema_error.h"
#include "core/ir/schema_ir.h"

namespace quorbin::core {

// Element and attribute reference types, unresolved types, simple-content resolution, the UPA
// check, content patterns with substitution groups, substitution-group fields, ordered item
// lists and recursion analysis, in that order. `top_level_text` is the top-level document,
// where the line of an unresolved name is looked up.
[[nodiscard]] SchemaResult<void> run_final_passes(SchemaIR& ir, LoadContext& load,
                                                  std::string_view top_level_text);

}  // namespace quorbin::core
