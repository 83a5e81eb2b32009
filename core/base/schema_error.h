#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace quorbin::core {

enum class SchemaErrorKind : uint8_t { XmlParse, Io, Malformed, Resolution };

// The error of every XSD loading step. Created once where loading fails, owns its text, and is
// handed up unchanged through every including document.
class SchemaError {
 public:
  SchemaError(SchemaErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  static SchemaError xml_parse(std::string d) { return {SchemaErrorKind::XmlParse, std::move(d)}; }
  static SchemaError io(std::string d) { return {SchemaErrorKind::Io, std::move(d)}; }
  static SchemaError malformed(std::string d) { return {SchemaErrorKind::Malformed, std::move(d)}; }
  static SchemaError resolution(std::string d) {
    return {SchemaErrorKind::Resolution, std::move(d)};
  }

  [[nodiscard]] SchemaErrorKind kind() const { return kind_; }
  [[nodiscard]] const std::string& detail() const { return detail_; }
  [[nodiscard]] std::string message() const;

 private:
  SchemaErrorKind kind_;
  std::string detail_;
};

template <class T>
using SchemaResult = std::expected<T, SchemaError>;

}  // namespace quorbin::core
