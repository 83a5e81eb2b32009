#pragma once

// Where a JSON reader went wrong, for messages: every JSON reader of the core reports its faults
// with " at line L column C" and finds token starts the same way. Internal to the core.

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quorbin::core {

// " at line L column C" for a byte offset into `input`, both counted from 1, the column in bytes.
[[nodiscard]] inline std::string json_position_suffix(std::string_view input, size_t offset) {
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset && i < input.size(); ++i) {
    if (input[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

// The reader's English text for an error code, without its closing period.
[[nodiscard]] inline std::string json_error_text(rapidjson::ParseErrorCode code) {
  std::string_view text = rapidjson::GetParseError_En(code);
  if (text.ends_with('.')) text.remove_suffix(1);
  return std::string(text);
}

// Follows where tokens start while the iterative SAX reader runs over `input`. The reader
// reports a bracket before consuming it and any other token after, so a bracket event knows
// where its token starts, and a scalar event knows where the previous one ended.
class JsonTokenPositions {
 public:
  JsonTokenPositions(std::string_view input, const rapidjson::MemoryStream& stream)
      : input_(input), stream_(stream) {}

  // At a bracket event: where the bracket stands.
  size_t bracket() {
    const size_t at = stream_.Tell();
    last_end_ = at + 1;
    return at;
  }
  // At any other event: where to start looking for its token (see token_start).
  size_t advance() { return std::exchange(last_end_, stream_.Tell()); }
  // The first byte at or after `from` that is not whitespace, a comma or a colon.
  [[nodiscard]] size_t token_start(size_t from) const {
    size_t i = from;
    while (i < input_.size()) {
      const char c = input_[i];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',' && c != ':') break;
      ++i;
    }
    return i;
  }

 private:
  std::string_view input_;
  const rapidjson::MemoryStream& stream_;
  size_t last_end_ = 0;
};

}  // namespace quorbin::core
