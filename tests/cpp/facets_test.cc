/*
 * Checks the facet validators of simple schema types. The enumeration, pattern and restriction
 * checkers each take a text and a field name, and return either the read Value or an error. The
 * fixed-value checker compares an already read Value against fixed text. Table rows build a
 * SimpleType through small helpers and run one checker per row. Passing restriction rows are
 * compared with read_scalar on the bare base, to show that the base value comes back unchanged. A
 * final test drives the shared compiled-pattern cache from many threads at once.
 */
#include "core/schema/facets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/schema/lexical.h"
#include "core/schema/regex.h"

namespace quorbin::core {
namespace {

using Kind = SimpleType::Kind;

// Thin wrappers that keep table rows short. integer() is BuiltinType::Integer, which is not
// Kind::Int: the tests below show Int bounds read as 128-bit numbers, while Integer bounds compare
// as digit strings of any length.
SimpleType of(Kind kind) { return SimpleType::of(kind); }
SimpleType integer() { return SimpleType::integer(BuiltinType::Integer); }
SimpleType restricted(SimpleType base, RestrictionFacets facets) {
  return SimpleType::restricted(std::move(base), std::move(facets));
}

// Passes when `r` is the ScalarParse error with these texts.
template <class T>
void expect_scalar_error(const Result<T>& r, std::string_view expected, std::string_view got) {
  // r.error() is only reached after this assertion, so a successful Result never has its error
  // read. The assertion ends only this helper, and the calling test goes on.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), CoreErrorKind::ScalarParse);
  // Every call in these tests passes "f" as the field name, so the helper fixes it here.
  EXPECT_EQ(r.error().field(), "f");
  EXPECT_EQ(r.error().expected(), expected);
  EXPECT_EQ(r.error().got(), got);
}

TEST(EnumerationTest, StripsAsciiSpaceAndComparesBytes) {
  // The empty string is one of the values, so an all-space text strips down to "" and matches.
  // Comparison is by bytes after stripping: " a " fails on case, and "b  c" fails because the
  // inner double space is kept.
  SimpleType type = SimpleType::enumeration({"A", "b c", ""});
  struct Case {
    std::string text;
    const char* result;  // the yielded string, or the `got` of the error when `ok` is false
    bool ok;
  } cases[] = {
      {" A ", "A", true},      {"\f\tA\r\n", "A", true}, {"b c", "b c", true},
      {"   ", "", true},       {" a ", "a", false},      {"b  c", "b  c", false},
      {"\x0B" "A", "\x0B" "A", false},  // vertical tab is not stripped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Value> r = check_enumeration(type, c.text, "f");
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      // The yielded value is the stripped text. For example, "\f\tA\r\n" yields "A".
      EXPECT_EQ(*r, Value::string(std::string(c.result)));
    } else {
      // The got text is the stripped text, not the input: " a " fails with got "a".
      expect_scalar_error(r, "enumeration", c.result);
    }
  }
  // A text that is not valid UTF-8 gives InvalidUtf8 rather than ScalarParse, although it would
  // not match any value either.
  Result<Value> bad = check_enumeration(type, " A\xff ", "f");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), CoreErrorKind::InvalidUtf8);
}

TEST(PatternTest, EveryPatternMatchesTheTextAfterTheBasesWhiteSpaceRule) {
  // Both patterns must match. A String base keeps whitespace, so the patterns see the text as
  // given. "abc " passes because the class allows a space, " abc" fails "a.*" because of the
  // leading space, "ab\nc" fails "[a-z ]+", which has no newline, and "" fails the "+".
  SimpleType type = SimpleType::pattern({"[a-z ]+", "a.*"}, of(Kind::String));
  struct Case {
    std::string text;
    const char* got;  // null when the check passes
  } cases[] = {
      {"abc", nullptr}, {"abc ", nullptr}, {"xbc", "xbc"}, {" abc", " abc"},
      {" a1 ", " a1 "}, {"", ""},         {"ab\nc", "ab\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Value> r = check_pattern(type, c.text, "f");
    if (!c.got) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      // On success the whole text is returned unchanged, trailing space included.
      EXPECT_EQ(*r, Value::string(c.text));
    } else {
      expect_scalar_error(r, "pattern", c.got);
    }
  }
  EXPECT_FALSE(check_pattern(SimpleType::pattern({"ab"}, of(Kind::String)), "abc", "f"))
      << "patterns are anchored at both ends";
  EXPECT_FALSE(check_pattern(SimpleType::pattern({"("}, of(Kind::String)), "(", "f"))
      << "a pattern that does not compile never matches";
  // The UTF-8 check applies even though the first byte would already start a matching run.
  Result<Value> bad = check_pattern(type, "a\xc0\x80", "f");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), CoreErrorKind::InvalidUtf8);
}

