#pragma once

// Builds the Schema graph of one root element or type from a finished schema IR.

#include <optional>
#include <string_view>

#include "core/ir/schema_ir.h"
#include "core/base/core_error.h"
#include "core/schema/schema.h"

namespace quorbin::core {

// `root` picks the first element, else the first type, whose local name equals it; without it
// the first element, else the first type. Fails with a SchemaViolation.
[[nodiscard]] Result<SchemaRef> build_root_schema(const SchemaIR& ir,
                                                  std::optional<std::string_view> root);

}  // namespace quorbin::core
