#pragma once

// Unique Particle Attribution: every child element must be attributable to one particle of its
// parent's content model without look-ahead. Bounded by three budgets on adversarial schemas.

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "core/base/qname.h"
#include "core/base/schema_error.h"
#include "core/schema_parser/upa/upa_model.h"

namespace quorbin::core {

// Reads the content models of one schema document's text. Fails with "Missing schema" when the
// text holds no element, or with the tokenizer's error.
[[nodiscard]] SchemaResult<UpaModel> build_upa_model(std::string_view text);

// Checks every model of one load, documents in load order.
[[nodiscard]] SchemaResult<void> check_upa(
    const std::vector<UpaModel>& models,
    const std::map<QName, std::vector<QName>>& substitution_groups,
    const std::set<QName>& abstract_elements);

}  // namespace quorbin::core
