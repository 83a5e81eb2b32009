#include "core/schema/temporal.h"

#include <cstdint>

#include "core/schema/utf8.h"

namespace quorbin::core {

namespace {

using Int128 = __int128;

[[nodiscard]] constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads two ASCII digits at `pos` as a number in [low, high], advancing past them.
[[nodiscard]] bool read_two_digits(std::string_view s, size_t& pos, int low, int high, int& out) {
  if (s.size() - pos < 2 || !is_digit(s[pos]) || !is_digit(s[pos + 1])) return false;
  out = (s[pos] - '0') * 10 + (s[pos + 1] - '0');
  pos += 2;
  return out >= low && out <= high;
}

[[nodiscard]] bool eat(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

struct Year {
  bool negative = false;
  bool all_zero = false;
  bool fits = false;       // within the signed 64-bit range for its sign
  uint64_t magnitude = 0;  // meaningful only when it fits

  [[nodiscard]] bool is_leap() const {
    return (magnitude % 4 == 0 && magnitude % 100 != 0) || magnitude % 400 == 0;
  }
  [[nodiscard]] Int128 value() const {
    return negative ? -static_cast<Int128>(magnitude) : static_cast<Int128>(magnitude);
  }
};

// -?(?:[0-9]{4}|[1-9][0-9]{4,}): the shape shared by dates and the Gregorian years. Range and
// sign-of-zero rules are the caller's.
[[nodiscard]] bool read_year(std::string_view s, size_t& pos, Year& year) {
  year = Year{};
  year.negative = eat(s, pos, '-');
  const size_t start = pos;
  while (pos < s.size() && is_digit(s[pos])) ++pos;
  const size_t count = pos - start;
  if (count < 4 || (count > 4 && s[start] == '0')) return false;
  year.all_zero = count == 4 && s.substr(start, 4) == "0000";
  // Twenty or more digits without a leading zero exceed 2^63; nineteen fit in a uint64.
  year.fits = count <= 19;
  if (year.fits) {
    for (size_t i = start; i < pos; ++i) year.magnitude = year.magnitude * 10 + (s[i] - '0');
    const uint64_t limit = year.negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    year.fits = year.magnitude <= limit;
  }
  return true;
}

[[nodiscard]] int days_in_month(int month, bool leap) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Z | [+-]hh:mm with hh 00-14, mm 00-59, and mm 00 when hh is 14. Absent at the end of the text.
[[nodiscard]] bool read_timezone(std::string_view s, size_t& pos, std::optional<int>& minutes) {
  minutes.reset();
  if (pos == s.size()) return true;
  if (eat(s, pos, 'Z')) {
    minutes = 0;
    return true;
  }
  const char sign = s[pos];
  if (sign != '+' && sign != '-') return false;
  ++pos;
  int hh = 0, mm = 0;
  if (!read_two_digits(s, pos, 0, 14, hh) || !eat(s, pos, ':') ||
      !read_two_digits(s, pos, 0, 59, mm) || (hh == 14 && mm != 0)) {
    return false;
  }
  minutes = (sign == '-' ? -1 : 1) * (hh * 60 + mm);
  return true;
}

struct Fields {
  Year year;
  int month = 1;
  int day = 1;
};

// The date part of date and dateTime: the year must fit in 64 bits and may not be -0000.
[[nodiscard]] bool read_date(std::string_view s, size_t& pos, Fields& f) {
  return read_year(s, pos, f.year) && f.year.fits && !(f.year.negative && f.year.all_zero) &&
         eat(s, pos, '-') && read_two_digits(s, pos, 1, 12, f.month) && eat(s, pos, '-') &&
         read_two_digits(s, pos, 1, days_in_month(f.month, f.year.is_leap()), f.day);
}

// Month-and-day forms sit in 1972, a leap year, so that --02-29 has a place on the timeline.
constexpr uint64_t kReferenceYear = 1972;

// The Gregorian forms, with exactly the effect of their regular expressions (no range limit on
// the year). Fields not in the form keep the reference values.
[[nodiscard]] bool read_gregorian(std::string_view s, size_t& pos, BuiltinType kind, Fields& f) {
  f.year.magnitude = kReferenceYear;
  f.year.fits = true;
  switch (kind) {
    case BuiltinType::GYearMonth:
      return read_year(s, pos, f.year) && eat(s, pos, '-') &&
             read_two_digits(s, pos, 1, 12, f.month);
    case BuiltinType::GYear: return read_year(s, pos, f.year);
    case BuiltinType::GMonthDay:
      return eat(s, pos, '-') && eat(s, pos, '-') && read_two_digits(s, pos, 1, 12, f.month) &&
             eat(s, pos, '-') && read_two_digits(s, pos, 1, days_in_month(f.month, true), f.day);
    case BuiltinType::GDay:
      // A month with 31 days holds every gDay.
      f.month = 12;
      return eat(s, pos, '-') && eat(s, pos, '-') && eat(s, pos, '-') &&
             read_two_digits(s, pos, 1, 31, f.day);
    case BuiltinType::GMonth:
      return eat(s, pos, '-') && eat(s, pos, '-') && read_two_digits(s, pos, 1, 12, f.month);
    default: return false;
  }
}

// hh:mm:ss with optional fractional digits; 24:00:00 (fraction zero) is the end of the day.
// `fraction` gets the digits without trailing zeros.
[[nodiscard]] bool read_time_of_day(std::string_view s, size_t& pos, int& seconds,
                                    std::string_view& fraction) {
  int hh = 0, mm = 0, ss = 0;
  if (!read_two_digits(s, pos, 0, 24, hh) || !eat(s, pos, ':') ||
      !read_two_digits(s, pos, 0, 59, mm) || !eat(s, pos, ':') ||
      !read_two_digits(s, pos, 0, 59, ss)) {
    return false;
  }
  fraction = {};
  if (eat(s, pos, '.')) {
    const size_t start = pos;
    while (pos < s.size() && is_digit(s[pos])) ++pos;
    if (pos == start) return false;
    size_t end = pos;
    while (end > start && s[end - 1] == '0') --end;
    fraction = s.substr(start, end - start);
  }
  if (hh == 24 && (mm != 0 || ss != 0 || !fraction.empty())) return false;
  seconds = hh * 3600 + mm * 60 + ss;
  return true;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar (year 0 exists), for any year.
[[nodiscard]] Int128 days_from_civil(Int128 year, int month, int day) {
  year -= month <= 2;
  const Int128 era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = static_cast<int>(year - era * 400);
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// A point on a timeline: whole seconds plus the fractional digits, compared as a digit string.
struct Moment {
  Int128 seconds = 0;
  std::string_view fraction;
  std::optional<int> zone_minutes;
};

[[nodiscard]] std::optional<Moment> read_moment(std::string_view text, TemporalKind kind) {
  const std::string_view s = trim_xml_space(text);
  size_t pos = 0;
  Fields f;
  int day_seconds = 0;
  Moment m;
  bool ok = false;
  switch (kind) {
    case TemporalKind::Date: ok = read_date(s, pos, f); break;
    case TemporalKind::DateTime:
      ok = read_date(s, pos, f) && eat(s, pos, 'T') &&
           read_time_of_day(s, pos, day_seconds, m.fraction);
      break;
    case TemporalKind::Time:
      f.year.magnitude = kReferenceYear;
      f.year.fits = true;
      f.month = 12;
      f.day = 31;
      ok = read_time_of_day(s, pos, day_seconds, m.fraction);
      day_seconds %= 86400;  // 24:00:00 is 00:00:00 when there is no date to roll over
      break;
    case TemporalKind::GYearMonth: ok = read_gregorian(s, pos, BuiltinType::GYearMonth, f); break;
    case TemporalKind::GYear: ok = read_gregorian(s, pos, BuiltinType::GYear, f); break;
    case TemporalKind::GMonthDay: ok = read_gregorian(s, pos, BuiltinType::GMonthDay, f); break;
    case TemporalKind::GDay: ok = read_gregorian(s, pos, BuiltinType::GDay, f); break;
    case TemporalKind::GMonth: ok = read_gregorian(s, pos, BuiltinType::GMonth, f); break;
  }
  // Years beyond 64 bits (which the Gregorian forms allow) have no place on the timeline.
  if (!ok || !f.year.fits || !read_timezone(s, pos, m.zone_minutes) || pos != s.size()) {
    return std::nullopt;
  }
  m.seconds = days_from_civil(f.year.value(), f.month, f.day) * 86400 + day_seconds;
  if (m.zone_minutes) m.seconds -= *m.zone_minutes * 60;
  return m;
}

[[nodiscard]] std::strong_ordering compare_at(Int128 a_seconds, std::string_view a_fraction,
                                              Int128 b_seconds, std::string_view b_fraction) {
  if (a_seconds != b_seconds) return a_seconds < b_seconds ? std::strong_ordering::less
                                                           : std::strong_ordering::greater;
  // Without trailing zeros, digit strings order like the fractions they spell.
  return a_fraction.compare(b_fraction) <=> 0;
}

}  // namespace

bool is_xsd_date(std::string_view text) {
  size_t pos = 0;
  Fields f;
  std::optional<int> zone;
  return read_date(text, pos, f) && read_timezone(text, pos, zone) && pos == text.size();
}

bool is_xsd_gregorian(std::string_view text, BuiltinType partial_date) {
  size_t pos = 0;
  Fields f;
  std::optional<int> zone;
  return read_gregorian(text, pos, partial_date, f) && read_timezone(text, pos, zone) &&
         pos == text.size();
}

std::optional<std::strong_ordering> compare_temporal(std::string_view a, std::string_view b,
                                                     TemporalKind kind) {
  const std::optional<Moment> p = read_moment(a, kind);
  const std::optional<Moment> q = read_moment(b, kind);
  if (!p || !q) return std::nullopt;
  if (p->zone_minutes.has_value() == q->zone_minutes.has_value()) {
    return compare_at(p->seconds, p->fraction, q->seconds, q->fraction);
  }
  // One side is local time: it may lie anywhere in a 28-hour window of UTC, and the order is
  // known only when the whole window falls on one side of the other value.
  const bool p_local = !p->zone_minutes.has_value();
  const Moment& local = p_local ? *p : *q;
  const Moment& zoned = p_local ? *q : *p;
  constexpr int kWindow = 14 * 3600;
  std::optional<std::strong_ordering> local_vs_zoned;
  if (compare_at(local.seconds + kWindow, local.fraction, zoned.seconds, zoned.fraction) < 0) {
    local_vs_zoned = std::strong_ordering::less;
  } else if (compare_at(local.seconds - kWindow, local.fraction, zoned.seconds, zoned.fraction) >
             0) {
    local_vs_zoned = std::strong_ordering::greater;
  } else {
    return std::nullopt;
  }
  if (p_local) return local_vs_zoned;
  return *local_vs_zoned == std::strong_ordering::less ? std::strong_ordering::greater
                                                       : std::strong_ordering::less;
}

}  // namespace quorbin::core
