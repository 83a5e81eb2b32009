#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/core_error.h"
#include "core/parser/namespace_scope.h"
#include "core/parser/record_listener.h"
#include "core/parser/record_sink.h"
#include "core/base/value.h"
#include "core/schema/schema.h"
#include "core/xml/tokenizer.h"

namespace quorbin::core {

// The nesting limit every entry point passes: open complex elements, the root counting as one.
inline constexpr uint32_t kDefaultDepthLimit = 256;

// Reads a whole document against the root type and returns the root element's Record. Stops at
// the root's end tag: nothing after it is read. `input` is borrowed for the call only. With a
// `sink` (and no listener), the records of complex fields go to the sink instead of the tree.
[[nodiscard]] Result<Value> read_document(std::string_view input, const SchemaRef& root,
                                          uint32_t depth_limit = kDefaultDepthLimit,
                                          RecordListener* listener = nullptr,
                                          RecordSink* sink = nullptr);

// Reads one element whose start tag `start` the tokenizer has just returned, up to and including
// its end tag, with `schema` as its declared type and `parent_scope` as the scope around it. No
// root check is made. Used by streaming iteration, which keeps its own scope stack.
[[nodiscard]] Result<Value> read_subtree(XmlTokenizer& tokenizer, const XmlEvent& start,
                                         const SchemaRef& schema, uint32_t depth_limit,
                                         const ScopeRef& parent_scope);

// Reads one empty-element tag as a whole element of type `schema`.
[[nodiscard]] Result<Value> read_empty_element(const XmlEvent& tag, const SchemaRef& schema,
                                               const ScopeRef& parent_scope);

// The error for a tokenizer failure: a Reader error with the byte position, or the premature
// end of the document.
[[nodiscard]] CoreError reader_error(const XmlError& error);

}  // namespace quorbin::core