TEST(PatternTest, BaseReadsAfterThePatterns) {
  // An Int base trims and collapses whitespace before the patterns run. The pattern therefore sees
  // "42" from " 42 ", and the base then reads it as 42.
  SimpleType digits = SimpleType::pattern({"[0-9]+"}, of(Kind::Int));
  Result<Value> r = check_pattern(digits, " 42 ", "f");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, Value::integer(42));
  // A pattern failure reports the processed text, "x", while the base failure below reports the
  // original " x ", because ".*" lets the text reach the integer reader untouched.
  expect_scalar_error(check_pattern(digits, " x ", "f"), "pattern", "x");
  expect_scalar_error(check_pattern(digits, "4\n 2", "f"), "pattern", "4 2");  // collapsed
  expect_scalar_error(check_pattern(SimpleType::pattern({".*"}, of(Kind::Int)), " x ", "f"),
                      "integer", " x ");
}

TEST(RestrictedTest, BaseErrorsComeFirstAndFailuresNameNoFacet) {
  // These facets could never hold (a maximum length of 0 and a pattern that needs literal text).
  // The base read still fails first, so the error expects "integer" rather than "restriction
  // facets".
  SimpleType type = restricted(of(Kind::Int), {.max_length = 0, .patterns = {"nothing"}});
  expect_scalar_error(check_restricted(type, " x ", "f"), "integer", " x ");

  // " ab " is four characters against a maximum of 2. The message names no facet, only
  // "restriction facets", and quotes the original text.
  Result<Value> r = check_restricted(restricted(of(Kind::String), {.max_length = 2}), " ab ", "f");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "Scalar parse error for field 'f': expected restriction facets, got ' ab '");

  // Even an empty facet set checks the text's UTF-8 first.
  Result<Value> bad = check_restricted(restricted(of(Kind::String), {}), "a\xed\xa0\x80", "f");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), CoreErrorKind::InvalidUtf8);
}

// One row: a base type, its facets, a text and whether the text passes.
struct FacetCase {
  // Shown by SCOPED_TRACE so that a failing row can be found in the output.
  const char* name;
  SimpleType base;
  RestrictionFacets facets;
  std::string text;
  bool ok;
};

// A passing row must also read through read_scalar on the bare base and give an equal Value. A
// failing row must produce the generic restriction error with the untouched text as got. Because
// base errors come first, each failing row has to use a text its base accepts.
void run_cases(const std::vector<FacetCase>& cases) {
  for (const FacetCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Value> r = check_restricted(restricted(c.base, c.facets), c.text, "f");
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      // This asserts that the base alone accepts every passing text, including "abc" for Decimal
      // in the digit-facet table.
      Result<Value> plain = read_scalar(c.text, c.base, "f");
      ASSERT_TRUE(plain.has_value());
      EXPECT_EQ(*r, *plain) << "the base value is returned unchanged";
    } else {
      expect_scalar_error(r, "restriction facets", c.text);
    }
  }
}

