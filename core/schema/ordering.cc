/*
 * Orders decimal and duration texts by value without converting them to binary floats.
 * compare_decimals reduces each text to a sign, whole digits without leading zeros and fraction
 * digits without trailing zeros, then compares sign first and magnitude after. compare_durations
 * reads each text as months plus 10^-18 s ticks and adds both to four fixed start dates. A result
 * is given only when all four comparisons agree. Unparseable or overflowing input yields
 * unordered.
 */
#include "core/schema/ordering.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/schema/utf8.h"

namespace quorbin::core {

namespace {

using Int128 = __int128;

[[nodiscard]] constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[nodiscard]] std::strong_ordering compare_magnitudes(const Decimal& a, const Decimal& b) {
  // With no leading zeros, a longer whole part is larger. Equal lengths compare digit by digit.
  if (auto by_length = a.whole.size() <=> b.whole.size(); by_length != 0) return by_length;
  if (auto by_whole = a.whole.compare(b.whole) <=> 0; by_whole != 0) return by_whole;
  // Without trailing zeros, a fraction that is a prefix of the other is the smaller.
  return a.fraction.compare(b.fraction) <=> 0;
}

// A duration as months and seconds (in units of 10^-18 s), both carrying the sign.
struct Duration {
  Int128 months = 0;
  Int128 ticks = 0;
};

// One second is 10^18 ticks, enough for 18 fractional digits.
constexpr Int128 kTicksPerSecond = 1'000'000'000'000'000'000;

// Reads digits at `pos` into `out`; false when there are none or the number overflows.
[[nodiscard]] bool read_number(std::string_view s, size_t& pos, Int128& out) {
  const size_t start = pos;
  out = 0;
  for (; pos < s.size() && is_digit(s[pos]); ++pos) {
    if (__builtin_mul_overflow(out, 10, &out) || __builtin_add_overflow(out, s[pos] - '0', &out))
      return false;
  }
  return pos > start;
}

// Adds `count` units of `unit` to `total`; false on overflow.
[[nodiscard]] bool accumulate(Int128& total, Int128 count, Int128 unit) {
  Int128 product;
  return !__builtin_mul_overflow(count, unit, &product) &&
         !__builtin_add_overflow(total, product, &total);
}

// -?P(nY)?(nM)?(nD)?(T(nH)?(nM)?(n(.n)?S)?)? with at least one component, and one after T.
// Fractional seconds beyond 18 digits are cut off.
[[nodiscard]] std::optional<Duration> read_duration(std::string_view s) {
  s = trim_xml_space(s);
  size_t pos = 0;
  // Only a leading '-' is accepted; a '+' fails at the 'P' check.
  const bool negative = pos < s.size() && s[pos] == '-';
  if (negative) ++pos;
  if (pos >= s.size() || s[pos++] != 'P') return std::nullopt;
  Duration d;
  bool any = false;
  bool in_time = false;
  bool time_component = false;
  const std::string_view date_units = "YMD";
  const std::string_view time_units = "HMS";
  size_t next_unit = 0;  // components come in order, each at most once
  while (pos < s.size()) {
    if (s[pos] == 'T') {
      if (in_time) return std::nullopt;
      in_time = true;
      next_unit = 0;
      ++pos;
      continue;
    }
    Int128 n;
    // A number must be followed by its unit letter.
    if (!read_number(s, pos, n) || pos >= s.size()) return std::nullopt;
    Int128 fraction = 0;
    bool has_point = false;
    if (s[pos] == '.') {
      has_point = true;
      ++pos;
      // Each digit divides the scale by ten. ".25" adds 2·10^17 + 5·10^16 ticks, which is 0.25 s.
      // After 18 digits the scale is zero and further digits add nothing.
      Int128 scale = kTicksPerSecond;
      const size_t start = pos;
      for (; pos < s.size() && is_digit(s[pos]); ++pos) {
        scale /= 10;
        fraction += (s[pos] - '0') * scale;
      }
      if (pos == start || pos >= s.size()) return std::nullopt;
    }
    const std::string_view units = in_time ? time_units : date_units;
    // Searching from next_unit enforces order. In "P1D1Y", 'Y' is searched from index 3 and fails.
    // 'M' means months in the date part and minutes in the time part.
    const size_t unit = units.find(s[pos], next_unit);
    if (unit == std::string_view::npos) return std::nullopt;
    // A fraction is allowed only on seconds.
    if (has_point && !(in_time && unit == 2)) return std::nullopt;
    ++pos;
    next_unit = unit + 1;
    any = true;
    time_component |= in_time;
    bool fits;
    if (!in_time) {
      // Days go into ticks as 86400 s each. Years and months both go into months.
      fits = unit == 2 ? accumulate(d.ticks, n, 86'400 * kTicksPerSecond)
                       : accumulate(d.months, n, unit == 0 ? 12 : 1);
    } else {
      constexpr std::array<Int128, 3> kSeconds = {3600, 60, 1};
      fits = accumulate(d.ticks, n, kSeconds[unit] * kTicksPerSecond) &&
             !__builtin_add_overflow(d.ticks, fraction, &d.ticks);
    }
    if (!fits) return std::nullopt;
  }
  // "P", "PT" and "P1YT" are rejected.
  if (!any || (in_time && !time_component)) return std::nullopt;
  if (negative) {
    d.months = -d.months;
    d.ticks = -d.ticks;
  }
  return d;
}

// Days from 1970-01-01 to the first day of `month` (1-12) of `year`, proleptic Gregorian.
[[nodiscard]] Int128 days_from_civil(Int128 year, Int128 month) {
  // The year is shifted to start in March, so the leap day falls last. For (1970, 1): year 1969,
  // era 4, day_of_year 306, day_of_era 135080, 584388 + 135080 - 719468 = 0.
  year -= month <= 2;
  const Int128 era = (year >= 0 ? year : year - 399) / 400;
  const Int128 year_of_era = year - era * 400;
  const Int128 day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  const Int128 day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The instant, in ticks since 1970, of the first of (year, month) at midnight UTC plus `d`.
[[nodiscard]] std::optional<Int128> instant_after(int year, int month, const Duration& d) {
  // Years beyond this make the day count overflow the tick arithmetic below.
  constexpr Int128 kMaxMonths = Int128(12) * 1'000'000'000'000;
  if (d.months > kMaxMonths || d.months < -kMaxMonths) return std::nullopt;
  Int128 month_index = Int128(year) * 12 + (month - 1) + d.months;
  // Floor division for negative indices. Index -1 gives y = -1, m = 12, which is December of year
  // -1.
  Int128 y = month_index >= 0 ? month_index / 12 : -((-month_index + 11) / 12);
  Int128 m = month_index - y * 12 + 1;
  Int128 instant = days_from_civil(y, m) * 86'400 * kTicksPerSecond;
  if (__builtin_add_overflow(instant, d.ticks, &instant)) return std::nullopt;
  return instant;
}

}  // namespace

std::optional<Decimal> read_decimal(std::string_view text) {
  text = trim_xml_space(text);
  Decimal d;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    d.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (char c : whole)
    if (!is_digit(c)) return std::nullopt;
  for (char c : fraction)
    if (!is_digit(c)) return std::nullopt;
  const size_t first = whole.find_first_not_of('0');
  d.whole = first == std::string_view::npos ? std::string_view() : whole.substr(first);
  const size_t last = fraction.find_last_not_of('0');
  d.fraction = last == std::string_view::npos ? std::string_view() : fraction.substr(0, last + 1);
  if (d.whole.empty() && d.fraction.empty()) d.negative = false;
  return d;
}

std::partial_ordering compare_decimals(std::string_view a, std::string_view b) {
  const std::optional<Decimal> x = read_decimal(a);
  const std::optional<Decimal> y = read_decimal(b);
  if (!x || !y) return std::partial_ordering::unordered;
  // Zero is never negative, so the signs differ only between nonzero values, and the negative one
  // is smaller.
  if (x->negative != y->negative) return y->negative <=> x->negative;
  const std::strong_ordering magnitude = compare_magnitudes(*x, *y);
  // Among negatives the larger magnitude is the smaller value.
  return x->negative ? 0 <=> magnitude : magnitude;
}

std::partial_ordering compare_durations(std::string_view a, std::string_view b) {
  const std::optional<Duration> x = read_duration(a);
  const std::optional<Duration> y = read_duration(b);
  if (!x || !y) return std::partial_ordering::unordered;
  // Start dates whose following months differ in length. P1M against P30D gives less from 1697-02,
  // equal from 1696-09 and greater from 1903-03, so the result is unordered.
  constexpr std::array<std::array<int, 2>, 4> kReferences = {
      {{1696, 9}, {1697, 2}, {1903, 3}, {1903, 7}}};
  std::optional<std::strong_ordering> order;
  for (const auto& [year, month] : kReferences) {
    const std::optional<Int128> p = instant_after(year, month, *x);
    const std::optional<Int128> q = instant_after(year, month, *y);
    if (!p || !q) return std::partial_ordering::unordered;
    const std::strong_ordering here = *p <=> *q;
    // Any disagreement between start dates means the durations have no fixed order.
    if (order && *order != here) return std::partial_ordering::unordered;
    order = here;
  }
  // The four references always set `order` before this point.
  return *order;
}

}  // namespace quorbin::core
