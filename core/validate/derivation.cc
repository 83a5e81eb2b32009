/*
 * Decides whether one type is derived from another and by which methods, following base links and,
 * for unions, their member types.
 */
#include "core/validate/derivation.h"

namespace quorbin::core::validate {
namespace {

// Whether `type` derives from some member of the union, looking into member unions up to 32 levels
// deep.
bool is_member(const Type* type, const Type* union_type, int depth) {
  if (depth > 32) return false;
  for (const Type* member : union_type->members) {
    if (derivation_methods(type, member)) return true;
    if (member->variety == Variety::Union && is_member(type, member, depth + 1)) return true;
  }
  return false;
}

}  // namespace

std::optional<uint8_t> derivation_methods(const Type* derived, const Type* base) {
  uint8_t methods = 0;
  int steps = 0;
  // Gathers the method of every type passed below `base`; the walk stops at a type that is its own
  // base, or after 256 steps.
  for (const Type* at = derived; at != nullptr && steps < 256; at = at->base, ++steps) {
    if (at == base) return methods;
    if (at->base == at) break;
    methods |= at->method;
  }
  if (base->any_type) return methods;
  // Only a union itself: a restriction of one has facets that its members know nothing of.
  if (base->simple && base->variety == Variety::Union && base->method == kUnionDerivation &&
      derived->simple && is_member(derived, base, 0))
    return static_cast<uint8_t>(kRestriction);
  return std::nullopt;
}

}  // namespace quorbin::core::validate
