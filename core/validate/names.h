#pragma once

// Comparing names met in a document with the model's, on every element and attribute: inline,
// since names are short and most comparisons fail on the length or the first bytes.

#include <optional>
#include <string_view>

#include "core/base/qname.h"

namespace quorbin::core::validate {

[[nodiscard]] inline bool same_short_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

[[nodiscard]] inline bool same_name(const QName& name, std::optional<std::string_view> ns,
                                    std::string_view local) {
  if (!same_short_text(name.local, local) || name.namespace_uri.has_value() != ns.has_value())
    return false;
  return !ns || *name.namespace_uri == *ns;
}

}  // namespace quorbin::core::validate
