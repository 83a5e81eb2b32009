#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace quorbin::core {

// The namespace bound to the prefix "xml" in every document.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// An optional namespace and a local name. Ordered with the absent namespace first, then
// namespaces bytewise, then local names bytewise.
struct QName {
  std::optional<std::string> namespace_uri;
  std::string local;

  // "{namespace}local", or the local name alone.
  [[nodiscard]] std::string display() const {
    return namespace_uri ? "{" + *namespace_uri + "}" + local : local;
  }

  friend bool operator==(const QName&, const QName&) = default;
  friend std::strong_ordering operator<=>(const QName& a, const QName& b) {
    // std::optional orders an absent value first, then compares std::string bytewise.
    if (auto c = a.namespace_uri <=> b.namespace_uri; c != 0) return c;
    return a.local <=> b.local;
  }
};

}  // namespace quorbin::core
