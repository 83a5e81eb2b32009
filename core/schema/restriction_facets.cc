// Stub: replaced by the real implementation.
#include "core/schema/restriction_facets.h"
namespace quorbin::core {
std::expected<RestrictionFacets, std::string> read_facets_json(std::string_view) {
  return std::unexpected(std::string("not implemented"));
}
std::string write_facets_json(const RestrictionFacets&) { return {}; }
}  // namespace quorbin::core
