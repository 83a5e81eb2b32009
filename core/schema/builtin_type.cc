// Stub: replaced by the real implementation.
#include "core/schema/builtin_type.h"
namespace quorbin::core {
std::string_view builtin_xsd_name(BuiltinType) { return {}; }
std::optional<BuiltinType> builtin_from_name(std::string_view) { return std::nullopt; }
}  // namespace quorbin::core
