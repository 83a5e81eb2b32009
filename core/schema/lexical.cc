/*
 * Converts schema scalar text to Values and back. read_scalar_into switches on the SimpleType
 * kind. Bounded integers and floats become numbers and booleans become flags. Unbounded integers,
 * dates and binary forms are checked lexically and kept as text. Unions try each member in turn,
 * lists split on XML whitespace and read each item as the base type, and the narrowing kinds go to
 * the facet checks. Text stored as a string is checked for valid UTF-8 first. write_scalar and
 * write_float produce the text forms, with floats in one fixed layout.
 */
#include "core/schema/lexical.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/schema/binary.h"
#include "core/schema/facets.h"
#include "core/schema/temporal.h"
#include "core/schema/utf8.h"

namespace quorbin::core {

namespace {

[[nodiscard]] constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Most texts have no surrounding space: answer that without a call.
[[nodiscard]] inline std::string_view trim_ascii(std::string_view text) {
  if (!text.empty() && !is_ascii_space(text.front()) && !is_ascii_space(text.back())) return text;
  return trim_ascii_space(text);
}

[[nodiscard]] CoreError utf8_error(std::string_view text, size_t offset) {
  return CoreError::invalid_utf8(invalid_utf8_message(text, offset));
}

[[nodiscard]] std::unexpected<CoreError> parse_error(std::string_view field, std::string_view got,
                                                     const char* expected) {
  return fail(CoreError::scalar_parse(std::string(field), std::string(got), expected));
}

// A type without an int_range accepts every int64.
[[nodiscard]] bool in_int_range(const SimpleType& type, int64_t value) {
  return !type.int_range || (value >= type.int_range->min && value <= type.int_range->max);
}

[[nodiscard]] Result<void> string_value(std::string_view text, Value& out) {
  // Pure ASCII is valid UTF-8, so the byte scan runs only when a high byte is present.
  if (!is_ascii(text))
    if (const auto bad = find_invalid_utf8(text)) return fail(utf8_error(text, *bad));
  out.set_string(text);
  return {};
}

// For the forms that only ASCII can satisfy: a text that passed is valid UTF-8 already, so the
// UTF-8 check, which comes first, only has to run once the lexical check has failed.
[[nodiscard]] Result<void> checked_string(std::string_view text, bool lexically_valid,
                                          std::string_view field, const char* expected,
                                          Value& out) {
  if (lexically_valid) {
    out.set_string(text);
    return {};
  }
  if (const auto bad = find_invalid_utf8(text)) return fail(utf8_error(text, *bad));
  return parse_error(field, text, expected);
}

// Moves a finished Value into the caller's slot, or passes its error on unchanged.
[[nodiscard]] Result<void> take(Result<Value> value, Value& out) {
  if (!value) return fail(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// Sign and digits, then the sign rule of the carried type; zero, "-0" included, has no sign.
[[nodiscard]] bool is_xsd_integer(std::string_view s, BuiltinType rule) {
  const std::optional<BigInteger> n = read_big_integer(s);
  if (!n) return false;
  // read_big_integer reports zero with empty digits and never as negative. So "-0" fails
  // NegativeInteger and passes NonPositiveInteger.
  const bool zero = n->digits.empty();
  switch (rule) {
    case BuiltinType::NegativeInteger: return n->negative;
    case BuiltinType::NonNegativeInteger: return !n->negative;
    case BuiltinType::PositiveInteger: return !n->negative && !zero;
    case BuiltinType::NonPositiveInteger: return n->negative || zero;
    // Plain integer and any other carried type accept either sign.
    default: return true;
  }
}

// An NCName, with every non-ASCII byte taken as a name character (UTF-8 is checked apart).
[[nodiscard]] bool is_ncname(std::string_view s) {
  auto start = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  // The loop re-checks the first character, which start() has already passed. After the first
  // character, digits, '-' and '.' are also allowed.
  if (s.empty() || !start(s.front())) return false;
  for (char c : s)
    if (!start(c) && !is_digit(c) && c != '-' && c != '.') return false;
  return true;
}

// prefix:local or local, each an NCName.
[[nodiscard]] bool is_qname(std::string_view s) {
  const size_t colon = s.find(':');
  // Only the first colon splits. A second colon lands in the local part, where is_ncname rejects
  // it.
  if (colon == std::string_view::npos) return is_ncname(s);
  return is_ncname(s.substr(0, colon)) && is_ncname(s.substr(colon + 1));
}

// The strings whose built-in type has a lexical form of its own. Binary values keep their text
// as written; a NOTATION name is collapsed.
[[nodiscard]] Result<void> typed_string(std::string_view text, BuiltinType type,
                                        std::string_view field, Value& out) {
  // The lexical checks run on the trimmed text, while binary values store the untrimmed text.
  const std::string_view t = trim_xml_space(text);
  switch (type) {
    case BuiltinType::HexBinary:
      if (hex_binary_octets(t)) return string_value(text, out);
      // Passing false makes checked_string report invalid UTF-8 ahead of the hexBinary parse
      // error.
      return checked_string(t, false, field, "XML Schema hexBinary", out);
    case BuiltinType::Base64Binary:
      if (base64_binary_octets(t)) return string_value(text, out);
      return checked_string(t, false, field, "XML Schema base64Binary", out);
    case BuiltinType::Notation:
      if (!is_qname(t)) return checked_string(t, false, field, "XML Schema NOTATION", out);
      return string_value(t, out);
    default: return string_value(text, out);
  }
}

[[nodiscard]] bool equals_ignoring_case(const char* p, const char* end, std::string_view lower) {
  // Lengths must match first. Setting bit 0x20 folds ASCII capitals to lowercase, so `lower` must
  // be given in lowercase.
  if (static_cast<size_t>(end - p) != lower.size()) return false;
  for (char c : lower) {
    if ((*p++ | 0x20) != c) return false;
  }
  return true;
}

// The value a finite text stands for when it lies beyond the range of a double: infinity when its
// first significant digit sits at a positive decimal exponent, zero otherwise. `digits` spans the
// mantissa, `int_digits` of them before the point.
[[nodiscard]] double out_of_range_value(const char* digits, const char* digits_end,
                                        int64_t int_digits, int64_t exponent, bool negative) {
  // Counts the leading zeros of the mantissa, skipping the point. For "0.001e400": int_digits 1,
  // three zeros, 1-1-3+400 = 397 > 0, giving infinity. For "1e-400": 1-1-0-400 < 0, giving zero.
  int64_t first_significant = 0;
  for (const char* p = digits; p != digits_end && (*p == '0' || *p == '.'); ++p) {
    first_significant += *p == '0';
  }
  const double magnitude = int_digits - 1 - first_significant + exponent > 0
                               ? std::numeric_limits<double>::infinity()
                               : 0.0;
  return negative ? -magnitude : magnitude;
}

void append_zeros(std::string& out, int count) { out.append(static_cast<size_t>(count), '0'); }

}  // namespace

std::optional<BigInteger> read_big_integer(std::string_view text) {
  // The sign is stripped before the empty check, so "+" or "-" alone is rejected. For "-007" the
  // result is negative with digits "7".
  text = trim_xml_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!is_digit(c)) return std::nullopt;
  const size_t first = text.find_first_not_of('0');
  const std::string_view digits =
      first == std::string_view::npos ? std::string_view() : text.substr(first);
  return BigInteger{negative && !digits.empty(), digits};
}

std::optional<int64_t> parse_int64(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // A lone sign or empty text has no digits. After the zeros are skipped, "-000" reads as 0.
  if (p == end) return std::nullopt;
  while (p != end && *p == '0') ++p;
  // Past the leading zeros at most 19 digits fit; 19 digits cannot overflow a uint64.
  if (end - p > 19) return std::nullopt;
  // The check above this line passes at most 19 significant digits, below 10^19, which is under
  // 2^64, so the accumulation cannot wrap.
  uint64_t value = 0;
  for (; p != end; ++p) {
    // Characters below '0' wrap to large unsigned values, so the single `> 9` test rejects every
    // non-digit.
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (digit > 9) return std::nullopt;
    value = value * 10 + digit;
  }
  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;
  if (negative) {
    // The negative side allows one more magnitude. "-9223372036854775808" gives value 2^63, which
    // passes here and maps to INT64_MIN.
    if (value > kMaxMagnitude) return std::nullopt;
    return static_cast<int64_t>(0 - value);  // wraps to INT64_MIN for 2^63, as intended
  }
  if (value >= kMaxMagnitude) return std::nullopt;
  return static_cast<int64_t>(value);
}

std::optional<double> parse_xsd_float(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == end) return std::nullopt;
  // A text that starts with neither a digit nor a point can only be a special word. A sign before
  // "nan" is accepted and ignored.
  if (!is_digit(*p) && *p != '.') {
    if (equals_ignoring_case(p, end, "nan")) return std::numeric_limits<double>::quiet_NaN();
    if (equals_ignoring_case(p, end, "inf") || equals_ignoring_case(p, end, "infinity")) {
      return negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
  }
  // Validate the whole form here: the converter accepts more (and less: no '+').
  const char* const mantissa = p;
  while (p != end && is_digit(*p)) ++p;
  const int64_t int_digits = p - mantissa;
  int64_t frac_digits = 0;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    while (p != end && is_digit(*p)) ++p;
    frac_digits = p - fraction;
  }
  // Rejects "" and "."; "5." and ".5" are both allowed.
  if (int_digits + frac_digits == 0) return std::nullopt;
  const char* const mantissa_end = p;
  int64_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exponent_negative = false;
    if (p != end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
    const char* const exponent_digits = p;
    // Saturate: beyond this every mantissa overflows or underflows anyway.
    constexpr int64_t kExponentCap = int64_t{1} << 40;
    for (; p != end && is_digit(*p); ++p) {
      // Once the exponent reaches the cap, further digits are consumed without being added, so
      // int64 cannot overflow.
      if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
    }
    // An 'e' with no digits after it is rejected.
    if (p == exponent_digits) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (p != end) return std::nullopt;

  double value = 0;
  // from_chars takes '-' but not '+', so the minus is included and a plus is skipped by starting
  // at the mantissa.
  const auto [stop, ec] = std::from_chars(negative ? mantissa - 1 : mantissa, end, value);
  // On result_out_of_range, from_chars leaves `value` unset, so the overflow or underflow result
  // is computed from the digits.
  if (ec == std::errc::result_out_of_range) {
    return out_of_range_value(mantissa, mantissa_end, int_digits, exponent, negative);
  }
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

Result<void> read_scalar_into(std::string_view text, const SimpleType& type,
                              std::string_view field, Value& out) {
  using Kind = SimpleType::Kind;
  switch (type.kind) {
    case Kind::String:
      // Built-in string types other than plain String have lexical rules of their own.
      if (type.builtin != BuiltinType::String) return typed_string(text, type.builtin, field, out);
      return string_value(text, out);
    case Kind::Int:
      // parse_int64 takes no whitespace, so ASCII space is trimmed first. A value outside
      // int_range gets the same "integer" error as malformed text.
      if (const auto v = parse_int64(trim_ascii(text)); v && in_int_range(type, *v)) {
        out.set_integer(*v);
        return {};
      }
      return parse_error(field, text, "integer");
    case Kind::Integer: {
      // The unbounded form is only scanned and is stored as the trimmed text, with no size limit.
      const std::string_view t = trim_xml_space(text);
      return checked_string(t, is_xsd_integer(t, type.builtin), field, "XML Schema integer", out);
    }
    case Kind::Float:
      if (const auto v = parse_xsd_float(trim_ascii(text))) {
        out.set_floating(*v);
        return {};
      }
      return parse_error(field, text, "float");
    case Kind::Bool: {
      const std::string_view t = trim_ascii(text);
      // Only these four exact spellings are accepted, case-sensitively.
      if (t == "true" || t == "1") {
        out.set_boolean(true);
        return {};
      }
      if (t == "false" || t == "0") {
        out.set_boolean(false);
        return {};
      }
      return parse_error(field, text, "boolean ('true', 'false', '1', '0')");
    }
    case Kind::Date: {
      const std::string_view t = trim_ascii(text);
      return checked_string(t, is_xsd_date(t), field, "XML Schema date", out);
    }
    case Kind::Gregorian: {
      const std::string_view t = trim_ascii(text);
      return checked_string(t, is_xsd_gregorian(t, type.builtin), field,
                            "XML Schema Gregorian partial date", out);
    }
    case Kind::Enumeration: return take(check_enumeration(type, text, field), out);
    case Kind::Pattern: return take(check_pattern(type, text, field), out);
    case Kind::Restricted: return take(check_restricted(type, text, field), out);
    case Kind::Union:
      // The first member that reads wins and the other members' errors are dropped. With members
      // int and string, "12" becomes Int 12.
      for (const SimpleType& member : type.members) {
        if (Result<Value> value = read_scalar(text, member, field))
          return take(std::move(value), out);
      }
      return parse_error(field, text, "union member");
    case Kind::List: {
      // UTF-8 is checked once over the whole text, so the items need no separate check. An empty
      // or all-space text gives an empty list.
      if (const auto bad = find_invalid_utf8(text)) return fail(utf8_error(text, *bad));
      ValueList items;
      size_t pos = 0;
      while (true) {
        while (pos < text.size() && is_xml_space(text[pos])) ++pos;
        if (pos == text.size()) break;
        const size_t start = pos;
        while (pos < text.size() && !is_xml_space(text[pos])) ++pos;
        Value& item = items.emplace_back();
        // Each item is read straight into its slot. The first item that fails returns its error
        // and the partial list is discarded.
        if (auto read = read_scalar_into(text.substr(start, pos - start), type.base(), field, item);
            !read)
          return read;
      }
      out = Value::list(std::move(items));
      return {};
    }
    case Kind::Decimal:
    case Kind::DateTime:
    case Kind::Time:
    case Kind::Duration:
    // These kinds fall through and are kept as trimmed text.
    case Kind::Untyped: break;
  }
  return string_value(trim_ascii(text), out);
}

// Wraps read_scalar_into with a fresh Value, which the union branch uses to try members without
// touching `out`.
Result<Value> read_scalar(std::string_view text, const SimpleType& type, std::string_view field) {
  Value value;
  if (auto read = read_scalar_into(text, type, field, value); !read)
    return fail(std::move(read.error()));
  return value;
}

void write_float(double value, std::string& out) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  // signbit keeps the sign of -0.0, so it prints as "-0.0". A NaN's sign is dropped above.
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (std::isinf(value)) {
    out += "INF";  // the XSD form; "inf" is no float's lexical form
    return;
  }
  if (value == 0) {
    out += "0.0";
    return;
  }
  // The shortest round-trip digits, as d[.ddd]e<sign><exponent>.
  char buffer[32];
  // Scientific to_chars without a precision yields the shortest digits that read back to the same
  // double. For 1234.5 it writes "1.2345e+03".
  const char* const buffer_end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  char digits[24];
  int count = 0;
  const char* p = buffer;
  digits[count++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) digits[count++] = *p;
  }
  ++p;  // 'e'
  // to_chars writes '+' or '-' after the 'e'; the sign is consumed here.
  const bool exponent_negative = *p++ == '-';
  int exponent = 0;
  for (; p != buffer_end; ++p) exponent = exponent * 10 + (*p - '0');
  if (exponent_negative) exponent = -exponent;

