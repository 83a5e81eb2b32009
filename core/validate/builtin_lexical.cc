/*
 * Decides whether a text is in the lexical space of a built-in XSD type, maps each derived
 * built-in to its primitive, and compares and measures values of a primitive. Bounded integers are
 * checked by comparing their decimal text with the range limits. Dates and times are checked by
 * the temporal reader, names by the XML tokenizer's character scanners, and binaries by decoding
 * them. compare_values and value_length expect a primitive, such as the one primitive_of returns,
 * so callers map a derived type first.
 */
#include "core/validate/builtin_lexical.h"

#include <algorithm>
#include <string>

#include "core/schema/binary.h"
#include "core/schema/lexical.h"
#include "core/schema/ordering.h"
#include "core/schema/temporal.h"
#include "core/schema/utf8.h"
#include "core/xml/xml_chars.h"

namespace quorbin::core::validate {
namespace {

using B = BuiltinType;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// XML names, by the tokenizer's own character classes.
bool is_name(std::string_view s, bool colon) {
  const char* end = s.data() + s.size();
  return !s.empty() && xml_chars::scan_name(s.data(), end) == end &&
         (colon || s.find(':') == std::string_view::npos);
}

// Passes only when the scan reaches the end of a non-empty text.
bool is_nmtoken(std::string_view s) {
  const char* end = s.data() + s.size();
  return !s.empty() && xml_chars::scan_name_non_ascii(s.data(), end, false) == end;
}

bool is_qname(std::string_view s) {
  // The text is split at the first colon, and each side must be an NCName. For "a:b:c" the local
  // part "b:c" holds a colon, so the check fails.
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return is_name(s, false);
  return is_name(s.substr(0, colon), false) && is_name(s.substr(colon + 1), false);
}

// [a-zA-Z]{1,8}(-[a-zA-Z0-9]{1,8})*
bool is_language(std::string_view s) {
  // Each pass reads one subtag of 1 to 8 characters: letters only in the first, letters and digits
  // in later ones. "en-US" passes, while "en-" and "abcdefghi" fail.
  size_t pos = 0;
  bool first = true;
  for (;;) {
    size_t start = pos;
    while (pos < s.size() && (is_alpha(s[pos]) || (!first && is_digit(s[pos])))) ++pos;
    if (pos == start || pos - start > 8) return false;
    if (pos == s.size()) return true;
    if (s[pos] != '-') return false;
    ++pos;
    first = false;
  }
}

// (+|-)?(digits(.digits?)?|.digits)
bool is_decimal(std::string_view s) {
  // `digits` counts both sides of the point, so "." and "+" fail while "5." and ".5" pass.
  size_t pos = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
  size_t digits = 0;
  while (pos < s.size() && is_digit(s[pos])) ++pos, ++digits;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && is_digit(s[pos])) ++pos, ++digits;
  }
  return digits > 0 && pos == s.size();
}

bool is_integer(std::string_view s);

// A decimal mantissa with an optional exponent ([eE] and an integer), or INF, -INF, NaN.
bool is_float(std::string_view s) {
  // The text is split at the first 'e' or 'E', and the exponent needs at least one digit, so "1e"
  // fails. "+INF" is not one of the special forms and also fails as a decimal.
  if (s == "INF" || s == "-INF" || s == "NaN") return true;
  size_t e = s.find_first_of("eE");
  if (e == std::string_view::npos) return is_decimal(s);
  return is_decimal(s.substr(0, e)) && is_integer(s.substr(e + 1));
}

// An empty text or a lone sign fails. Leading zeros are allowed.
bool is_integer(std::string_view s) {
  size_t pos = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
  if (pos == s.size()) return false;
  for (; pos < s.size(); ++pos)
    if (!is_digit(s[pos])) return false;
  return true;
}

// The value range of the bounded integer types, as decimal texts.
std::optional<std::pair<std::string_view, std::string_view>> integer_range(B type) {
  // An empty limit means there is no bound on that side.
  switch (type) {
    case B::Long: return {{"-9223372036854775808", "9223372036854775807"}};
    case B::Int: return {{"-2147483648", "2147483647"}};
    case B::Short: return {{"-32768", "32767"}};
    case B::Byte: return {{"-128", "127"}};
    case B::UnsignedLong: return {{"0", "18446744073709551615"}};
    case B::UnsignedInt: return {{"0", "4294967295"}};
    case B::UnsignedShort: return {{"0", "65535"}};
    case B::UnsignedByte: return {{"0", "255"}};
    case B::NonNegativeInteger: return {{"0", ""}};
    case B::PositiveInteger: return {{"1", ""}};
    case B::NonPositiveInteger: return {{"", "0"}};
    case B::NegativeInteger: return {{"", "-1"}};
    default: return std::nullopt;
  }
}

std::optional<TemporalKind> temporal_kind(B type) {
  switch (type) {
    case B::DateTime: return TemporalKind::DateTime;
    case B::Time: return TemporalKind::Time;
    case B::Date: return TemporalKind::Date;
    case B::GYearMonth: return TemporalKind::GYearMonth;
    case B::GYear: return TemporalKind::GYear;
    case B::GMonthDay: return TemporalKind::GMonthDay;
    case B::GDay: return TemporalKind::GDay;
    case B::GMonth: return TemporalKind::GMonth;
    default: return std::nullopt;
  }
}

