#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "core/base/value.h"
#include "core/schema/schema.h"
#include "core/serializer/prefix_table.h"

namespace quorbin::core {

// Writes `root` (a Record or an Object) as an XML document whose root element is `root_name`,
// under the complex type `schema`. Returns the document's bytes (UTF-8, no declaration, nothing
// before the root's start tag or after its end tag) or the first failure; nothing partial.
//
// - indent: spaces per nesting level (0 allowed); none writes everything on one line.
// - namespaces: when on, the namespaces of the schema (and of ns_map) get prefixes, which are
//   declared on the root; when off, names are written as stored and xsi:type cannot be written.
// - ns_map: the caller's (prefix, namespace) pairs in either orientation, taken in this order;
//   an empty prefix is the default namespace (the binding passes Python's None as ""). An empty
//   vector means "no map given".
//
// Checks fixed values, typed lists, content models and the lexical form of constrained scalars
// before writing them. Nesting is walked with an explicit stack, so deeply nested values need no
// C stack. Reads only its arguments (DerivationSets under their read locks); safe to call from
// several threads at once.
[[nodiscard]] Result<std::string> serialize_value(std::string_view root_name, const Value& root,
                                                  const SchemaRef& schema,
                                                  std::optional<uint64_t> indent, bool namespaces,
                                                  const NamespaceMap& ns_map);

}  // namespace quorbin::core