TEST(RestrictedTest, LengthsAndPatterns) {
  SimpleType str = of(Kind::String);
  SimpleType list = SimpleType::list_of(of(Kind::String));
  // String lengths count Unicode scalar values in the untrimmed text. "h\xc3\xa9llo" is six bytes
  // but five scalar values, so a length of 5 holds and a minimum of 6 fails. List lengths count
  // whitespace-separated items: " a  b c " has three items, below a minimum of 4, and " \n " has
  // none. Patterns on a list test the whole text, so "a" fails against "a b c".
  run_cases({
      {"whitespace counts", str, {.max_length = 2}, " ab ", false},
      {"within max", str, {.max_length = 2}, "ab", true},
      {"scalar values not bytes", str, {.length = 5}, "h\xc3\xa9llo", true},
      {"below min", str, {.min_length = 6}, "h\xc3\xa9llo", false},
      {"exact length differs", str, {.length = 3}, "ab", false},
      {"list items counted", list, {.length = 3, .patterns = {"a b c"}}, "a b c", true},
      {"list pattern sees whole text", list, {.patterns = {"a"}}, "a b c", false},
      {"list too short", list, {.min_length = 4}, " a  b c ", false},
      {"empty list", list, {.length = 0}, " \n ", true},
      {"both patterns match", str, {.patterns = {"[a-z]+", ".*c"}}, "abc", true},
      {"second pattern fails", str, {.patterns = {"[a-z]+", ".*c"}}, "abd", false},
      {"pattern on untrimmed text", str, {.patterns = {"[a-z]+"}}, " abc", false},
      {"uncompilable pattern", str, {.patterns = {"("}}, "(", false},
  });
}

TEST(RestrictedTest, IntBoundsReadAs128BitIntegers) {
  SimpleType i = of(Kind::Int);
  // Int bounds are read as signed 128-bit integers after trimming, with a leading plus allowed. A
  // bound that does not read ("1.5", "", "-", or a value outside 128 bits) makes the row fail
  // rather than being ignored. 170141183460469231731687303715884105727 is 2^127 − 1 and reads. One
  // more does not wrap to −2^127, since 0 would then pass the minimum. The last two rows show that
  // all four bounds are checked: 8 fails only the exclusive maximum of 8.
  run_cases({
      {"exclusive equal", i, {.min_exclusive = "5"}, "5", false},
      {"inclusive equal", i, {.min_inclusive = "5"}, "5", true},
      {"plus sign", i, {.min_inclusive = "+5"}, "5", true},
      {"spaces around both", i, {.max_inclusive = " 5\t"}, " 5 ", true},
      {"not an integer", i, {.min_inclusive = "1.5"}, "5", false},
      {"not an integer, upper", i, {.max_inclusive = "1.5"}, "-100", false},
      {"empty bound", i, {.min_inclusive = ""}, "0", false},
      {"sign alone", i, {.min_inclusive = "-"}, "0", false},
      {"128-bit max", i, {.max_inclusive = "170141183460469231731687303715884105727"},
       "9223372036854775807", true},
      {"128-bit min", i, {.min_inclusive = "-170141183460469231731687303715884105728"},
       "-9223372036854775808", true},
      {"above 128 bits", i, {.max_inclusive = "170141183460469231731687303715884105728"}, "0",
       false},
      {"no wrap to negative", i, {.min_inclusive = "170141183460469231731687303715884105728"},
       "0", false},
      {"below 128 bits", i, {.min_inclusive = "-170141183460469231731687303715884105729"}, "0",
       false},
      {"beyond 64 bits", i, {.max_exclusive = "-9223372036854775809"}, "-9223372036854775808",
       false},
      {"all four hold", i,
       {.min_inclusive = "1", .max_inclusive = "7", .min_exclusive = "6", .max_exclusive = "8"},
       "7", true},
      {"all four, last fails", i,
       {.min_inclusive = "1", .max_inclusive = "9", .min_exclusive = "6", .max_exclusive = "8"},
       "8", false},
  });
}

