/*
 * Turns the text of a JSON number into a JsonNumber. Text with no '.', 'e' or 'E' is first tried
 * as a 64-bit integer: signed when it starts with '-', unsigned otherwise. Text that does not fit,
 * or that has a fraction or exponent, is read as a double by from_chars. When from_chars reports
 * the value out of range, out_of_range chooses between an infinity and a signed zero.
 */
#include "core/util/json_number.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quorbin::core {
namespace {

// Out of range for a double: an overflow gives an infinity, an underflow zero. Which one is
// decided by the rough decimal magnitude, since the two lie hundreds of powers of ten apart.
double out_of_range(std::string_view text) {
  const bool negative = text.starts_with('-');
  const size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  long long magnitude = 0;
  if (e != std::string_view::npos) {
    std::string_view exponent = text.substr(e + 1);
    const bool exponent_negative = exponent.starts_with('-');
    if (exponent.starts_with('-') || exponent.starts_with('+')) exponent.remove_prefix(1);
    long long value = 0;
    // The exponent is clamped at a billion so that a long run of digits cannot overflow; an
    // exponent that large already settles the outcome.
    for (char c : exponent) value = std::min(value * 10 + (c - '0'), 1'000'000'000LL);
    magnitude = exponent_negative ? -value : value;
  }
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t nonzero = mantissa.find_first_not_of("0.");
  if (nonzero == std::string_view::npos) return negative ? -0.0 : 0.0;
  // Adds the count of mantissa digits before the point, or subtracts the zeros after it. For
  // "1.5e400" the point is 1 past the first nonzero digit, so the magnitude is 401 and the result
  // is infinity. For "0.0012e-400" the first nonzero digit is 3 past the point, so the magnitude
  // is -403 and the result is zero.
  magnitude += nonzero < point ? static_cast<long long>(point - nonzero)
                               : -static_cast<long long>(nonzero - point);
  const double result = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -result : result;
}

}  // namespace

JsonNumber read_json_number(std::string_view text) {
  const char* const first = text.data();
  const char* const last = first + text.size();
  JsonNumber n{.kind = JsonNumber::Kind::Double};
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (text.starts_with('-')) {
      // A negative integer beyond int64 fails here and falls through to the double reading below.
      if (std::from_chars(first, last, n.signed_value).ec == std::errc()) {
        n.kind = JsonNumber::Kind::Signed;
        return n;
      }
    } else if (std::from_chars(first, last, n.unsigned_value).ec == std::errc()) {
      n.kind = JsonNumber::Kind::Unsigned;
      return n;
    }
  }
  const auto [ptr, ec] = std::from_chars(first, last, n.double_value);
  if (ec == std::errc::result_out_of_range) n.double_value = out_of_range(text);
  return n;
}

}  // namespace quorbin::core
