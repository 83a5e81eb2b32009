#pragma once

// The first pass over a schema document: refuses what the readers must never see (XSD 1.1
// alternatives, illegal simpleType children, undeclared QName prefixes, unknown built-in names)
// before anything is built.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/base/schema_error.h"

namespace quorbin::core {

using PrefixBindings = std::map<std::string, std::string, std::less<>>;  // "" = default

// The prefixes in scope at each tag (by the offset of its '<') that sits inside an element below
// the root that declares namespaces; tags elsewhere see the root's declarations only.
using NestedBindings = std::map<uint64_t, PrefixBindings>;

[[nodiscard]] SchemaResult<NestedBindings> prescan_schema_document(std::string_view text);

}  // namespace quorbin::core
