#pragma once

// Where an xs:include, xs:redefine or xs:import leads: a local file, the built-in document of
// the XML namespace, or nowhere. Nothing is ever fetched from the network.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/schema_error.h"
#include "core/ir/schema_ir.h"
#include "core/schema_parser/mod/xsd_cursor.h"

namespace quorbin::core {

struct ReferencedDocument {
  enum class Kind : uint8_t { None, File, XmlNamespace };
  Kind kind = Kind::None;
  std::filesystem::path path;  // for File
};

// The text of the built-in document of the XML namespace (xml:lang, xml:space, xml:base,
// xml:id), which real schemas import by a URL that is never fetched.
[[nodiscard]] std::string_view xml_namespace_schema();

// A schemaLocation as a local path: a path as written, or the path of a file: URL (percent
// escapes decoded). Empty for a URL of any other scheme and for a file: URL naming a host.
[[nodiscard]] std::optional<std::filesystem::path> local_location(std::string_view location);

// Decides for `tag` (include, redefine or import), in this order: the context's locations by
// the schemaLocation as written; a local location joined to `base_directory` (without one, local
// locations are not followed); for an import whose location is remote, absent or missing, the
// locations by namespace, then the built-in XML namespace document. Anything else is not
// followed, except a local include or redefine that does not exist: Resolution, "included
// schema not found: {}".
[[nodiscard]] SchemaResult<ReferencedDocument> locate_referenced_document(
    const LoadContext& context, const XsdTag& tag,
    const std::optional<std::filesystem::path>& base_directory);

}  // namespace quorbin::core
