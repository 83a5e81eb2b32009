#pragma once

// A plain description of a loaded schema set, for tools that write code from it: every global
// element, every type definition with its fields, facets, derivation and documentation, and the
// content pattern of each type whose children must come in order.

#include <string>

#include "core/ir/schema_ir.h"

namespace quorbin::core {

// The description as one JSON object (its shape is documented in the .cc). Pure; cannot fail.
[[nodiscard]] std::string describe_schema_ir(const SchemaIR& ir);

}  // namespace quorbin::core