TEST(RestrictedTest, IntegerBoundsCompareDigitStrings) {
  SimpleType big = integer();
  // The bound kind is found through layers: an Integer under a pattern type and an empty
  // restriction still compares as Integer.
  SimpleType layered = restricted(SimpleType::pattern({"[0-9]+"}, integer()), {});
  // Integer bounds compare as exact numbers. Leading zeros and the sign of zero make no difference
  // ("0010" equals "10", "-0" equals "+0"). A longer magnitude is larger: 30 digits beat 29 nines.
  // Order flips for negatives, so −20 < −3. 9007199254740993 is above 9007199254740992 = 2^53,
  // although a double cannot tell the two apart.
  run_cases({
      {"leading zeros", big, {.min_inclusive = "10", .max_inclusive = "10"}, "0010", true},
      {"minus zero", big, {.min_inclusive = "0", .max_inclusive = "+0"}, "-0", true},
      {"longer is larger", big, {.min_exclusive = "99999999999999999999999999999"},
       "123456789012345678901234567890", true},
      {"longer is larger, upper", big, {.max_inclusive = "99999999999999999999999999999"},
       "123456789012345678901234567890", false},
      {"negatives reversed", big, {.max_exclusive = "-3"}, "-20", true},
      {"negatives reversed, upper", big, {.max_exclusive = "-20"}, "-3", false},
      {"bound not an integer", big, {.max_inclusive = "5.0"}, "5", false},
      {"xml space allowed", big, {.min_inclusive = "\n12 "}, " 12\t", true},
      {"exact beyond doubles", big, {.max_inclusive = "9007199254740992"}, "9007199254740993",
       false},
      {"under pattern layers", layered, {.max_inclusive = "9007199254740992"},
       "9007199254740993", false},
  });
}

TEST(RestrictedTest, OtherBoundsCompareAsFloats) {
  SimpleType dec = of(Kind::Decimal);
  SimpleType flt = of(Kind::Float);
  // Bounds are read like the value, with space, tab, newline and carriage return trimmed from
  // both. A form feed is not trimmed, so "\f1.5" fails. An unreadable bound fails the row. NaN
  // fails a bound on either side. The infinity words are read whatever their case ("Infinity",
  // "INF", "-inf"). A String base never compares, so any bound on it fails.
  run_cases({
      {"decimal inclusive", dec, {.max_inclusive = "1.50"}, "1.5", true},
      {"decimal exclusive", dec, {.max_exclusive = "1.50"}, "1.5", false},
      {"exponent bound", dec, {.min_inclusive = "1e-1"}, "0.1", true},
      {"spaces around value", dec, {.min_inclusive = "1"}, " 1.5 ", true},
      {"spaces around both", dec, {.max_inclusive = " 2 "}, "\t1.5\n", true},
      {"form feed is not xml space", flt, {.min_inclusive = "1"}, "\f1.5", false},
      {"bound unreadable", dec, {.min_inclusive = "abc"}, "1.5", false},
      {"nan below", flt, {.min_inclusive = "0"}, "NaN", false},
      {"nan above", flt, {.max_inclusive = "inf"}, "nan", false},
      {"infinity words", flt, {.max_inclusive = "Infinity"}, "INF", true},
      {"negative infinity", flt, {.min_inclusive = "-INF"}, "-inf", true},
      {"strings never compare", of(Kind::String), {.min_inclusive = "a"}, "b", false},
  });
}

TEST(RestrictedTest, DecimalBoundsCompareExactly) {
  SimpleType dec = of(Kind::Decimal);
  // Decimal bounds compare without rounding. 9007199254740993 exceeds 9007199254740992 even though
  // both are past 2^53, and values with 31 fraction digits are ordered in their last digit. Zeros
  // of any sign and form are equal ("-0.000", "+0", "00.0"). The point-only forms ".5" and "5."
  // read as 0.5 and 5.
  run_cases({
      {"beyond 2^53", dec, {.max_inclusive = "9007199254740992"}, "9007199254740993", false},
      {"beyond 2^53, exclusive", dec, {.min_exclusive = "9007199254740992"}, "9007199254740993",
       true},
      {"many fraction digits", dec, {.max_exclusive = "0.100000000000000000000000000001"},
       "0.1000000000000000000000000000009", true},
      {"many fraction digits, above", dec, {.max_inclusive = "0.100000000000000000000000000001"},
       "0.1000000000000000000000000000011", false},
      {"negatives", dec, {.max_exclusive = "-999999999999999998.5"}, "-999999999999999999",
       true},
      {"negatives, below", dec, {.min_exclusive = "-999999999999999998.5"},
       "-999999999999999999", false},
      {"zeros and signs", dec, {.min_inclusive = "-0.000", .max_inclusive = "+0"}, "00.0", true},
      {"point alone forms", dec, {.min_inclusive = ".5", .max_inclusive = "5."}, "0.50", true},
  });
}

