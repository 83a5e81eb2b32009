#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace quorbin::core {

// The error kinds of parsing, serializing and transcoding. The enumerator value is the kind's
// code.
enum class CoreErrorKind : uint8_t {
  Reader, InvalidUtf8, ScalarParse, SchemaViolation, UnexpectedRoot, FacetViolation,
  Serialization, MaxDepthExceeded, XmlParse, XmlAttribute, XmlUnescape, Io, Json,
};

// One failure of a core operation. Created once where the failure happens, owns its texts, and
// is handed up unchanged. message() gives the exact text the user sees.
class CoreError {
 public:
  static CoreError reader(std::string error, uint64_t position);
  static CoreError invalid_utf8(std::string error);
  static CoreError scalar_parse(std::string field, std::string got, const char* expected);
  static CoreError schema_violation(std::string message);
  static CoreError unexpected_root(std::string expected, std::string found);
  static CoreError facet_violation(std::string field, std::string expected, std::string got);
  static CoreError serialization(std::string message);
  static CoreError max_depth_exceeded(uint64_t limit, uint64_t current);
  static CoreError xml_parse(std::string error);
  static CoreError xml_attribute(std::string error);
  static CoreError xml_unescape(std::string error);
  static CoreError io(std::string error);
  static CoreError json(std::string error);

  [[nodiscard]] CoreErrorKind kind() const { return kind_; }
  [[nodiscard]] std::string message() const;

  // Raw parts, for callers that inspect rather than display. Which are set depends on the kind:
  // field/got/expected for ScalarParse and FacetViolation, detail for the single-text kinds.
  const std::string& field() const { return field_; }
  const std::string& got() const { return got_; }
  const std::string& expected() const { return expected_; }
  const std::string& detail() const { return detail_; }
  uint64_t position() const { return first_number_; }  // Reader
  uint64_t limit() const { return first_number_; }     // MaxDepthExceeded
  uint64_t current() const { return second_number_; }  // MaxDepthExceeded

 private:
  explicit CoreError(CoreErrorKind kind) : kind_(kind) {}

  CoreErrorKind kind_;
  std::string field_;
  std::string got_;
  std::string expected_;
  std::string detail_;
  uint64_t first_number_ = 0;
  uint64_t second_number_ = 0;
};

template <class T>
using Result = std::expected<T, CoreError>;

inline std::unexpected<CoreError> fail(CoreError error) {
  return std::unexpected<CoreError>(std::move(error));
}

}  // namespace quorbin::core
