#pragma once

// The lexical spaces of the atomic built-in types, and how their values compare. Texts come
// whitespace-normalized already.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/schema/builtin_type.h"

namespace quorbin::core::validate {

// The primitive type a built-in type is derived from (itself for the primitives).
[[nodiscard]] BuiltinType primitive_of(BuiltinType type);

// Whether `text` is in the lexical space of `type`; QName and NOTATION check their form only.
[[nodiscard]] bool in_lexical_space(BuiltinType type, std::string_view text);

// The order of two valid texts of primitive `primitive`, or unordered.
[[nodiscard]] std::partial_ordering compare_values(BuiltinType primitive, std::string_view a,
                                                   std::string_view b);

// The length the length facets measure: characters, or octets for the binary types.
[[nodiscard]] uint64_t value_length(BuiltinType primitive, std::string_view text);

}  // namespace quorbin::core::validate
