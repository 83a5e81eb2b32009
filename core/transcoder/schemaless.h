#pragma once

// XML <-> JSON by fixed rules, without a schema. Both directions borrow their input for the call
// only, never change it, and keep no state between calls (thread-safe). Neither recurses on the
// call stack, so nesting depth is bounded by memory alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/core_error.h"

namespace quorbin::core {

// Reads the whole XML document and returns JSON text: {"<root local name>": <root value>}, where
// an element is null (empty-element tag without attributes), an inferred scalar (no attributes,
// no children), or an object of "@attribute" members, children grouped by local name (arrays
// for repeated names) and a "value" member for its trimmed character data. Several top-level
// elements: the last one is the root. Without `indent` the JSON is compact; with it, one member
// per line indented by that many spaces per level (0: line breaks only).
// Fails with SchemaViolation "Empty XML input" when there is no root element (and "Unexpected
// end of XML stream" when the input ends inside one), Reader for malformed XML or an attribute
// value that cannot be unescaped, XmlParse for a character reference to a non-character,
// InvalidUtf8 for text that is not UTF-8.
[[nodiscard]] Result<std::string> xml_to_json_schemaless(std::string_view xml,
                                                         std::optional<uint64_t> indent);

// Parses one JSON value and writes it as XML: objects become elements ("@key" members are
// attributes, "$"/"value"/"#text" the text, other members children in key order), arrays repeat
// their element, scalars are text. The root element is the single member of a one-member object
// when no `root_name` is given, else `root_name` or "root". With `indent`, every element starts
// on a new line indented by `indent` spaces per level and the output ends with a line feed.
// Fails only with Serialization "Invalid JSON: ..." (the reader's message, line and column).
[[nodiscard]] Result<std::string> json_to_xml_schemaless(std::string_view json,
                                                         std::optional<std::string_view> root_name,
                                                         std::optional<uint64_t> indent);

}  // namespace quorbin::core
