#pragma once

// The first pass over a schema document: refuses what the readers must never see (XSD 1.1
// alternatives, illegal simpleType children, undeclared QName prefixes, unknown built-in names)
// before anything is built.

#include <string_view>

#include "core/base/schema_error.h"

namespace quorbin::core {

[[nodiscard]] SchemaResult<void> prescan_schema_document(std::string_view text);

}  // namespace quorbin::core
