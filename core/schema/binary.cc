#include "core/schema/binary.h"

#include <string>

#include "core/schema/utf8.h"

namespace quorbin::core {

namespace {

[[nodiscard]] bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The 6-bit value of a base64 character, or -1.
[[nodiscard]] int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<uint64_t> hex_binary_octets(std::string_view text) {
  text = trim_xml_space(text);
  if (text.size() % 2 != 0) return std::nullopt;
  for (char c : text)
    if (!is_hex_digit(c)) return std::nullopt;
  return text.size() / 2;
}

std::optional<uint64_t> base64_binary_octets(std::string_view text) {
  // Whitespace collapses to single spaces between characters, which the grammar allows.
  std::string chars;
  chars.reserve(text.size());
  for (char c : text)
    if (!is_xml_space(c)) chars.push_back(c);
  if (chars.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!chars.empty() && chars.back() == '=') padding = chars[chars.size() - 2] == '=' ? 2 : 1;
  const size_t data = chars.size() - padding;
  for (size_t i = 0; i < data; ++i)
    if (base64_value(chars[i]) < 0) return std::nullopt;
  if (padding > 0) {
    // The character before the padding carries bits that fall outside the last octet; they
    // must be zero (B64 04 for one '=', B16 for two).
    const int last = base64_value(chars[data - 1]);
    if (padding == 1 && (last & 0x3) != 0) return std::nullopt;
    if (padding == 2 && (last & 0xF) != 0) return std::nullopt;
  }
  return chars.size() / 4 * 3 - padding;
}

}  // namespace quorbin::core
