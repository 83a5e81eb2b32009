#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "core/parser/record_listener.h"
#include "core/base/value.h"
#include "core/schema/schema.h"

namespace quorbin::core {

// Containers (arrays and objects) nested deeper than this are refused by both directions, so
// that neither the conversions nor the destruction of the resulting values can run out of C stack.
inline constexpr size_t kJsonMaxDepth = 4096;

// Writes `value` in the schema-typed JSON form under `schema` (a null schema gives the generic
// form). Members of every object come out in ascending byte order of their keys; keys are the
// fields' xml_names when `by_alias`, else their names. `indent` > 0 writes one member or element
// per line, indented by that many spaces per level; none or 0 writes with no whitespace at all.
// Invalid UTF-8 in strings is written as U+FFFD, so the text is always valid JSON. Fails with a
// Json error only for nesting beyond kJsonMaxDepth or an output that memory cannot hold; nothing
// partial is returned. Reads only its arguments; safe to call from several threads at once.
[[nodiscard]] Result<std::string> write_json(const Value& value, const SchemaRef& schema,
                                             std::optional<uint64_t> indent, bool by_alias);
// As above, with room for `expected_size` bytes of text made at once rather than grown into
// (a hint: the text may come out shorter or longer).
[[nodiscard]] Result<std::string> write_json(const Value& value, const SchemaRef& schema,
                                             std::optional<uint64_t> indent, bool by_alias,
                                             size_t expected_size);

// Reads exactly one JSON value (only whitespace may follow it) from `json`, which is borrowed and
// never changed, and returns it in the schema-typed form under `schema`: an object becomes an
// Object keyed by field names, members found under a field's xml_name or else its name, the
// later of two members with the same key winning. Malformed JSON, invalid UTF-8 and nesting
// beyond kJsonMaxDepth fail with a Json error whose text ends with " at line L column C". Safe to
// call from several threads at once. A `listener` is told of objects as they are finished and
// always of the end of the read.
[[nodiscard]] Result<Value> read_json(std::string_view json, const SchemaRef& schema,
                                      RecordListener* listener = nullptr);

}  // namespace quorbin::core
