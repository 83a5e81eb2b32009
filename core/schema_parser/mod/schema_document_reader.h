#pragma once

// Reads one schema document's text into the element tree the validator compiles from.

#include <string_view>

#include "core/base/schema_error.h"
#include "core/ir/schema_document.h"

namespace quorbin::core {

// The tree of the document's first element, annotations left out. Fails with the tokenizer's
// error, or "Missing schema" when the text holds no element.
[[nodiscard]] SchemaResult<SchemaDocument> read_schema_document(std::string_view text);

}  // namespace quorbin::core