// A comparison that produced no result becomes unordered.
std::partial_ordering from_strong(std::optional<std::strong_ordering> order) {
  if (!order) return std::partial_ordering::unordered;
  return *order;
}

}  // namespace

// Every integer type maps to decimal and every string-derived type to string. Any other type,
// lists included, maps to itself.
BuiltinType primitive_of(BuiltinType type) {
  switch (type) {
    case B::Integer: case B::NonPositiveInteger: case B::NegativeInteger: case B::Long:
    case B::Int: case B::Short: case B::Byte: case B::NonNegativeInteger: case B::UnsignedLong:
    case B::UnsignedInt: case B::UnsignedShort: case B::UnsignedByte: case B::PositiveInteger:
      return B::Decimal;
    case B::NormalizedString: case B::Token: case B::Language: case B::NMTOKEN: case B::Name:
    case B::NCName: case B::Id: case B::IdRef: case B::Entity:
      return B::String;
    default: return type;
  }
}

bool in_lexical_space(BuiltinType type, std::string_view s) {
  // For Byte, "-129" compares less than "-128" and fails, while "+127" is equal to, not greater
  // than, "127" and passes.
  if (auto range = integer_range(type)) {
    if (!is_integer(s)) return false;
    if (!range->first.empty() && compare_decimals(s, range->first) == std::partial_ordering::less)
      return false;
    return range->second.empty() || compare_decimals(s, range->second) != std::partial_ordering::greater;
  }
  // "--MM--" drops the two characters after "--MM" and is read as "--MM", so "--05--" becomes
  // "--05".
  if (type == B::GMonth && s.size() >= 6 && s.substr(4, 2) == "--") {
    // --MM-- is the form of the first edition of XSD 1.0, still accepted.
    std::string current(s.substr(0, 4));
    current.append(s.substr(6));
    return compare_temporal(current, current, TemporalKind::GMonth).has_value();
  }
  if (auto kind = temporal_kind(type)) {
    // XSD 1.0 has no year zero.
    if (type == B::DateTime || type == B::Date || type == B::GYearMonth || type == B::GYear) {
      // Takes the leading digits after an optional minus, so a year of all zeros, as in
      // "0000-01-01", is rejected.
      std::string_view year = s.starts_with('-') ? s.substr(1) : s;
      year = year.substr(0, std::min(year.find_first_not_of("0123456789"), year.size()));
      if (!year.empty() && year.find_first_not_of('0') == std::string_view::npos) return false;
    }
    // A date is read once by its own check; the other kinds by reading them as a moment.
    if (type == B::Date) return is_xsd_date(trim_xml_space(s));
    // The text is checked by comparing the value with itself; any result means it was read.
    return compare_temporal(s, s, *kind).has_value();
  }
  switch (type) {
    case B::Boolean: return s == "true" || s == "false" || s == "1" || s == "0";
    case B::Decimal: return is_decimal(s);
    case B::Integer: return is_integer(s);
    case B::Float: case B::Double: return is_float(s);
    case B::Duration:
      // A duration is valid when it compares equal to itself.
      return compare_durations(s, s) == std::partial_ordering::equivalent;
    case B::HexBinary: return hex_binary_octets(s).has_value();
    case B::Base64Binary: return base64_binary_octets(s).has_value();
    case B::QName: case B::Notation: return is_qname(s);
    case B::Language: return is_language(s);
    case B::NMTOKEN: return is_nmtoken(s);
    case B::Name: return is_name(s, true);
    case B::NCName: case B::Id: case B::IdRef: case B::Entity: return is_name(s, false);
    case B::String: case B::NormalizedString: case B::Token:
      // These three types only need ASCII or valid UTF-8.
      return is_ascii(s) || is_valid_utf8(s);
    // Types not listed above accept any text here.
    default: return true;
  }
}

std::partial_ordering compare_values(BuiltinType primitive, std::string_view a,
                                     std::string_view b) {
  // Temporal primitives use the temporal comparison, and a text it cannot read yields unordered.
  if (auto kind = temporal_kind(primitive)) return from_strong(compare_temporal(a, b, *kind));
  switch (primitive) {
    case B::Decimal: return compare_decimals(a, b);
    case B::Float: case B::Double: {
      auto x = parse_xsd_float(a);
      auto y = parse_xsd_float(b);
      if (!x || !y) return std::partial_ordering::unordered;
      // `x != x` holds only for NaN, so two NaNs are equivalent. NaN against a number falls
      // through to <=>, which gives unordered.
      if (*x != *x && *y != *y) return std::partial_ordering::equivalent;
      return *x <=> *y;
    }
    case B::Duration: return compare_durations(a, b);
    default: return std::partial_ordering::unordered;
  }
}

// The binary types are measured in decoded octets, with 0 when decoding fails; every other type is
// measured in code points.
uint64_t value_length(BuiltinType primitive, std::string_view text) {
  if (primitive == B::HexBinary) return hex_binary_octets(text).value_or(0);
  if (primitive == B::Base64Binary) return base64_binary_octets(text).value_or(0);
  return count_code_points(text);
}

}  // namespace quorbin::core::validate
