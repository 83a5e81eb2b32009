#pragma once

#include <cstddef>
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
