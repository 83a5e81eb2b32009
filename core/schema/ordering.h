#pragma once

#include <compare>
#include <optional>
#include <string_view>

namespace quorbin::core {

// Orders of the values that bounds are compared with, beyond integers and floats. Both take
// texts with surrounding XML whitespace ignored and give `unordered` when either does not read.

// A decimal text (optional sign, digits with an optional point, at least one digit) viewed in
// place: the integer digits without leading zeros, the fraction digits without trailing zeros;
// zero is never negative. None when the text is no such number.
struct Decimal {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};
[[nodiscard]] std::optional<Decimal> read_decimal(std::string_view text);

// Exact comparison of two xs:decimal texts (optional sign, digits with an optional point, at
// least one digit), whatever their number of digits.
[[nodiscard]] std::partial_ordering compare_decimals(std::string_view a, std::string_view b);

// The partial order of xs:duration: `a` and `b` are compared by adding each to the four
// reference dateTimes 1696-09-01T00:00:00Z, 1697-02-01T00:00:00Z, 1903-03-01T00:00:00Z and
// 1903-07-01T00:00:00Z; the result is that order when all four agree, else `unordered` (P1M
// against P30D, say).
[[nodiscard]] std::partial_ordering compare_durations(std::string_view a, std::string_view b);

}  // namespace quorbin::core
