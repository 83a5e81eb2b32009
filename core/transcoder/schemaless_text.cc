#include "core/transcoder/schemaless_text.h"

namespace quorbin::core::schemaless {

namespace {

// White_Space in the Unicode sense.
bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The code point of the valid UTF-8 sequence of `length` bytes at p.
uint32_t decode(const unsigned char* p, size_t length) {
  if (length == 1) return p[0];
  uint32_t cp = p[0] & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  return cp;
}

size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view trim_unicode_space_slowly(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  while (begin != end) {
    const size_t length = sequence_length(*begin);
    if (!is_unicode_space(decode(begin, length))) break;
    begin += length;
  }
  while (end != begin) {
    const auto* lead = end - 1;
    while ((*lead & 0xC0) == 0x80) --lead;
    if (!is_unicode_space(decode(lead, static_cast<size_t>(end - lead)))) break;
    end = lead;
  }
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

// With at most 15 significant digits no shorter text reads as the same double, and, with I
// non-zero or F starting with at most two zeros, the plain form is no longer than the exponent
// form: the round trip through a double would give this text back.
std::optional<std::string_view> plain_decimal(std::string_view text) {
  constexpr size_t kExactDigits = 15;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && *p == '-') ++p;
  const char* const integer = p;
  while (p != end && is_digit(*p)) ++p;
  const size_t integer_digits = static_cast<size_t>(p - integer);
  if (integer_digits == 0 || p == end || *p != '.') return std::nullopt;
  if (integer_digits > 1 && *integer == '0') return std::nullopt;
  const char* const fraction = ++p;
  while (p != end && is_digit(*p)) ++p;
  if (p != end) return std::nullopt;
  const char* last = end;
  while (last != fraction && last[-1] == '0') --last;
  if (last == fraction) return std::nullopt;  // integral: printed in whichever form is shorter
  size_t significant = integer_digits + static_cast<size_t>(last - fraction);
  if (*integer == '0') {
    const char* first = fraction;
    while (*first == '0') ++first;
    if (first - fraction > 2) return std::nullopt;
    significant = static_cast<size_t>(last - first);
  }
  if (significant > kExactDigits) return std::nullopt;
  return std::string_view(text.data(), static_cast<size_t>(last - text.data()));
}

}  // namespace quorbin::core::schemaless
