/*
 * Checks a scalar's text against the constraints of a derived simple type: an enumeration,
 * pattern-only restrictions, restriction facets and fixed values. check_restricted reads the value
 * through the base type first, then tests length, pattern, bounds and digit facets in that order
 * and stops at the first that fails. Bounds go through a BoundSubject, which reads the checked
 * value once and chooses an integer, big-integer, temporal, decimal, duration or float comparison
 * from the value's kind and the underlying type. check_fixed parses the fixed text at most once
 * and compares each item of a repeated value against it.
 */
#include "core/schema/facets.h"

#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "core/schema/binary.h"
#include "core/schema/lexical.h"
#include "core/schema/ordering.h"
#include "core/schema/temporal.h"
#include "core/schema/utf8.h"

namespace quorbin::core {

namespace {

using Kind = SimpleType::Kind;

// Labels passed as the expected form in scalar_parse errors; each entry point reports one of them.
constexpr const char* kExpectedEnumeration = "enumeration";
constexpr const char* kExpectedPattern = "pattern";
constexpr const char* kExpectedFacets = "restriction facets";

[[nodiscard]] bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Points the error at the first invalid byte offset, or gives none when the whole text is valid
// UTF-8.
[[nodiscard]] std::optional<CoreError> utf8_error(std::string_view text) {
  if (auto offset = find_invalid_utf8(text)) {
    return CoreError::invalid_utf8(invalid_utf8_message(text, *offset));
  }
  return std::nullopt;
}

// Every pattern must match the whole of `text`. Types built by the factories carry the compiled
// forms; a hand-built type without them falls back to the shared cache.
[[nodiscard]] bool all_patterns_match(const std::vector<std::string>& texts,
                                      const std::vector<RegexRef>& compiled,
                                      std::string_view text) {
  // Without one compiled form per text, the two lists cannot be paired, so each text is matched on
  // its own.
  if (compiled.size() != texts.size()) {
    for (const std::string& p : texts)
      if (!facet_pattern_matches(p, text)) return false;
    return true;
  }
  // A null compiled form counts as a failed match; with no patterns at all, the result is true.
  for (const RegexRef& re : compiled)
    if (!re || !re->search(text)) return false;
  return true;
}

[[nodiscard]] std::strong_ordering compare_big(const BigInteger& a, const BigInteger& b) {
  auto sign = [](const BigInteger& x) { return x.digits.empty() ? 0 : (x.negative ? -1 : 1); };
  int sa = sign(a);
  int sb = sign(b);
  // Different signs decide at once, and two zeros are equal. With equal signs, the longer digit
  // sequence has the larger magnitude, and equal lengths compare digit by digit.
  if (sa != sb || sa == 0) return sa <=> sb;
  std::strong_ordering magnitude = a.digits.size() <=> b.digits.size();
  if (magnitude == 0) {
    int c = std::memcmp(a.digits.data(), b.digits.data(), a.digits.size());
    magnitude = c <=> 0;
  }
  // Magnitude order is reversed for negatives: -123 against -45 compares 3 digits to 2, so greater
  // in magnitude and therefore less.
  return sa > 0 ? magnitude : 0 <=> magnitude;
}

// A bound for an Int value: an optional sign and decimal digits within the signed 128-bit range.
[[nodiscard]] std::optional<__int128> read_int128(std::string_view text) {
  text = trim_xml_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  using U128 = unsigned __int128;
  // Magnitude allowed is 2^127 - 1 for a positive text and 2^127 for a negative one, the
  // asymmetric range of __int128.
  const U128 limit = (U128(1) << 127) - (negative ? 0 : 1);
  U128 magnitude = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    // magnitude * 10 + d stays within limit exactly when magnitude <= (limit - d) / 10, which
    // checks for overflow before multiplying.
    if (magnitude > (limit - d) / 10) return std::nullopt;
    magnitude = magnitude * 10 + d;
  }
  if (!negative) return static_cast<__int128>(magnitude);
  // -2^127 has no positive counterpart, so negate in unsigned arithmetic.
  return static_cast<__int128>(U128(0) - magnitude);
}

[[nodiscard]] std::optional<double> read_float(std::string_view text) {
  return parse_xsd_float(trim_xml_space(text));
}

[[nodiscard]] std::partial_ordering compare_floats(std::optional<double> a,
                                                   std::optional<double> b) {
  // A bound or value that does not read as a float leaves the pair unordered, which fails any
  // bound check.
  if (!a || !b) return std::partial_ordering::unordered;
  return *a <=> *b;  // NaN gives unordered
}

[[nodiscard]] std::optional<TemporalKind> temporal_kind(const SimpleType& type) {
  switch (type.kind) {
    case Kind::Date: return TemporalKind::Date;
    case Kind::DateTime: return TemporalKind::DateTime;
    case Kind::Time: return TemporalKind::Time;
    // Gregorian types share one kind and differ by builtin; an unlisted builtin gives no temporal
    // order.
    case Kind::Gregorian:
      switch (type.builtin) {
        case BuiltinType::GYearMonth: return TemporalKind::GYearMonth;
        case BuiltinType::GYear: return TemporalKind::GYear;
        case BuiltinType::GMonthDay: return TemporalKind::GMonthDay;
        case BuiltinType::GDay: return TemporalKind::GDay;
        case BuiltinType::GMonth: return TemporalKind::GMonth;
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

// The checked value, read once, ready to be compared with each bound text.
class BoundSubject {
 public:
  // An Int value takes integer mode whatever the underlying type. Integer keeps its text as a big
  // integer, and Duration compares texts only. The remaining types keep a float as a fallback, and
  // Decimal or a temporal kind takes precedence over it.
  BoundSubject(const Value& value, const SimpleType& underlying, std::string_view text)
      : text_(text) {
    if (value.is(Value::Kind::Int)) {
      mode_ = Mode::Int;
      int_ = value.as_int();
    } else if (underlying.kind == Kind::Integer) {
      mode_ = Mode::Integer;
      big_ = read_big_integer(text);
    } else if (underlying.kind == Kind::Duration) {
      mode_ = Mode::Duration;
    } else {
      if (underlying.kind == Kind::Decimal) mode_ = Mode::Decimal;
      if (auto kind = temporal_kind(underlying)) {
        mode_ = Mode::Temporal;
        temporal_ = *kind;
      }
      // The value already holds the number when its text needed no other trimming.
      if (value.is(Value::Kind::Float) && trim_xml_space(text) == trim_ascii_space(text)) {
        float_ = value.as_float();
      } else {
        float_ = read_float(text);
      }
    }
  }

  // Orders the checked value against one bound text; unordered when either side fails to read, so
  // every bound facet then fails.
  [[nodiscard]] std::partial_ordering compare(std::string_view bound) const {
    switch (mode_) {
      case Mode::Int: {
        std::optional<__int128> b = read_int128(bound);
        if (!b) return std::partial_ordering::unordered;
        // Widening int_ lets bounds beyond the 64-bit range still compare: a value of 5 is below a
        // maximum of 2^100.
        return static_cast<__int128>(int_) <=> *b;
      }
      case Mode::Integer: {
        std::optional<BigInteger> b = read_big_integer(bound);
        if (!big_ || !b) return std::partial_ordering::unordered;
        return compare_big(*big_, *b);
      }
      case Mode::Temporal:
        if (auto order = compare_temporal(text_, bound, temporal_)) return *order;
        // A text that also reads as a number (a year) keeps the numeric order.
        return compare_floats(float_, read_float(bound));
      case Mode::Decimal:
        if (auto order = compare_decimals(text_, bound); order != std::partial_ordering::unordered)
          return order;
        // Texts that are no decimal (an exponent, INF) keep the float order.
        return compare_floats(float_, read_float(bound));
      case Mode::Duration: return compare_durations(text_, bound);
      case Mode::Float: return compare_floats(float_, read_float(bound));
    }
    return std::partial_ordering::unordered;
  }

 private:
  enum class Mode : uint8_t { Int, Integer, Temporal, Decimal, Duration, Float };

  Mode mode_ = Mode::Float;
  std::string_view text_;
  int64_t int_ = 0;
  std::optional<BigInteger> big_;
  std::optional<double> float_;
  TemporalKind temporal_ = TemporalKind::Date;
};

[[nodiscard]] bool bounds_hold(const RestrictionFacets& f, const Value& value,
                               const SimpleType& underlying, std::string_view text) {
  // With no bound facets, no subject is built and the value is never re-read.
  if (!f.min_inclusive && !f.min_exclusive && !f.max_inclusive && !f.max_exclusive) return true;
  BoundSubject subject(value, underlying, text);
  // Each present bound must hold; is_gteq and the others are false on unordered, so an unreadable
  // bound rejects the value.
  if (f.min_inclusive && !is_gteq(subject.compare(*f.min_inclusive))) return false;
  if (f.min_exclusive && !is_gt(subject.compare(*f.min_exclusive))) return false;
  if (f.max_inclusive && !is_lteq(subject.compare(*f.max_inclusive))) return false;
  if (f.max_exclusive && !is_lt(subject.compare(*f.max_exclusive))) return false;
  return true;
}

struct DigitCounts {
  uint64_t total = 0;
  uint64_t fraction = 0;
};

// Digits of a decimal text: optional sign, digits with an optional point, at least one digit.
// Leading zeros of the integer part and trailing zeros of the fraction do not count.
[[nodiscard]] std::optional<DigitCounts> count_decimal_digits(std::string_view text) {
  const std::optional<Decimal> d = read_decimal(text);
  if (!d) return std::nullopt;
  // total counts the whole and fraction digits together, and fraction counts the fraction digits
  // alone.
  return DigitCounts{d->whole.size() + d->fraction.size(), d->fraction.size()};
}

[[nodiscard]] DigitCounts count_int_digits(int64_t v) {
  // Negating in unsigned arithmetic keeps INT64_MIN representable; zero gives a total of 0, and
  // the fraction count is always 0.
  uint64_t magnitude = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  DigitCounts counts;
  for (; magnitude != 0; magnitude /= 10) ++counts.total;
  return counts;
}

[[nodiscard]] bool digits_hold(const RestrictionFacets& f, const Value& value,
                               const SimpleType& underlying, std::string_view text) {
  // Only Int, Decimal and Integer types apply digit facets; others pass.
  if (!f.total_digits && !f.fraction_digits) return true;
  std::optional<DigitCounts> counts;
  switch (underlying.kind) {
    // An Int is counted from its value: its text may carry a form feed the reader trimmed.
    case Kind::Int:
      if (value.is(Value::Kind::Int)) counts = count_int_digits(value.as_int());
      break;
    case Kind::Decimal:
    case Kind::Integer: counts = count_decimal_digits(text); break;
    default: return true;
  }
  // An Int type whose value is not an Int, or a text read_decimal rejects, fails the digit facets.
  if (!counts) return false;
  if (f.total_digits && counts->total > *f.total_digits) return false;
  if (f.fraction_digits && counts->fraction > *f.fraction_digits) return false;
  return true;
}

// Counts runs of non-space separated by XML space: " a  b\tc " gives 3, and an all-space text
// gives 0.
[[nodiscard]] uint64_t count_tokens(std::string_view text) {
  uint64_t n = 0;
  for (std::string_view rest = trim_xml_space(text); !rest.empty(); ++n) {
    size_t end = 0;
    while (end < rest.size() && !is_xml_space(rest[end])) ++end;
    rest = trim_xml_space(rest.substr(end));
  }
  return n;
}

// The length of a value: items of a list (or of a built-in list type), octets of the binary
// types, characters otherwise.
// None when length facets do not apply (QName and NOTATION, where they are ignored).
[[nodiscard]] std::optional<uint64_t> value_length(const Value& value,
                                                   const SimpleType& underlying,
                                                   std::string_view text) {
  // A list value counts its items whatever the underlying type.
  if (value.is(Value::Kind::List)) return value.as_list().size();
  if (underlying.kind == Kind::String) {
    switch (underlying.builtin) {
      // The reader has checked the forms, so these read.
      case BuiltinType::HexBinary: return hex_binary_octets(text).value_or(0);
      case BuiltinType::Base64Binary: return base64_binary_octets(text).value_or(0);
      case BuiltinType::QName:
      case BuiltinType::Notation: return std::nullopt;
      case BuiltinType::IdRefs:
      case BuiltinType::NMTOKENS:
      // The built-in list types count their tokens from the text, since their value need not be a
      // list.
      case BuiltinType::Entities: return count_tokens(text);
      default: break;
    }
  }
  // Code points rather than bytes, so a two-byte UTF-8 character has length 1.
  return count_code_points(text);
}

// The text a pattern sees: the value after its whiteSpace rule (XSD matches patterns against
// the normalized value). Only xs:string keeps its spaces by default, normalizedString turns
// them into plain spaces, every other type collapses them.
[[nodiscard]] std::string_view pattern_subject(std::string_view text, const SimpleType& underlying,
                                               const RestrictionFacets& f, std::string& scratch) {
  // An explicit whiteSpace facet overrides the defaults for the type.
  std::string_view rule = f.white_space ? std::string_view(*f.white_space) : "collapse";
  if (!f.white_space && underlying.kind == Kind::String) {
    if (underlying.builtin == BuiltinType::String) rule = "preserve";
    if (underlying.builtin == BuiltinType::NormalizedString) rule = "replace";
  }
  if (rule == "preserve") return text;
  // The returned view may point into scratch, so the caller's scratch must outlive its use.
  scratch.clear();
  if (rule == "replace") {
    for (char c : text) scratch.push_back(is_xml_space(c) ? ' ' : c);
    return scratch;
  }
  for (std::string_view rest = trim_xml_space(text); !rest.empty();) {
    size_t end = 0;
    while (end < rest.size() && !is_xml_space(rest[end])) ++end;
    // Collapse joins the tokens with single spaces and drops outer space: "  a \n b  " becomes "a
    // b".
    if (!scratch.empty()) scratch.push_back(' ');
    scratch.append(rest.substr(0, end));
    rest = trim_xml_space(rest.substr(end));
  }
  return scratch;
}

[[nodiscard]] bool lengths_hold(const RestrictionFacets& f, const Value& value,
                                const SimpleType& underlying, std::string_view text) {
  if (!f.length && !f.min_length && !f.max_length) return true;
  const std::optional<uint64_t> length = value_length(value, underlying, text);
  // QName and NOTATION give no length, so their length facets always hold.
  if (!length) return true;
  const uint64_t n = *length;
  if (f.length && n != *f.length) return false;
  if (f.min_length && n < *f.min_length) return false;
  if (f.max_length && n > *f.max_length) return false;
  return true;
}

[[nodiscard]] CoreError fixed_violation(std::string_view field) {
  std::string message = "Fixed value constraint violated for ";
  message.append(field);
  return CoreError::schema_violation(std::move(message));
}

// The fixed text parsed once per check, on first need: a list of items all Null never reads it.
struct FixedText {
  std::string_view text;
  std::optional<Result<Value>> parsed;
};

[[nodiscard]] Result<void> check_fixed_value(const FieldType& type, const Value& value,
                                             FixedText& fixed, std::string_view field) {
  // A null value has nothing to compare and passes.
  if (value.is_null()) return {};
  switch (type.kind()) {
    case FieldType::Kind::Simple: {
      const SimpleType& simple = type.simple_type();
      if (!fixed.parsed) fixed.parsed = read_scalar(fixed.text, simple, field);
      if (!*fixed.parsed) return fail(fixed.parsed->error());
      const Value& expected = **fixed.parsed;
      bool same;
      // Integer values are compared as big integers read from their strings, so a value whose form
      // differs from the fixed text can still be equal; if either side is not a string or fails to
      // read, they differ.
      if (simple.underlying().kind == Kind::Integer) {
        std::optional<BigInteger> a, b;
        if (value.is(Value::Kind::String) && expected.is(Value::Kind::String)) {
          a = read_big_integer(value.as_string());
          b = read_big_integer(expected.as_string());
        }
        same = a && b && compare_big(*a, *b) == 0;
      } else {
        // Every other type compares the parsed values with Value equality.
        same = value == expected;
      }
      if (!same) return fail(fixed_violation(field));
      return {};
    }
    case FieldType::Kind::Repeated:
      // A repeated type applies the fixed text to each item; a non-list value is not checked.
      if (!value.is(Value::Kind::List)) return {};
      for (const Value& item : value.as_list()) {
        // The same FixedText is passed down, so the fixed text is parsed once for all the items.
        Result<void> r = check_fixed_value(type.item(), item, fixed, field);
        if (!r) return r;
      }
      return {};
    // Complex types carry no fixed scalar and pass.
    case FieldType::Kind::Complex: return {};
  }
  return {};
}

}  // namespace

Result<Value> check_enumeration(const SimpleType& type, std::string_view text,
                                std::string_view field) {
  // Only ASCII space is trimmed; the trimmed text must equal one enumeration text exactly, and it
  // is returned as a string value without being read through the base type.
  std::string_view stripped = trim_ascii_space(text);
  if (auto error = utf8_error(stripped)) return fail(std::move(*error));
  for (const std::string& allowed : type.texts)
    if (allowed == stripped) return Value::string(stripped);
  return fail(CoreError::scalar_parse(std::string(field), std::string(stripped),
                                      kExpectedEnumeration));
}

Result<Value> check_pattern(const SimpleType& type, std::string_view text,
                            std::string_view field) {
  // The patterns see the text after the base's whiteSpace rule, as a schema's patterns do: a
  // string keeps its outer spaces.
  std::string scratch;
  // An empty RestrictionFacets carries no whiteSpace facet, so the rule comes from the base's
  // underlying type alone.
  const std::string_view subject =
      pattern_subject(text, type.base().underlying(), RestrictionFacets{}, scratch);
  if (auto error = utf8_error(subject)) return fail(std::move(*error));
  if (!all_patterns_match(type.texts, type.compiled_patterns, subject)) {
    return fail(
        CoreError::scalar_parse(std::string(field), std::string(subject), kExpectedPattern));
  }
  // The value is read through the base only after all patterns match, so a pattern failure is
  // reported first.
  return read_scalar(text, type.base(), field);
}

Result<Value> check_restricted(const SimpleType& type, std::string_view text,
                               std::string_view field) {
  // Reading through the base first means a text the base rejects fails with the base's error
  // before any facet runs.
  Result<Value> value = read_scalar(text, type.base(), field);
  if (!value) return value;
  if (auto error = utf8_error(text)) return fail(std::move(*error));
  if (!type.facets) return value;
  const RestrictionFacets& f = *type.facets;
  const SimpleType& underlying = type.base().underlying();
  std::string scratch;
  // Each check runs only when the ones before it hold; patterns see the text after the facets'
  // whiteSpace rule, while lengths, bounds and digits see the raw text or the read value.
  bool holds = lengths_hold(f, *value, underlying, text) &&
               (f.patterns.empty() ||
                all_patterns_match(f.patterns, type.compiled_patterns,
                                   pattern_subject(text, underlying, f, scratch))) &&
               bounds_hold(f, *value, underlying, text) &&
               digits_hold(f, *value, underlying, text);
  if (!holds) {
    return fail(CoreError::scalar_parse(std::string(field), std::string(text), kExpectedFacets));
  }
  return value;
}

Result<void> check_fixed(const FieldType& type, const Value& value, std::string_view fixed,
                         std::string_view field) {
  // Starting unparsed lets a value that is null, or a list with no non-null items, pass without
  // reading the fixed text.
  FixedText text{fixed, std::nullopt};
  return check_fixed_value(type, value, text, field);
}

}  // namespace quorbin::core
