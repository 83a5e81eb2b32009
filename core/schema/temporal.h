#pragma once

#include <compare>
#include <optional>
#include <string_view>

#include "core/schema/builtin_type.h"

namespace quorbin::core {

// Lexical checks of the date and Gregorian forms, by direct character tests. `text` is already
// trimmed.
[[nodiscard]] bool is_xsd_date(std::string_view text);
[[nodiscard]] bool is_xsd_gregorian(std::string_view text, BuiltinType partial_date);

// Which timeline a text is read on when it is compared with a bound.
enum class TemporalKind : uint8_t { Date, DateTime, Time, GYearMonth, GYear, GMonthDay, GDay, GMonth };

// Chronological comparison of two texts of the same kind (surrounding XML whitespace ignored).
// Values with a time zone are compared in UTC; a value without one is compared with one that has
// it over the +14:00..-14:00 window. None when either text does not read or the order is
// indeterminate.
[[nodiscard]] std::optional<std::strong_ordering> compare_temporal(std::string_view a,
                                                                   std::string_view b,
                                                                   TemporalKind kind);

}  // namespace quorbin::core
