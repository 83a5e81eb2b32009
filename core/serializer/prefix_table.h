#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/core_error.h"
#include "core/schema/schema.h"

namespace quorbin::core {

// Prefix/namespace pairs given by a caller, each in either orientation (see PrefixTable::build).
using NamespaceMap = std::vector<std::pair<std::string, std::string>>;

// The namespaces a document under `root` may use, each once, in the order of first occurrence
// in a depth-first walk: the type's namespace, then per field its namespace (not for wildcards,
// whose text is a namespace constraint) and the walk into its complex type, then per mixed
// branch likewise, then, when the type has derivations, the instance namespace and the walk
// into each derived type. Each type is walked once; a back
// reference (recursive type) is not followed, only its target's namespace is taken, as that of
// a type with no fields. Reads the DerivationSets under their read locks.
[[nodiscard]] std::vector<std::string> collect_namespaces(const Schema& root);

// Namespace URI -> prefix for one serialization, and the declarations to put on the root in the
// order the pairs were added. An empty prefix stands for the default namespace.
class PrefixTable {
 public:
  // None when the schema uses no namespace and the caller gave no pairs. The caller's pairs come
  // first, in order: the side that looks like a URI ("://" inside, or a "urn:" start; the second
  // side is tried first) is the namespace, else the first side is the prefix; pairs with an
  // empty namespace, or a namespace already held, are skipped, and so is an empty prefix when
  // the schema has an element in the empty namespace, which would fall into the default one.
  // Then each collected namespace not yet held: xs, xml, xsi for the three W3C namespaces, else
  // ns0, ns1, ... skipping prefixes already in use. Last, the same for each namespace of a
  // qualified attribute that only the empty prefix holds. Fails with InvalidUtf8 when a caller's
  // string is not valid UTF-8.
  [[nodiscard]] static Result<std::optional<PrefixTable>> build(const Schema& root,
                                                                const NamespaceMap& ns_map);

  // The namespace bound to the empty prefix (declared as the default on the root), or null.
  [[nodiscard]] const std::string* default_namespace() const;
  // The prefix bound to `namespace_uri`, or null when the table does not hold it.
  [[nodiscard]] const std::string* prefix_of(std::string_view namespace_uri) const;
  // The first non-empty prefix bound to `namespace_uri`, or null. A qualified attribute needs
  // one: the default namespace does not apply to attributes. The table holds one for every
  // attribute namespace of the schema.
  [[nodiscard]] const std::string* attribute_prefix_of(std::string_view namespace_uri) const;
  // (prefix, namespace) in the order added.
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& declarations() const {
    return pairs_;
  }
  [[nodiscard]] bool uses_prefix(std::string_view prefix) const;

 private:
  void add(std::string prefix, std::string namespace_uri);

  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace quorbin::core
