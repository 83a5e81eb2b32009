/*
 * Checks the scalar layer: read_scalar turns the text of an element or attribute into a Value by
 * its SimpleType, or into an error naming the field and the text, while write_scalar and
 * write_float turn values back into text. Each read test builds a table of ReadCase entries with
 * ok and bad and hands it to run. run reads every text under the field name "f" and compares
 * either the value, through same, or the exact message. The UTF-8 helpers these reads rely on are
 * checked directly at the end.
 */
#include "core/schema/lexical.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/schema/utf8.h"

namespace quorbin::core {
namespace {

using Kind = SimpleType::Kind;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Short builders, so each table entry fits on one line.
Value str(std::string_view s) { return Value::string(s); }
Value num(int64_t i) { return Value::integer(i); }
Value flt(double d) { return Value::floating(d); }
Value list(std::vector<Value> items) { return Value::list(std::move(items)); }

// Value equality, except that floats must match bit for bit (so -0.0 differs from 0.0) and any
// NaN matches any NaN.
bool same(const Value& a, const Value& b) {
  // Floats compare by bits, so a case such as "-0" proves that the sign survives. NaN compares by
  // class only, since its payload need not match the one std::nan gives.
  if (a.is(Value::Kind::Float) && b.is(Value::Kind::Float)) {
    if (std::isnan(a.as_float())) return std::isnan(b.as_float());
    return std::bit_cast<uint64_t>(a.as_float()) == std::bit_cast<uint64_t>(b.as_float());
  }
  // Lists recurse through same, so the float rule holds for their items too.
  if (a.is(Value::Kind::List) && b.is(Value::Kind::List)) {
    if (a.as_list().size() != b.as_list().size()) return false;
    for (size_t i = 0; i < a.as_list().size(); ++i) {
      if (!same(a.as_list()[i], b.as_list()[i])) return false;
    }
    return true;
  }
  return a == b;
}

// Renders a value for failure messages. The kind number tells apart values that print alike, such
// as the integer 1 and the string "1".
std::string show(const Value& v) {
  std::string out;
  if (!write_scalar(v, out)) return "<no text form>";
  return "kind " + std::to_string(static_cast<int>(v.kind())) + ": " + out;
}

// The message read_scalar gives, with the field always 'f' because run passes that name. Whether
// got is trimmed differs by kind and is pinned case by case.
std::string scalar_error(std::string_view expected, std::string_view got) {
  return "Scalar parse error for field 'f': expected " + std::string(expected) + ", got '" +
         std::string(got) + "'";
}

// The offset counts bytes: "ab\xff" fails at 2.
std::string utf8_error(size_t byte) {
  return "Invalid UTF-8 in XML document: invalid UTF-8 sequence at byte " + std::to_string(byte);
}

// Only one of value and error is meant. run checks the value when it is set and the message
// otherwise.
struct ReadCase {
  SimpleType type;
  std::string text;
  std::optional<Value> value;  // the expected value, or
  std::string error;           // the expected message
};

ReadCase ok(SimpleType type, std::string text, Value value) {
  return {std::move(type), std::move(text), std::move(value), {}};
}
ReadCase bad(SimpleType type, std::string text, std::string error) {
  return {std::move(type), std::move(text), std::nullopt, std::move(error)};
}

// SCOPED_TRACE tags every failure with the text and kind number. An ASSERT that fails here returns
// from run and skips the remaining cases.
void run(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE("text '" + c.text + "', kind " + std::to_string(static_cast<int>(c.type.kind)));
    const Result<Value> r = read_scalar(c.text, c.type, "f");
    if (c.value) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_TRUE(same(*r, *c.value)) << show(*r) << " vs expected " << show(*c.value);
    } else {
      ASSERT_FALSE(r.has_value()) << show(*r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// Strings come back untouched, surrounding spaces included, and so does Token. Only UTF-8 validity
// is checked.
TEST(ReadScalarTest, StringKeepsTextExactly) {
  const SimpleType s = SimpleType::of(Kind::String);
  run({
      ok(s, "  a  ", str("  a  ")),
      ok(s, "", str("")),
      ok(SimpleType::from_builtin(BuiltinType::Token), "  a  ", str("  a  ")),
      ok(s, "\xc3\xa9t\xc3\xa9", str("\xc3\xa9t\xc3\xa9")),
      bad(s, "ab\xff", utf8_error(2)),
  });
}

// Int trims any ASCII space, form feed included, and takes one optional sign, leading zeros and
// exactly the int64 range. A Byte from from_builtin is not range checked, so 1000 reads; the
// ranged form below is checked. Errors quote the text untrimmed.
TEST(ReadScalarTest, Int) {
  const SimpleType i = SimpleType::of(Kind::Int);
  const std::string e = "integer";
  run({
      ok(i, "  42 ", num(42)),
      ok(i, "\f42", num(42)),
      ok(i, "+7", num(7)),
      ok(i, "-0042", num(-42)),
      ok(i, "-0", num(0)),
      ok(i, "00000000000000000000000000001", num(1)),
      ok(i, "9223372036854775807", num(std::numeric_limits<int64_t>::max())),
      ok(i, "-9223372036854775808", num(std::numeric_limits<int64_t>::min())),
      ok(SimpleType::from_builtin(BuiltinType::Byte), "1000", num(1000)),
      bad(i, "+", scalar_error(e, "+")),
      bad(i, "-", scalar_error(e, "-")),
      bad(i, "", scalar_error(e, "")),
      bad(i, "   ", scalar_error(e, "   ")),
      bad(i, " 4 2 ", scalar_error(e, " 4 2 ")),
      bad(i, "9223372036854775808", scalar_error(e, "9223372036854775808")),
      bad(i, "-9223372036854775809", scalar_error(e, "-9223372036854775809")),
      bad(i, "99999999999999999999", scalar_error(e, "99999999999999999999")),
      bad(i, " 1.5 ", scalar_error(e, " 1.5 ")),
      bad(i, "+-1", scalar_error(e, "+-1")),
      bad(i, "1e3", scalar_error(e, "1e3")),
  });
}

// Each builtin's bounds, just inside and just outside. UnsignedLong here tops out at the int64
// maximum, the largest value num can hold. In a list, the message quotes only the failing item.
TEST(ReadScalarTest, RangedIntChecksItsBuiltinRange) {
  const auto r = [](BuiltinType t) { return SimpleType::from_builtin_ranged(t); };
  const std::string e = "integer";
  run({
      ok(r(BuiltinType::Byte), " -128 ", num(-128)),
      bad(r(BuiltinType::Byte), " 128 ", scalar_error(e, " 128 ")),
      bad(r(BuiltinType::Byte), "1000", scalar_error(e, "1000")),
      ok(r(BuiltinType::UnsignedByte), "255", num(255)),
      bad(r(BuiltinType::UnsignedByte), "-1", scalar_error(e, "-1")),
      ok(r(BuiltinType::Short), "-32768", num(-32768)),
      bad(r(BuiltinType::UnsignedShort), "65536", scalar_error(e, "65536")),
      ok(r(BuiltinType::Int), "2147483647", num(2147483647)),
      bad(r(BuiltinType::Int), "-2147483649", scalar_error(e, "-2147483649")),
      ok(r(BuiltinType::UnsignedInt), "4294967295", num(4294967295)),
      bad(r(BuiltinType::UnsignedInt), "4294967296", scalar_error(e, "4294967296")),
      ok(r(BuiltinType::Long), "-9223372036854775808", num(std::numeric_limits<int64_t>::min())),
      ok(r(BuiltinType::UnsignedLong), "9223372036854775807",
         num(std::numeric_limits<int64_t>::max())),
      bad(r(BuiltinType::UnsignedLong), "9223372036854775808",
          scalar_error(e, "9223372036854775808")),
      bad(r(BuiltinType::UnsignedLong), "-1", scalar_error(e, "-1")),
      // A restriction and a list of a ranged Int check the range of the base and of each item.
      bad(SimpleType::restricted(r(BuiltinType::Byte), {}), "200", scalar_error(e, "200")),
      bad(SimpleType::list_of(r(BuiltinType::UnsignedByte)), "1 256", scalar_error(e, "256")),
  });
}

// Arbitrary-size integers stay strings as written, after trimming XML space only. So a leading
// form feed fails here where Int accepts it, and messages quote the trimmed text. "-0" counts as
// zero: non-negative and non-positive both take it, and negative does not. Positive refuses "000"
// but takes "+0001".
TEST(ReadScalarTest, IntegerTrimsXmlSpaceAndAppliesSignRule) {
  const SimpleType any = SimpleType::integer(BuiltinType::Integer);
  const SimpleType neg = SimpleType::integer(BuiltinType::NegativeInteger);
  const SimpleType non_neg = SimpleType::integer(BuiltinType::NonNegativeInteger);
  const SimpleType pos = SimpleType::integer(BuiltinType::PositiveInteger);
  const SimpleType non_pos = SimpleType::integer(BuiltinType::NonPositiveInteger);
  const std::string e = "XML Schema integer";
  run({
      ok(any, " \t42\r\n", str("42")),
      ok(any, "-123456789012345678901234567890", str("-123456789012345678901234567890")),
      bad(any, "\f42", scalar_error(e, "\f42")),
      bad(any, "  12a ", scalar_error(e, "12a")),
      bad(any, " + ", scalar_error(e, "+")),
      bad(any, "", scalar_error(e, "")),
      bad(any, "1\xff", utf8_error(1)),
      ok(non_neg, "-0", str("-0")),
      ok(non_pos, "-0", str("-0")),
      bad(neg, "-0", scalar_error(e, "-0")),
      ok(neg, "-01", str("-01")),
      bad(neg, "1", scalar_error(e, "1")),
      bad(pos, "000", scalar_error(e, "000")),
      ok(pos, "+0001", str("+0001")),
      bad(non_neg, "-5", scalar_error(e, "-5")),
      bad(non_pos, "5", scalar_error(e, "5")),
      ok(non_pos, "+000", str("+000")),
  });
}

// Float trims like Int and takes the inf and nan words in any case. 9007199254740993 is 2^53 + 1,
// halfway between two doubles, and ties to the even 2^53. In "0.0000001e309" the 1 sits seven
// places after the point, giving 1e302, though the exponent alone exceeds the double range.
// Twenty-digit exponents do not overflow, and they do not matter when every digit is zero.
TEST(ReadScalarTest, Float) {
  const SimpleType f = SimpleType::of(Kind::Float);
  const std::string e = "float";
  run({
      ok(f, " 1.5\f", flt(1.5)),
      ok(f, "+1e3", flt(1000)),
      ok(f, "-.5", flt(-0.5)),
      ok(f, "5.", flt(5)),
      ok(f, "1E-2", flt(0.01)),
      ok(f, "-0", flt(-0.0)),
      ok(f, "0.1", flt(0.1)),
      ok(f, "NaN", flt(std::nan(""))),
      ok(f, "nan", flt(std::nan(""))),
      ok(f, "-iNf", flt(-kInf)),
      ok(f, "+Infinity", flt(kInf)),
      // Correct rounding: ties to even, the largest double, the smallest subnormal.
      ok(f, "9007199254740993", flt(9007199254740992.0)),
      ok(f, "1.7976931348623158e308", flt(std::numeric_limits<double>::max())),
      ok(f, "4.9e-324", flt(std::numeric_limits<double>::denorm_min())),
      ok(f, "2.4703282292062328e-324", flt(std::numeric_limits<double>::denorm_min())),
      // Out of range, decided by where the first significant digit sits.
      ok(f, "1.7976931348623159e308", flt(kInf)),
      ok(f, "-1e400", flt(-kInf)),
      ok(f, "0.0000001e309", flt(1e302)),
      ok(f, "00012e99999999999999999999", flt(kInf)),
      ok(f, "1e-400", flt(0.0)),
      ok(f, "-1000e-99999999999999999999", flt(-0.0)),
      ok(f, "0e99999999999", flt(0.0)),
      bad(f, "", scalar_error(e, "")),
      bad(f, " + ", scalar_error(e, " + ")),
      bad(f, ".", scalar_error(e, ".")),
      bad(f, "1e", scalar_error(e, "1e")),
      bad(f, "1e+", scalar_error(e, "1e+")),
      bad(f, "e5", scalar_error(e, "e5")),
      bad(f, "1.2.3", scalar_error(e, "1.2.3")),
      bad(f, "0x10", scalar_error(e, "0x10")),
      bad(f, "++1", scalar_error(e, "++1")),
      bad(f, "1,5", scalar_error(e, "1,5")),
      bad(f, "infinit", scalar_error(e, "infinit")),
      bad(f, "nan1", scalar_error(e, "nan1")),
      bad(f, "+-inf", scalar_error(e, "+-inf")),
      bad(f, "1 2", scalar_error(e, "1 2")),
  });
}

// Only the four forms named in the message, case-sensitive, with surrounding space trimmed. Errors
// quote the text untrimmed.
TEST(ReadScalarTest, Bool) {
  const SimpleType b = SimpleType::of(Kind::Bool);
  const std::string e = "boolean ('true', 'false', '1', '0')";
  run({
      ok(b, " true ", Value::boolean(true)),
      ok(b, "1", Value::boolean(true)),
      ok(b, "\nfalse", Value::boolean(false)),
      ok(b, "0", Value::boolean(false)),
      bad(b, "True", scalar_error(e, "True")),
      bad(b, " yes ", scalar_error(e, " yes ")),
      bad(b, "", scalar_error(e, "")),
  });
}

// These kinds are only trimmed, form feed included, and checked for UTF-8; inner spaces stay. The
// offset counts from the trimmed text: in " \xff " the bad byte sits at 1 of the input but is
// reported at 0.
TEST(ReadScalarTest, UncheckedKindsTrim) {
  run({
      ok(SimpleType::of(Kind::Decimal), " 1.50 ", str("1.50")),
      ok(SimpleType::of(Kind::DateTime), "\f anything\t", str("anything")),
      ok(SimpleType::of(Kind::Duration), "P1D", str("P1D")),
      ok(SimpleType::of(Kind::Time), "  ", str("")),
      ok(SimpleType::of(Kind::Untyped), " x y ", str("x y")),
      bad(SimpleType::of(Kind::Decimal), " \xff ", utf8_error(0)),
  });
}

// Dates are checked against the calendar, 2024 being a leap year and 2023 not, and messages quote
// the trimmed text. UTF-8 is checked first, so the text with month 13 fails as incomplete UTF-8 at
// byte 10. A year needs four digits. A month-day has no year, so --02-29 passes and --02-30 does
// not.
TEST(ReadScalarTest, DateAndGregorianReportTrimmedText) {
  const SimpleType d = SimpleType::of(Kind::Date);
  const SimpleType year = SimpleType::gregorian(BuiltinType::GYear);
  const SimpleType month_day = SimpleType::gregorian(BuiltinType::GMonthDay);
  const std::string g = "XML Schema Gregorian partial date";
  run({
      ok(d, " 2024-02-29 ", str("2024-02-29")),
      ok(d, "2024-02-29+14:00", str("2024-02-29+14:00")),
      bad(d, " 2023-02-29 ", scalar_error("XML Schema date", "2023-02-29")),
      bad(d, "2023-13-01\xe2\x82",
          "Invalid UTF-8 in XML document: incomplete UTF-8 sequence at byte 10"),
      ok(year, "\t2024\n", str("2024")),
      bad(year, " 024 ", scalar_error(g, "024")),
      ok(month_day, "--02-29", str("--02-29")),
      bad(month_day, "--02-30", scalar_error(g, "--02-30")),
  });
}

// Binary texts are kept untrimmed but validated after trimming, so the message quotes "0g". Hex
// needs an even count of digits. Base64 allows space inside, needs whole groups of four and takes
// padding only at the very end. NOTATION is a trimmed name with at most one colon and no leading
// digit.
TEST(ReadScalarTest, BinaryAndNotationForms) {
  const SimpleType hex = SimpleType::from_builtin(BuiltinType::HexBinary);
  const SimpleType b64 = SimpleType::from_builtin(BuiltinType::Base64Binary);
  const SimpleType notation = SimpleType::from_builtin(BuiltinType::Notation);
  const std::string h = "XML Schema hexBinary";
  const std::string b = "XML Schema base64Binary";
  run({
      ok(hex, " 0aFF ", str(" 0aFF ")),  // binary texts are kept as written
      ok(hex, "", str("")),
      bad(hex, "abc", scalar_error(h, "abc")),
      bad(hex, " 0g ", scalar_error(h, "0g")),
      ok(b64, "YWJj", str("YWJj")),
      ok(b64, "Yw==", str("Yw==")),
      ok(b64, "YW I=", str("YW I=")),
      ok(b64, "YWJj\nZGVm", str("YWJj\nZGVm")),
      ok(b64, "", str("")),
      bad(b64, "YWJ", scalar_error(b, "YWJ")),
      bad(b64, "Yx==", scalar_error(b, "Yx==")),  // bits beyond the last octet
      bad(b64, "YWJ=a===", scalar_error(b, "YWJ=a===")),
      bad(b64, "Y===", scalar_error(b, "Y===")),
      bad(b64, "YW-j", scalar_error(b, "YW-j")),
      ok(notation, " p:jpeg ", str("p:jpeg")),
      ok(notation, "jpeg", str("jpeg")),
      bad(notation, "p:q:r", scalar_error("XML Schema NOTATION", "p:q:r")),
      bad(notation, "1png", scalar_error("XML Schema NOTATION", "1png")),
      bad(notation, "", scalar_error("XML Schema NOTATION", "")),
  });
}

// Members are tried in order, and the first that reads wins. "2024-01-01" fails Int and Bool
// before Date takes it, and " 1x " fails Int, so String keeps it untrimmed. An empty union reads
// nothing, and messages quote the text untrimmed.
TEST(ReadScalarTest, UnionTakesFirstMemberThatReads) {
  const SimpleType u = SimpleType::union_of(
      {SimpleType::of(Kind::Int), SimpleType::of(Kind::Bool), SimpleType::of(Kind::Date)});
  run({
      ok(u, " 5 ", num(5)),
      ok(u, "true", Value::boolean(true)),
      ok(u, "2024-01-01", str("2024-01-01")),
      bad(u, " x ", scalar_error("union member", " x ")),
      // A member's own error (here invalid UTF-8) is dropped in favour of the union's.
      bad(u, "\xff", scalar_error("union member", "\xff")),
      bad(SimpleType::union_of({}), "1", scalar_error("union member", "1")),
      ok(SimpleType::union_of({SimpleType::of(Kind::Int), SimpleType::of(Kind::String)}), " 1x ",
         str(" 1x ")),
  });
}

// Only space, tab, CR and LF separate items, so "1\f2" is one item, which Int refuses. The first
// failing item is named ("x", not "y"). An empty or all-space text is an empty list, and a UTF-8
// offset counts from the start of the whole text.
TEST(ReadScalarTest, ListSplitsAtXmlSpaceOnly) {
  const SimpleType ints = SimpleType::list_of(SimpleType::of(Kind::Int));
  run({
      ok(ints, " 1  2\n3 ", list({num(1), num(2), num(3)})),
      ok(ints, "\t-4\r", list({num(-4)})),
      ok(ints, "", list({})),
      ok(ints, " \t\r\n ", list({})),
      bad(ints, "1\f2", scalar_error("integer", "1\f2")),
      bad(ints, "1 x 2 y", scalar_error("integer", "x")),
      bad(ints, "1 2 \xff", utf8_error(4)),
      ok(SimpleType::list_of(SimpleType::of(Kind::Bool)), "true 0",
         list({Value::boolean(true), Value::boolean(false)})),
      ok(SimpleType::list_of(SimpleType::of(Kind::String)), "a\fb c",
         list({str("a\fb"), str("c")})),
  });
}

// These go through the facet checks; they hold once those are in place.
TEST(ReadScalarTest, NarrowingKindsDispatchToFacetChecks) {
  // The base reads first: "x" fails with Int's message, while " 4 " reads and then fails the
  // facets, quoted whole. Enumeration compares the trimmed text, and pattern matches the untrimmed
  // string, spaces included.
  RestrictionFacets at_least_five;
  at_least_five.min_inclusive = "5";
  const SimpleType restricted =
      SimpleType::restricted(SimpleType::of(Kind::Int), std::move(at_least_five));
  run({
      ok(SimpleType::enumeration({"A", "B"}), " A ", str("A")),
      bad(SimpleType::enumeration({"A", "B"}), "C", scalar_error("enumeration", "C")),
      ok(restricted, " 7 ", num(7)),
      bad(restricted, " 4 ", scalar_error("restriction facets", " 4 ")),
      bad(restricted, "x", scalar_error("integer", "x")),
      ok(SimpleType::pattern({" [a-z]+ "}, SimpleType::of(Kind::String)), " ab ", str(" ab ")),
      bad(SimpleType::pattern({"[a-z]+"}, SimpleType::of(Kind::String)), "a1",
          scalar_error("pattern", "a1")),
  });
}

// Both parsers are strict, so trimming belongs to read_scalar, not to them.
TEST(ParseInt64Test, AcceptsNoWhitespace) {
  EXPECT_EQ(parse_int64("-12"), -12);
  EXPECT_FALSE(parse_int64(" 1"));
  EXPECT_FALSE(parse_int64("1 "));
}

TEST(ParseXsdFloatTest, AcceptsNoWhitespace) {
  EXPECT_EQ(parse_xsd_float("2.5e1"), 25.0);
  EXPECT_FALSE(parse_xsd_float(" 1"));
  EXPECT_FALSE(parse_xsd_float("inf "));
}

// Magnitudes from 1e-5 up to below 1e10 are written plainly, others in exponent form. Each
// mantissa has a fraction ("1.0e10"), and exponents have no plus sign. Digits are the shortest
// that read back, as 0.30000000000000004 shows. -0.0 keeps its sign, NaN of either sign is "NaN",
// and infinities are "INF" and "-INF".
TEST(WriteFloatTest, Layout) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {123.456, "123.456"},
      {1e9, "1000000000.0"},
      {1234567890.5, "1234567890.5"},
      {9999999999.0, "9999999999.0"},
      {1e10, "1.0e10"},
      {12345678901.0, "1.2345678901e10"},
      {0.1, "0.1"},
      {0.25, "0.25"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.000001, "1.0e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e100, "1.0e100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5.0e-324"},
      {-1e-300, "-1.0e-300"},
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  // The leading "<" shows that write_float appends to the text.
  for (const auto& c : cases) {
    std::string out = "<";
    write_float(c.value, out);
    EXPECT_EQ(out, std::string("<") + c.text);
    // Whatever the layout, the text reads back as the same double.
    if (!std::isnan(c.value)) {
      const auto back = parse_xsd_float(c.text);
      ASSERT_TRUE(back) << c.text;
      EXPECT_EQ(std::bit_cast<uint64_t>(*back), std::bit_cast<uint64_t>(c.value)) << c.text;
    }
  }
}

// Strings are written raw with no escaping, list items are joined by one space, and floats follow
// write_float. An empty list writes nothing yet succeeds.
TEST(WriteScalarTest, ScalarsAndLists) {
  const struct {
    Value value;
    const char* text;
  } cases[] = {
      {Value::boolean(true), "true"},
      {Value::boolean(false), "false"},
      {num(0), "0"},
      {num(-42), "-42"},
      {num(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {flt(1e10), "1.0e10"},
      {str(" a&b "), " a&b "},
      {list({Value::boolean(true), Value::boolean(false)}), "true false"},
      {list({num(1), flt(2), str("x")}), "1 2.0 x"},
      {list({}), ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(write_scalar(c.value, out));
    EXPECT_EQ(out, c.text);
  }
}

// The list with a null shows that nothing is appended, even for the items before the one without a
// text form.
TEST(WriteScalarTest, ValuesWithoutTextFormLeaveOutputUnchanged) {
  for (const Value& v : {Value::null(), Value::object(), list({num(1), Value::null()})}) {
    std::string out = "kept";
    EXPECT_FALSE(write_scalar(v, out));
    EXPECT_EQ(out, "kept");
  }
}

// The offset is that of the lead byte of the bad sequence, not of the byte that breaks it: "\xc3("
// reports 0, though '(' sits at 1.
TEST(Utf8Test, Validity) {
  const struct {
    std::string text;
    std::optional<size_t> bad;
  } cases[] = {
      {"", std::nullopt},
      {"plain ascii text longer than eight bytes", std::nullopt},
      {"\xc2\x80\xdf\xbf", std::nullopt},                  // 2-byte bounds
      {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80", std::nullopt},  // around the surrogates
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", std::nullopt},   // U+10000, U+10FFFF
      {"abcdefgh\xc3\xa9", std::nullopt},
      {"abcdefghij\x80", 10},              // stray continuation after a fast chunk
      {"abc\xc0\xaf", 3},                  // overlong '/'
      {"\xc1\xbf", 0},                     // overlong
      {"\xe0\x9f\xbf", 0},                 // overlong 3-byte
      {"\xf0\x8f\xbf\xbf", 0},             // overlong 4-byte
      {"ok\xed\xa0\x80", 2},               // surrogate U+D800
      {"\xf4\x90\x80\x80", 0},             // above U+10FFFF
      {"\xf5\x80\x80\x80", 0},
      {"\xff", 0},
      {"\xc3(", 0},                        // continuation missing
      {"\xe2\x82", 0},                     // truncated
      {"abcdefgh12345\xf0\x9f\x98", 13},   // truncated after the fast path
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_invalid_utf8(c.text), c.bad) << "text of " << c.text.size() << " bytes";
  }
}

// The same truncated bytes are incomplete at the end of the text and invalid when more text
// follows.
TEST(Utf8Test, MessageTellsTruncationFromBadBytes) {
  EXPECT_EQ(invalid_utf8_message("ab\xff", 2), "invalid UTF-8 sequence at byte 2");
  EXPECT_EQ(invalid_utf8_message("ab\xe2\x82", 2), "incomplete UTF-8 sequence at byte 2");
  EXPECT_EQ(invalid_utf8_message("ab\xe2\x82x", 2), "invalid UTF-8 sequence at byte 2");
}

// The counted text holds sequences of 1, 1, 2, 3, 4 and 1 bytes, six in all. trim_ascii_space also
// strips form feed. trim_xml_space stops at the leading form feed, so the tab after it stays.
TEST(Utf8Test, CountAndTrim) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points(" a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 "), 6u);
  EXPECT_EQ(trim_ascii_space("\f\t a b \r\n\f"), "a b");
  EXPECT_EQ(trim_xml_space("\f\t a b \r\n"), "\f\t a b");
  EXPECT_EQ(trim_xml_space(" \n "), "");
  EXPECT_EQ(trim_ascii_space(""), "");
}

}  // namespace
}  // namespace quorbin::core