TEST(RestrictedTest, DurationBoundsFollowThePartialOrder) {
  SimpleType duration = of(Kind::Duration);
  // Durations are only partly ordered. A month lies between 28 and 31 days, so P1M is at least
  // P27D and below P32D, but it is neither ≤ nor ≥ P30D, and both bounds fail. PT59M60S is 3600
  // seconds and PT1H0.5S is 3600.5, so the exclusive minimum holds. "P1DT" does not read as a
  // bound. A value with year after month, " P1M1Y ", fails as well.
  run_cases({
      {"years and days", duration, {.max_inclusive = "P1970Y01M01DT00H00M00S"},
       "P1970Y01M01DT00H00M00S", true},
      {"seconds add up", duration, {.min_exclusive = "PT59M60S"}, "PT1H0.5S", true},
      {"fraction of a second", duration, {.max_exclusive = "PT1.0001S"}, "PT1.00001S", true},
      {"a month is at least 28 days", duration, {.min_inclusive = "P27D"}, "P1M", true},
      {"a month is at most 31 days", duration, {.max_exclusive = "P32D"}, "P1M", true},
      {"P1M against P30D is indeterminate", duration, {.max_inclusive = "P30D"}, "P1M", false},
      {"P1M against P30D, lower", duration, {.min_inclusive = "P30D"}, "P1M", false},
      // Equal in some years and not in others: indeterminate, so no bound holds.
      {"a year against 365 days", duration, {.min_inclusive = "P365D"}, "P1Y", false},
      {"a year against 366 days", duration, {.max_inclusive = "P366D"}, "P1Y", false},
      {"a year against 364 days", duration, {.min_exclusive = "P364D"}, "P1Y", true},
      {"a year against 367 days", duration, {.max_exclusive = "P367D"}, "P1Y", true},
      {"negative", duration, {.max_exclusive = "-P1D"}, "-P2D", true},
      {"negative against positive", duration, {.min_inclusive = "-PT1S"}, "PT0S", true},
      {"bound unreadable", duration, {.min_inclusive = "P1DT"}, "P2D", false},
      {"value out of order", duration, {.min_inclusive = "P1D"}, " P1M1Y ", false},
  });
}

TEST(RestrictedTest, BinaryLengthsCountOctets) {
  SimpleType hex = SimpleType::from_builtin(BuiltinType::HexBinary);
  SimpleType base64 = SimpleType::from_builtin(BuiltinType::Base64Binary);
  SimpleType qname = SimpleType::from_builtin(BuiltinType::QName);
  SimpleType notation = SimpleType::from_builtin(BuiltinType::Notation);
  // Binary lengths count octets. Two hex digits make one octet, so "6364" is two octets. Four
  // base64 characters make three octets, minus one for each '=': "Yw==" is one and "YWI=" is two.
  // Whitespace inside base64 is skipped, so " YWJj\nZGVm " gives eight characters and six octets.
  // Length facets on QName and NOTATION are not checked.
  run_cases({
      {"hex octets", hex, {.length = 1}, "63", true},
      {"hex octets, too many", hex, {.max_length = 1}, "6364", false},
      {"hex empty", hex, {.length = 0}, "", true},
      {"base64 one octet", base64, {.length = 1}, "Yw==", true},
      {"base64 two octets", base64, {.min_length = 2, .max_length = 2}, "YWI=", true},
      {"base64 three octets", base64, {.max_length = 2}, "YWJj", false},
      {"base64 with spaces", base64, {.length = 6}, " YWJj\nZGVm ", true},
      {"QName lengths are ignored", qname, {.length = 1}, "p:local", true},
      {"NOTATION lengths are ignored", notation, {.max_length = 1}, "jpeg", true},
  });
}

