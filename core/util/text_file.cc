#include "core/util/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/schema/utf8.h"

namespace quorbin::core {
namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Far beyond any schema or document this reads; keeps a stray path to a huge file from
// exhausting memory.
constexpr off_t kMaxFileSize = off_t{1} << 30;

std::unexpected<std::string> os_error() { return std::unexpected(std::string(std::strerror(errno))); }

}  // namespace

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
  // Opened without blocking and checked to be a regular file before anything is read: a FIFO
  // would wait for a writer, and a device such as /dev/zero never ends.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return os_error();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return os_error();
  if (S_ISDIR(status.st_mode)) return std::unexpected("Is a directory");
  if (!S_ISREG(status.st_mode)) return std::unexpected("Not a regular file");
  if (status.st_size > kMaxFileSize) return std::unexpected("File too large (over 1 GiB)");
  std::string text;
  text.reserve(static_cast<size_t>(status.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxFileSize))
      return std::unexpected("File too large (over 1 GiB)");
    text.append(buffer, static_cast<size_t>(n));
  }
  if (auto bad = find_invalid_utf8(text))
    return std::unexpected("stream did not contain valid UTF-8 (byte offset " +
                           std::to_string(*bad) + ")");
  return text;
}

}  // namespace quorbin::core
