#pragma once

#include <string_view>

#include "core/base/core_error.h"
#include "core/base/value.h"
#include "core/schema/schema.h"
#include "core/schema/simple_type.h"

namespace quorbin::core {

// The branches of read_scalar() for the three narrowing variants. `type.kind` must be the
// matching variant.
[[nodiscard]] Result<Value> check_enumeration(const SimpleType& type, std::string_view text,
                                              std::string_view field);
[[nodiscard]] Result<Value> check_pattern(const SimpleType& type, std::string_view text,
                                          std::string_view field);
[[nodiscard]] Result<Value> check_restricted(const SimpleType& type, std::string_view text,
                                             std::string_view field);

// The fixed-value check applied when a field with a `fixed` value has a value: accepts Null,
// compares scalars by value (Integer texts as integers), checks list items one by one. Reports
// "Fixed value constraint violated for {field}".
[[nodiscard]] Result<void> check_fixed(const FieldType& type, const Value& value,
                                       std::string_view fixed, std::string_view field);

}  // namespace quorbin::core
