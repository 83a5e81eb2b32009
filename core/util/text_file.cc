#include "core/util/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/schema/utf8.h"

namespace quorbin::core {

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::unexpected("Is a directory");
  errno = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::unexpected(std::string(std::strerror(errno)));
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return std::unexpected(std::string(std::strerror(errno)));
  if (auto bad = find_invalid_utf8(text))
    return std::unexpected("stream did not contain valid UTF-8 (byte offset " +
                           std::to_string(*bad) + ")");
  return text;
}

}  // namespace quorbin::core
