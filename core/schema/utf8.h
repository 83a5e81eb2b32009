#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace quorbin::core {

// Offset of the first byte that does not start a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF are not well formed), or none when all is valid.
[[nodiscard]] std::optional<size_t> find_invalid_utf8(std::string_view text);

[[nodiscard]] inline bool is_valid_utf8(std::string_view text) {
  return !find_invalid_utf8(text).has_value();
}

// Whether every byte is below 0x80, a word at a time. Inline: it runs once per scalar read
// and per string written, ahead of the full check.
[[nodiscard]] inline bool is_ascii(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t seen = 0;
  if (n >= 8) {
    // Whole words, the last one overlapping the one before when the size is not a multiple.
    uint64_t word;
    for (size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      seen |= word;
    }
    std::memcpy(&word, p + n - 8, 8);
    seen |= word;
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    seen = head | tail;
  } else {
    for (size_t i = 0; i < n; ++i) seen |= static_cast<unsigned char>(p[i]);
  }
  return (seen & 0x8080808080808080ULL) == 0;
}

// The message for a text that failed validation at `offset`.
[[nodiscard]] std::string invalid_utf8_message(std::string_view text, size_t offset);

// Number of Unicode scalar values in a valid UTF-8 text.
[[nodiscard]] size_t count_code_points(std::string_view text);

// XML whitespace: space, tab, line feed, carriage return. ASCII whitespace adds form feed.
[[nodiscard]] constexpr bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
[[nodiscard]] constexpr bool is_ascii_space(char c) { return is_xml_space(c) || c == '\f'; }

[[nodiscard]] std::string_view trim_ascii_space(std::string_view text);
[[nodiscard]] std::string_view trim_xml_space(std::string_view text);

}  // namespace quorbin::core
