#pragma once

// Reads a whole file as UTF-8 text.

#include <expected>
#include <filesystem>
#include <string>

namespace quorbin::core {

// The bytes of a regular file, checked as UTF-8. On failure, the operating system's message, a
// refusal of anything that is not a regular file (a directory, a FIFO, a device), or a message
// naming the first byte that is not UTF-8.
[[nodiscard]] std::expected<std::string, std::string> read_utf8_file(
    const std::filesystem::path& path);

}  // namespace quorbin::core