TEST(RestrictedTest, TemporalBoundsFollowTheCalendar) {
  SimpleType date = of(Kind::Date);
  SimpleType date_time = of(Kind::DateTime);
  SimpleType g_month = SimpleType::gregorian(BuiltinType::GMonth);
  SimpleType g_year = SimpleType::gregorian(BuiltinType::GYear);
  SimpleType g_year_month = SimpleType::gregorian(BuiltinType::GYearMonth);
  SimpleType g_month_day = SimpleType::gregorian(BuiltinType::GMonthDay);
  // Dates compare by the calendar. Time zones are normalised, so 12:00+02:00 is 10:00Z, below
  // 11:00Z. A zoneless 12:00 against 12:00Z is indeterminate and fails. A value 36 hours after the
  // zoneless bound holds whatever zone the bound has. A gYear bound is accepted in decimal form
  // ("2000.5"). A date type under an empty restriction still compares as a date.
  run_cases({
      {"date after", date, {.min_inclusive = "2024-01-01"}, "2024-03-01", true},
      {"date equal inclusive", date, {.max_inclusive = "2024-03-01"}, "2024-03-01", true},
      {"date equal exclusive", date, {.max_exclusive = "2024-03-01"}, "2024-03-01", false},
      {"date with spaces", date, {.min_exclusive = " 2023-12-31 "}, " 2024-01-01\n", true},
      {"date bound unreadable", date, {.min_inclusive = "yesterday"}, "2024-01-01", false},
      {"time zones normalised", date_time, {.max_exclusive = "2024-01-01T11:00:00Z"},
       "2024-01-01T12:00:00+02:00", true},
      {"indeterminate", date_time, {.min_inclusive = "2024-01-01T12:00:00"},
       "2024-01-01T12:00:00Z", false},
      {"determinate across zones", date_time, {.min_inclusive = "2024-01-01T00:00:00"},
       "2024-01-02T12:00:00Z", true},
      {"time", of(Kind::Time), {.min_exclusive = "12:59:59"}, "13:00:00", true},
      {"gMonth within", g_month, {.min_inclusive = "--03", .max_inclusive = "--07"}, "--05", true},
      {"gMonth outside", g_month, {.min_inclusive = "--03", .max_inclusive = "--07"}, "--08",
       false},
      {"gYear", g_year, {.min_inclusive = "2000"}, "2024", true},
      {"gYear numeric bound", g_year, {.min_inclusive = "2000.5"}, "2024", true},
      {"gYearMonth", g_year_month, {.min_exclusive = "2024-04"}, "2024-05", true},
      {"gMonthDay", g_month_day, {.max_inclusive = "--03-01"}, "--02-29", true},
      {"under a restriction", restricted(date, {}), {.max_inclusive = "2024-12-31"},
       "2025-01-01", false},
  });
}

