#pragma once

// The XSD loading driver: one schema document's text to a SchemaIR, following includes,
// redefines and imports when the document's directory is known.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/schema_error.h"
#include "core/ir/schema_ir.h"

namespace quorbin::core {

// Loads a document. With `base_directory`, schemaLocation attributes are resolved against it
// and followed; without it they are not. The top-level call (context depth 0) also runs the
// final passes.
[[nodiscard]] SchemaResult<SchemaIR> load_schema_document(
    LoadContext& context, std::string_view text,
    const std::optional<std::filesystem::path>& base_directory);

// Loads the document at `path` (already joined to the including document's directory), at most
// once per load; an include cycle yields an empty IR.
[[nodiscard]] SchemaResult<SchemaIR> load_referenced_document(LoadContext& context,
                                                              const std::filesystem::path& path);

}  // namespace quorbin::core
