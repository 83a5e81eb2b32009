#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "core/schema/schema.h"

namespace quorbin::core {

// Reads the XML document against `schema` and returns it in the schema-typed JSON form: the
// same text, and the same failure, as read_document followed by write_json with the input's
// size as the expected size. Records are written as their elements end and freed, so the whole
// tree is never held. `xml` is borrowed for the call only; thread-safe.
[[nodiscard]] Result<std::string> xml_to_json_typed(std::string_view xml, const SchemaRef& schema,
                                                    std::optional<uint64_t> indent,
                                                    bool by_alias);

}  // namespace quorbin::core
