#pragma once

// The last input byte of the schema-less targets picks the layout, so that one document is
// tried compact and indented.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorbin::fuzz {

[[nodiscard]] inline uint8_t options_byte(const uint8_t* data, size_t size) {
  return size ? data[size - 1] : 0;
}

// Bit 0 asks for an indentation, of the top three bits' width.
[[nodiscard]] inline std::optional<uint64_t> indent_option(uint8_t options) {
  return (options & 1) ? std::optional<uint64_t>(options >> 5) : std::nullopt;
}

}  // namespace quorbin::fuzz