  const std::string_view d(digits, static_cast<size_t>(count));
  // For decimal exponents 0 to 9 the number is written plainly. For 1e9: d "1", int_digits 10,
  // nine zeros are padded, giving "1000000000.0". For 1234.5: "1234" "." "5".
  if (exponent >= 0 && exponent <= 9) {
    const int int_digits = exponent + 1;
    if (count <= int_digits) {
      out += d;
      append_zeros(out, int_digits - count);
      out += ".0";
    } else {
      out += d.substr(0, static_cast<size_t>(int_digits));
      out += '.';
      out += d.substr(static_cast<size_t>(int_digits));
    }
  } else if (exponent >= -5 && exponent <= -1) {
    out += "0.";
    append_zeros(out, -exponent - 1);
    out += d;
  } else {
    out += d[0];
    out += '.';
    if (count > 1) {
      out += d.substr(1);
    } else {
      out += '0';
    }
    out += 'e';
    char exponent_text[8];
    out.append(exponent_text,
               std::to_chars(exponent_text, exponent_text + sizeof exponent_text, exponent).ptr);
  }
}

bool write_scalar(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Value::Kind::Bool: out += value.as_bool() ? "true" : "false"; return true;
    case Value::Kind::Int: {
      char buffer[24];
      out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value.as_int()).ptr);
      return true;
    }
    case Value::Kind::Float: write_float(value.as_float(), out); return true;
    case Value::Kind::String: out += value.as_string(); return true;
    // Items are joined by single spaces. An empty list appends nothing and still succeeds.
    case Value::Kind::List: {
      const size_t mark = out.size();
      bool first = true;
      for (const Value& item : value.as_list()) {
        if (!first) out += ' ';
        first = false;
        if (!write_scalar(item, out)) {
          // Truncating to the mark drops items already written, so `out` is unchanged on failure.
          out.resize(mark);
          return false;
        }
      }
      return true;
    }
    case Value::Kind::Null:
    case Value::Kind::Object:
    case Value::Kind::Record: return false;
  }
  return false;
}

}  // namespace quorbin::core
