#pragma once

// The loader's view of a schema document: tags with their local names and attributes, nothing
// else. Wraps the XML tokenizer; its errors come back as XmlParse schema errors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/schema_error.h"
#include "core/xml/tokenizer.h"

namespace quorbin::core {

// One tag. Views point into the document text.
struct XsdTag {
  XmlEventKind kind = XmlEventKind::EndOfInput;  // StartTag, EmptyTag, EndTag or EndOfInput
  std::string_view prefix;           // before the first ':' of the name; empty without one
  std::string_view local;            // after it
  std::string_view raw_attributes;
  uint64_t start = 0;                // offset of the '<'
  uint64_t end = 0;                  // offset just after the tag

  [[nodiscard]] bool is_open() const { return kind == XmlEventKind::StartTag; }
  [[nodiscard]] bool is_element() const {
    return kind == XmlEventKind::StartTag || kind == XmlEventKind::EmptyTag;
  }
  // The attribute whose raw name is exactly `name`, with references replaced (a reference the
  // tokenizer let through but that cannot be replaced stays as written).
  [[nodiscard]] std::optional<std::string> attribute(std::string_view name) const;
  [[nodiscard]] bool has_attribute(std::string_view name) const;
  // "true" or "1".
  [[nodiscard]] bool flag(std::string_view name) const;
};

// Reads tags in document order. Thread-compatible; borrows the text.
class XsdCursor {
 public:
  explicit XsdCursor(std::string_view text) : text_(text), tokenizer_(text) {}

  // A second reader over the one element whose tag begins at `tag_start`: it yields that tag
  // first and reports EndOfInput after the element ends. Offsets stay those of the whole text.
  [[nodiscard]] static XsdCursor at(std::string_view text, uint64_t tag_start);

  // The next start, empty-element or end tag, or EndOfInput; other events are passed over.
  [[nodiscard]] SchemaResult<XsdTag> next();
  // After a StartTag: consumes everything up to and including the matching end tag.
  [[nodiscard]] SchemaResult<void> skip_content();
  // After a StartTag: the character data of the element and its descendants, references
  // replaced, up to and including the matching end tag.
  [[nodiscard]] SchemaResult<std::string> read_text();

  [[nodiscard]] std::string_view text() const { return text_; }
  // 1 plus the newlines before `offset`.
  [[nodiscard]] uint64_t line_at(uint64_t offset) const;

 private:
  XsdCursor(std::string_view text, uint64_t base)
      : text_(text), tokenizer_(text.substr(base)), base_(base), bounded_(true) {}

  std::string_view text_;
  XmlTokenizer tokenizer_;
  uint64_t base_ = 0;     // where the tokenizer's input starts in the text
  bool bounded_ = false;  // a reader over one element
  bool finished_ = false;
};

}  // namespace quorbin::core
