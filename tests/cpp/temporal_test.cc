/*
 * Runs tables of XML Schema date and time texts through is_xsd_date, is_xsd_gregorian and
 * compare_temporal. The first two return only whether a text is valid. compare_temporal returns an
 * ordering, or nullopt when a text does not parse or when the order depends on an unknown
 * timezone. Every row is checked in turn, and a failure message shows the text and the kind as a
 * number.
 */
#include "core/schema/temporal.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbin::core {
namespace {

// From the table: years have at least four digits, allow no leading zero beyond four digits, take
// an optional minus but never a plus, and reject "-0000". The year must fit a signed 64-bit
// integer; the maximum and minimum are accepted and their one-past neighbours are rejected.
// Timezones run from -14:00 to +14:00, with two-digit hours and minutes below 60. Leap days follow
// the Gregorian rule: 2000, divisible by 400, is a leap year, and 1900, divisible only by 100, is
// not.
TEST(DateTest, Validity) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"2024-02-29", true},
      {"2000-02-29", true},
      {"2024-04-30", true},
      {"2024-12-31", true},
      {"0000-01-01", true},
      {"-0001-12-31", true},
      {"12345-01-01", true},
      {"9223372036854775807-12-31", true},
      {"-9223372036854775808-01-01", true},
      {"2024-01-31Z", true},
      {"2024-02-29+14:00", true},
      {"2024-01-01-14:00", true},
      {"2024-01-01+13:59", true},
      {"2024-01-01-00:00", true},
      {"2023-02-29", false},
      {"1900-02-29", false},
      {"2024-04-31", false},
      {"2024-00-10", false},
      {"2024-13-01", false},
      {"2024-01-00", false},
      {"2024-01-32", false},
      {"2024-02-29+14:01", false},
      {"2024-02-29+15:00", false},
      {"2024-01-01+01:60", false},
      {"2024-01-01+1:00", false},
      {"2024-01-01+01:00:00", false},
      {"2024-01-01+01", false},
      {"2024-01-01ZZ", false},
      {"02024-01-01", false},
      {"-0000-01-01", false},
      {"024-01-01", false},
      {"+2024-01-01", false},
      {"2024-1-01", false},
      {"2024-01-1", false},
      {"2024/01/01", false},
      {"9223372036854775808-01-01", false},
      {"-9223372036854775809-01-01", false},
      {"2024-01-01T00:00:00", false},
      {" 2024-01-01", false},
      {"2024-01-01 ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_xsd_date(c.text), c.valid) << c.text;
}

// Unlike date, gYearMonth and gYear accept "-0000", and gYear has no 64-bit bound: a 30-digit year
// is valid. "--02-29" is a valid month-day, while "--02-30" is not. Passing the Date kind to
// is_xsd_gregorian yields false even for a well-formed date.
TEST(GregorianTest, Validity) {
  using B = BuiltinType;
  const struct {
    B kind;
    const char* text;
    bool valid;
  } cases[] = {
      {B::GYearMonth, "2024-01", true},
      {B::GYearMonth, "-0000-12", true},
      {B::GYearMonth, "12345-06Z", true},
      {B::GYearMonth, "2024-01-14:00", true},
      {B::GYearMonth, "2024-13", false},
      {B::GYearMonth, "2024-1", false},
      {B::GYearMonth, "02024-01", false},
      {B::GYearMonth, "2024-01+14:01", false},
      {B::GYearMonth, "2024", false},
      {B::GYear, "2024", true},
      {B::GYear, "-0000", true},
      {B::GYear, "10000", true},
      {B::GYear, "123456789012345678901234567890", true},
      {B::GYear, "2024Z", true},
      {B::GYear, "2024+05:30", true},
      {B::GYear, "2024-13:00", true},
      {B::GYear, "024", false},
      {B::GYear, "01000", false},
      {B::GYear, "2024-", false},
      {B::GYear, "2024+5:30", false},
      {B::GYear, "", false},
      {B::GMonthDay, "--02-29", true},
      {B::GMonthDay, "--04-30", true},
      {B::GMonthDay, "--01-31+14:00", true},
      {B::GMonthDay, "--12-31-05:00", true},
      {B::GMonthDay, "--02-30", false},
      {B::GMonthDay, "--04-31", false},
      {B::GMonthDay, "--13-01", false},
      {B::GMonthDay, "--00-01", false},
      {B::GMonthDay, "-01-01", false},
      {B::GMonthDay, "--01-01Z+", false},
      {B::GDay, "---31", true},
      {B::GDay, "---01Z", true},
      {B::GDay, "---00", false},
      {B::GDay, "---32", false},
      {B::GDay, "--01", false},
      {B::GMonth, "--12", true},
      {B::GMonth, "--05-05:00", true},
      {B::GMonth, "--13", false},
      {B::GMonth, "--00", false},
      {B::GMonth, "--05--", false},
      {B::Date, "2024-01-01", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_xsd_gregorian(c.text, c.kind), c.valid)
        << c.text << " as kind " << static_cast<int>(c.kind);
  }
}

