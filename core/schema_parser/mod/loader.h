#pragma once

// The XSD loading driver: one schema document's text to a SchemaIR, following includes,
// redefines and imports to local files (never to the network) when the document's directory is
// known, and to the files the context's locations name.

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
// once per load; an include cycle yields an empty IR. An error from inside it names the path.
[[nodiscard]] SchemaResult<SchemaIR> load_referenced_document(LoadContext& context,
                                                              const std::filesystem::path& path);

// Loads the top-level document `text`, read from `path`: its directory is the base directory,
// and a reference back to it is an include cycle.
[[nodiscard]] SchemaResult<SchemaIR> load_top_level_document(LoadContext& context,
                                                             std::string_view text,
                                                             const std::filesystem::path& path);

}  // namespace quorbin::core
