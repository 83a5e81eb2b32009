#include "core/schema_parser/upa/upa.h"

// Placeholder until the check lands: accepts everything.
namespace quorbin::core {

SchemaResult<UpaModel> build_upa_model(std::string_view) { return UpaModel{}; }

SchemaResult<void> check_upa(const std::vector<UpaModel>&,
                             const std::map<QName, std::vector<QName>>&,
                             const std::set<QName>&) {
  return {};
}

}  // namespace quorbin::core
