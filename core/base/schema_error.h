#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quorbin::core {

enum class SchemaErrorKind : uint8_t { XmlParse, Io, Malformed, Resolution };

// The error of every XSD loading step. Created once where loading fails, owns its text, and is
// handed up unchanged through every including document, except that the innermost document
// that is not the top-level one names itself in it.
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
  // The message, followed by " (in {document})" when the failure lies in a referenced document.
  [[nodiscard]] std::string message() const;

  // Names the document the failure lies in, unless a document further in already did.
  SchemaError&& in_document(std::string path) && {
    if (!document_) document_ = std::move(path);
    return std::move(*this);
  }
  [[nodiscard]] const std::optional<std::string>& document() const { return document_; }

 private:
  [[nodiscard]] std::string bare_message() const;

  SchemaErrorKind kind_;
  std::string detail_;
  std::optional<std::string> document_;
};

template <class T>
using SchemaResult = std::expected<T, SchemaError>;

}  // namespace quorbin::core
