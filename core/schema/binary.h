#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorbin::core {

// The number of octets a hexBinary text stands for: an even number of hex digits, surrounding
// XML whitespace ignored. None when the text is not of that form.
[[nodiscard]] std::optional<uint64_t> hex_binary_octets(std::string_view text);

// The number of octets a base64Binary text stands for: groups of four base64 characters, the
// last possibly padded with one or two '=' (whose preceding character then has its unused bits
// zero), XML whitespace allowed anywhere (it collapses to the single spaces the grammar allows
// between characters). None when the text is not of that form.
[[nodiscard]] std::optional<uint64_t> base64_binary_octets(std::string_view text);

}  // namespace quorbin::core
