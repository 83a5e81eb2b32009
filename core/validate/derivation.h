#pragma once

// Type derivation as xsi:type and substitution groups need it.

#include <cstdint>
#include <optional>

#include "core/validate/model.h"

namespace quorbin::core::validate {

// The derivation methods (Derivation bits) used on the way from `derived` up to `base`, or none
// when `derived` is not derived from `base`. A type is derived from itself with no methods; a
// member of a union counts as derived from the union by restriction.
[[nodiscard]] std::optional<uint8_t> derivation_methods(const Type* derived, const Type* base);

}  // namespace quorbin::core::validate
