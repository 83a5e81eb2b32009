#pragma once

// Replacement of the predefined entities and character references in raw XML text. Nothing a
// doctype declares is known here: any other entity name is an error for the caller to report.
// Thread-safe: no shared state.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorbin::core {

enum class UnescapeErrorKind : uint8_t {
  Malformed,      // not of the form &Name; / &#digits; / &#xhexdigits;
  UnknownEntity,  // a well-formed &Name; other than lt, gt, amp, apos, quot
  NotACharacter,  // a character reference to a code point that is not an XML Char
};

// Why unescaping failed: `offset` is the byte offset of the offending '&' (0 for a lone entity
// name), `message` a sentence without position.
struct UnescapeError {
  UnescapeErrorKind kind = UnescapeErrorKind::Malformed;
  std::string message;
  size_t offset = 0;
};

// Appends `raw` to `out` with every reference replaced by its UTF-8 text. On failure `out` is
// left exactly as it was.
[[nodiscard]] std::expected<void, UnescapeError> unescape_append(std::string_view raw,
                                                                 std::string& out);

// `raw` itself when it holds no '&' (no copy); otherwise the unescaped text, written over
// `scratch`, which the returned view then borrows.
[[nodiscard]] std::expected<std::string_view, UnescapeError> unescape(std::string_view raw,
                                                                      std::string& scratch);

// As unescape_append, for an attribute value as written: first each line end (CR LF, or a lone
// CR or LF) and each tab becomes one space, as XML normalizes attribute values; characters
// written as references are kept as they are.
[[nodiscard]] std::expected<void, UnescapeError> unescape_attribute_append(std::string_view raw,
                                                                           std::string& out);

// Appends the UTF-8 text of an EntityRef event's name ("lt", "#38", "#x26") to `out`. On failure
// `out` is left exactly as it was.
[[nodiscard]] std::expected<void, UnescapeError> append_entity_text(std::string_view name,
                                                                    std::string& out);

}  // namespace quorbin::core