TEST(RestrictedTest, DigitFacets) {
  SimpleType dec = of(Kind::Decimal);
  SimpleType big = integer();
  SimpleType i = of(Kind::Int);
  // totalDigits counts significant digits, with leading zeros and trailing fraction zeros dropped.
  // "123.450" has 5 total digits and 2 fraction digits, so limits of 4 and 1 fail. "000.5" has one
  // digit and "-0.000" has none. Integer-part zeros count, so "-00120" has three. ".", "abc" and
  // "1e5" fail only when a digit facet is set: with just max_length, "abc" passes. String and
  // Float bases ignore digit facets. The Int minimum has 19 digits.
  run_cases({
      {"total within", dec, {.total_digits = 5}, "123.450", true},
      {"total exceeded", dec, {.total_digits = 4}, "123.450", false},
      {"fraction within", dec, {.fraction_digits = 2}, "123.450", true},
      {"fraction exceeded", dec, {.fraction_digits = 1}, "123.450", false},
      {"leading zeros ignored", dec, {.total_digits = 1}, "000.5", true},
      {"zero has no digits", dec, {.total_digits = 1, .fraction_digits = 0}, "-0.000", true},
      {"no integer part", dec, {.total_digits = 1, .fraction_digits = 1}, "-.5", true},
      {"no fraction part", dec, {.total_digits = 1}, "5.", true},
      {"signs and spaces", dec, {.total_digits = 3}, " +12.5\t", true},
      {"point alone", dec, {.total_digits = 9}, ".", false},
      {"not a decimal", dec, {.total_digits = 9}, "abc", false},
      {"exponent", dec, {.fraction_digits = 9}, "1e5", false},
      {"unchecked without the facets", dec, {.max_length = 9}, "abc", true},
      {"integer within", big, {.total_digits = 3, .fraction_digits = 0}, "-00120", true},
      {"integer exceeded", big, {.total_digits = 2}, "-00120", false},
      {"int within", i, {.total_digits = 5}, "12345", true},
      {"int exceeded", i, {.total_digits = 4}, "12345", false},
      {"int minimum", i, {.total_digits = 19}, "-9223372036854775808", true},
      {"int from its value", i, {.total_digits = 2}, "\f42", true},
      {"strings not counted", of(Kind::String), {.total_digits = 1}, "123", true},
      {"floats not counted", of(Kind::Float), {.total_digits = 1}, "1.25", true},
  });
}

FieldType simple(SimpleType t) { return FieldType::simple(std::move(t)); }

// check_fixed reads the fixed text with the field's type and compares it to the Value. Integer
// values must be strings and compare by number ("0010" = "10", "-0" = " 0 "), so
// Value::integer(10) fails. Null passes without the fixed text being read, even "not a number".
// Strings compare exactly, including spaces. An Int fixed text " 010 " matches 10, but a floating
// 10.0 does not. NaN equals nothing, not even "NaN". Complex fields, and repeated fields holding a
// non-list value, pass unchecked.
TEST(FixedTest, ComparesValuesAndIntegersByNumber) {
  struct Case {
    const char* name;
    FieldType type;
    Value value;
    const char* fixed;
    bool ok;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Case cases[] = {
      {"integer leading zeros", simple(integer()), Value::string("0010"), "10", true},
      {"integer minus zero", simple(integer()), Value::string("-0"), " 0 ", true},
      {"integer differs", simple(integer()), Value::string("11"), "10", false},
      {"integer needs a string", simple(integer()), Value::integer(10), "10", false},
      {"integer under layers",
       simple(restricted(SimpleType::pattern({"[0-9]+"}, integer()), {.max_inclusive = "20"})),
       Value::string("010"), "10", true},
      {"null accepted", simple(of(Kind::Int)), Value::null(), "not a number", true},
      {"string exact", simple(of(Kind::String)), Value::string(" a "), " a ", true},
      {"string differs", simple(of(Kind::String)), Value::string("a"), " a ", false},
      {"int", simple(of(Kind::Int)), Value::integer(10), " 010 ", true},
      {"int is not float", simple(of(Kind::Int)), Value::floating(10.0), "10", false},
      {"float", simple(of(Kind::Float)), Value::floating(0.5), "5e-1", true},
      {"nan equals nothing", simple(of(Kind::Float)), Value::floating(nan), "NaN", false},
      {"complex accepted", FieldType::complex(Schema::build({.type_name = "T"})),
       Value::string("x"), "y", true},
      {"repeated non-list", FieldType::repeated(simple(integer())), Value::string("11"), "10",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<void> r = check_fixed(c.type, c.value, c.fixed, "f");
    if (c.ok) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind(), CoreErrorKind::SchemaViolation);
      // Every mismatch gives this one message, naming only the field.
      EXPECT_EQ(r.error().message(), "Schema error: Fixed value constraint violated for f");
    }
  }
}

