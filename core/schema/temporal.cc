// Stub: replaced by the real implementation.
#include "core/schema/temporal.h"
namespace quorbin::core {
bool is_xsd_date(std::string_view) { return true; }
bool is_xsd_gregorian(std::string_view, BuiltinType) { return true; }
std::optional<std::strong_ordering> compare_temporal(std::string_view, std::string_view,
                                                     TemporalKind) {
  return std::nullopt;
}
}  // namespace quorbin::core