// Values are compared as points on the timeline. Surrounding whitespace is ignored, and fractional
// seconds compare by value, so ".5" is after ".25" and twelve nines stay below the next second.
// For Time, 24:00:00 equals midnight. Zoned values are moved to UTC: "2024-01-02+14:00" and
// "2024-01-01-10:00" both start at 2024-01-01T10:00Z, so they compare equal.
TEST(CompareTemporalTest, Order) {
  using K = TemporalKind;
  constexpr auto kLess = std::strong_ordering::less;
  constexpr auto kEqual = std::strong_ordering::equal;
  constexpr auto kGreater = std::strong_ordering::greater;
  // An unzoned value stands for the whole window of offsets. "2024-01-01T00:00:00" spans
  // 2023-12-31T10:00Z (at +14:00) to 2024-01-01T14:00Z (at -14:00). A zoned value exactly on
  // either end gives nullopt. Values one instant past the upper end give less, and values one
  // instant past the lower end give greater.
  const struct {
    K kind;
    const char* a;
    const char* b;
    std::optional<std::strong_ordering> order;
  } cases[] = {
      {K::Date, "2024-01-01", "2024-01-02", kLess},
      {K::Date, " 2024-01-02\n", "2024-01-01", kGreater},
      {K::Date, "2024-03-01", "2024-02-29", kGreater},
      {K::Date, "-0001-12-31", "0000-01-01", kLess},
      {K::Date, "9223372036854775807-12-31", "-9223372036854775808-01-01", kGreater},
      {K::Date, "2024-01-02+14:00", "2024-01-01-10:00", kEqual},
      {K::Date, "2024-01-01Z", "2024-01-01+00:00", kEqual},
      // Exactly one side zoned: ordered only when the whole +-14:00 window agrees.
      {K::Date, "2024-01-01", "2024-01-02Z", kLess},
      {K::Date, "2024-01-02Z", "2024-01-01", kGreater},
      {K::Date, "2024-01-01", "2024-01-01Z", std::nullopt},
      {K::DateTime, "2024-01-01T10:00:00", "2024-01-01T10:00:00.000", kEqual},
      {K::DateTime, "2024-01-01T10:00:00.5", "2024-01-01T10:00:00.25", kGreater},
      {K::DateTime, "2024-01-01T10:00:00.1", "2024-01-01T10:00:00.12", kLess},
      {K::DateTime, "2024-01-01T10:00:00.999999999999", "2024-01-01T10:00:01", kLess},
      {K::DateTime, "2024-12-31T24:00:00", "2025-01-01T00:00:00", kEqual},
      {K::DateTime, "2024-01-01T12:00:00+02:00", "2024-01-01T10:00:00Z", kEqual},
      {K::DateTime, "2024-01-01T00:00:00-14:00", "2024-01-01T14:00:00Z", kEqual},
      {K::DateTime, "2024-01-01T00:00:00", "2024-01-01T14:00:00Z", std::nullopt},
      {K::DateTime, "2024-01-01T00:00:00", "2024-01-01T14:00:00.001Z", kLess},
      {K::DateTime, "2024-01-01T00:00:00", "2023-12-31T10:00:00Z", std::nullopt},
      {K::DateTime, "2024-01-01T00:00:00", "2023-12-31T09:59:59Z", kGreater},
      {K::DateTime, "2023-12-31T09:59:59.9Z", "2024-01-01T00:00:00", kLess},
      {K::Time, "23:59:59", "24:00:00", kGreater},
      {K::Time, "00:00:00", "24:00:00", kEqual},
      {K::Time, "10:00:00+01:00", "09:00:00Z", kEqual},
      {K::Time, "23:00:00-05:00", "01:00:00Z", kGreater},
      {K::GYearMonth, "2023-12", "2024-01", kLess},
      {K::GYear, "2024", "10000", kLess},
      {K::GYear, "-0001", "0000", kLess},
      {K::GMonthDay, "--02-29", "--03-01", kLess},
      {K::GMonthDay, "--12-31", "--01-01", kGreater},
      {K::GDay, "---01", "---31", kLess},
      {K::GDay, "---15Z", "---15+01:00", kGreater},
      {K::GMonth, "--01", "--12", kLess},
      // Texts that do not read on the timeline.
      {K::Date, "2024-13-01", "2024-01-01", std::nullopt},
      {K::Date, "2024-01-01", "", std::nullopt},
      {K::Time, "2024-01-01", "10:00:00", std::nullopt},
      {K::DateTime, "2024-01-01T25:00:00", "2024-01-01T00:00:00", std::nullopt},
      {K::DateTime, "2024-01-01T24:00:01", "2024-01-01T00:00:00", std::nullopt},
      {K::DateTime, "2024-01-01T24:00:00.5", "2024-01-01T00:00:00", std::nullopt},
      {K::DateTime, "2024-01-01T10:00", "2024-01-01T00:00:00", std::nullopt},
      {K::DateTime, "2024-01-01T10:00:00.", "2024-01-01T00:00:00", std::nullopt},
      {K::GYear, "123456789012345678901234567890", "2024", std::nullopt},
  };
  // A gYear too long to read, such as the 30-digit one, is valid text but still yields nullopt
  // here. "---15Z" is greater than "---15+01:00" because the latter falls an hour earlier in UTC.
  for (const auto& c : cases) {
    EXPECT_EQ(compare_temporal(c.a, c.b, c.kind), c.order)
        << "'" << c.a << "' vs '" << c.b << "' as kind " << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace quorbin::core