TEST(FixedTest, FixedTextThatDoesNotReadIsReported) {
  // A fixed text that the type cannot read is reported as a ScalarParse error with the untrimmed
  // text, even when the value is present.
  Result<void> r = check_fixed(simple(of(Kind::Int)), Value::integer(1), " x", "f");
  expect_scalar_error(r, "integer", " x");
}

TEST(FixedTest, RepeatedChecksItemByItem) {
  // Each list item is compared with the fixed text and null items are skipped. "+010" equals "10",
  // but a single "11" fails the whole list.
  FieldType type = FieldType::repeated(simple(integer()));
  auto list = [](std::vector<Value> items) { return Value::list(std::move(items)); };
  EXPECT_TRUE(check_fixed(type, list({Value::string("10"), Value::string("+010"), Value::null()}),
                          "10", "f"));
  Result<void> r = check_fixed(
      type, list({Value::string("10"), Value::null(), Value::string("11")}), "10", "f");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Schema error: Fixed value constraint violated for f");
  // Nothing to compare, so the unreadable fixed text is never read.
  EXPECT_TRUE(check_fixed(FieldType::repeated(simple(of(Kind::Int))),
                          list({Value::null()}), "x", "f"));
  // Nested repeated fields are checked down to their items, so the "9" in the second inner list
  // fails.
  EXPECT_FALSE(check_fixed(FieldType::repeated(FieldType::repeated(simple(integer()))),
                           list({list({Value::string("10")}), list({Value::string("9")})}), "10",
                           "f"));
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// Many threads fill and read the shared cache at once, each with texts of its own and texts all
// share; every answer must still be right.
TEST(PatternCacheTest, ConcurrentUseGivesCorrectResults) {
  // There are 8 threads with 200 rounds each. Every round compiles a pattern unique to the thread,
  // such as "t3_7[a-c]+", and uses one of 20 shared patterns "s0[0-9]*"…"s19[0-9]*", which all
  // threads request at once. Mismatches are counted in an atomic and checked once, after every
  // thread has joined.
  constexpr int kThreads = 8;
  constexpr int kDistinct = 200;
  // 5000 'a' characters make a long pattern that matches itself. Putting "(" in front gives a
  // pattern that never compiles.
  const std::string long_pattern(5000, 'a');
  const std::string long_broken = join({"(", long_pattern});
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto check = [&](bool got, bool want) {
        if (got != want) wrong.fetch_add(1);
      };
      for (int i = 0; i < kDistinct; ++i) {
        const std::string stem = join({"t", std::to_string(t), "_", std::to_string(i)});
        const std::string own = join({stem, "[a-c]+"});
        check(facet_pattern_matches(own, join({stem, "abc"})), true);
        check(facet_pattern_matches(own, join({stem, "abd"})), false);
        const std::string shared_stem = join({"s", std::to_string(i % 20)});
        const std::string shared = join({shared_stem, "[0-9]*"});
        check(facet_pattern_matches(shared, join({shared_stem, "123"})), true);
        check(facet_pattern_matches(shared, join({"x", shared_stem})), false);
        // Patterns that fail to compile are asked for again and again from every thread. They
        // never match, and the cache lookup gives null for them.
        check(facet_pattern_matches("(", "("), false);
        check(cached_facet_pattern("[") == nullptr, true);
        // True for i = 0, 50, 100 and 150, so the long patterns run four times per thread.
        if (i % 50 == 0) {
          check(facet_pattern_matches(long_pattern, long_pattern), true);
          check(facet_pattern_matches(long_pattern, join({long_pattern, "a"})), false);
          check(facet_pattern_matches(long_broken, long_broken), false);
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // "s1[0-9]*" was used by every thread (i % 20 == 1), so both lookups must return the same
  // compiled object.
  EXPECT_EQ(cached_facet_pattern("s1[0-9]*"), cached_facet_pattern("s1[0-9]*"))
      << "one compiled form per text once the cache holds it";
}

}  // namespace
}  // namespace quorbin::core
