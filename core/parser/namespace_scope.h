#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/core_error.h"

namespace quorbin::core {

class NamespaceScope;
using ScopeRef = std::shared_ptr<const NamespaceScope>;

// The prefix-to-namespace map in scope at an element; the default namespace sits under the
// empty prefix. Immutable and shared: an element without declarations shares its parent's map.
class NamespaceScope {
 public:
  // The shared empty scope that stands above a document's root.
  [[nodiscard]] static const ScopeRef& empty();

  // The scope of an element: `parent` itself when the raw attribute region declares nothing,
  // else a copy with the declarations added (a later one replaces an earlier one). Declaration
  // values are unescaped; failure is an XmlUnescape error.
  [[nodiscard]] static Result<ScopeRef> for_element(const ScopeRef& parent,
                                                    std::string_view attributes);

  // False when the raw attribute region surely declares nothing, so that the caller may keep
  // the parent scope without touching its reference count.
  [[nodiscard]] static bool may_declare(std::string_view attributes);

  // The namespace bound to `prefix`, or none.
  [[nodiscard]] std::optional<std::string_view> lookup(std::string_view prefix) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
      if (it->first == prefix) return std::string_view(it->second);
    return std::nullopt;
  }

 private:
  // Few bindings are in scope in practice, so a flat list searched from the back is fastest.
  std::vector<std::pair<std::string, std::string>> bindings_;
};

// A raw qualified name split at its first ':'; without one the prefix is empty.
struct SplitName {
  std::string_view prefix;
  std::string_view local;
};
// Names are short: an inlined byte loop beats a call to find(). Most have no prefix, which a
// name of 4 to 8 bytes settles with one word test (two overlapping 4-byte loads).
[[nodiscard]] inline SplitName split_qualified_name(std::string_view raw) {
  if (raw.size() >= 4 && raw.size() <= 8) {
    uint32_t head = 0;
    uint32_t tail = 0;
    std::memcpy(&head, raw.data(), 4);
    std::memcpy(&tail, raw.data() + raw.size() - 4, 4);
    // Some byte is ':' exactly when some byte of `x` is zero.
    const uint64_t x = (head | uint64_t{tail} << 32) ^ 0x3A3A3A3A3A3A3A3AULL;
    if (((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) == 0)
      return {std::string_view(), raw};
  }
  for (size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == ':') return {raw.substr(0, i), raw.substr(i + 1)};
  return {std::string_view(), raw};
}

// The part after the first ':' (the whole name without one).
[[nodiscard]] inline std::string_view local_part(std::string_view raw) {
  return split_qualified_name(raw).local;
}

// Whether a raw attribute name declares a namespace: "xmlns" or "xmlns:*".
[[nodiscard]] inline bool is_namespace_declaration(std::string_view raw) {
  return raw.starts_with("xmlns") && (raw.size() == 5 || raw[5] == ':');
}

}  // namespace quorbin::core
