#pragma once

// Recursion analysis: breaks every cycle of single-valued fields between complex types by
// boxing one field of the cycle, so building the Schema graph never recurses forever.

#include "core/ir/schema_ir.h"

namespace quorbin::core {

// Marks fields (recursion_break, type wrapped in Boxed) until no breakable cycle remains.
// Cannot fail.
void break_recursion(SchemaIR& ir);

}  // namespace quorbin::core
