#include "core/parser/namespace_scope.h"

#include <cstring>

#include "core/xml/tokenizer.h"
#include "core/xml/unescape.h"

namespace quorbin::core {

const ScopeRef& NamespaceScope::empty() {
  static const ScopeRef* scope = new ScopeRef(std::make_shared<const NamespaceScope>());
  return *scope;
}

bool NamespaceScope::may_declare(std::string_view attributes) {
  // Most elements declare nothing: one bulk search decides that without reading attributes.
  return attributes.size() >= 5 && memmem(attributes.data(), attributes.size(), "xmlns", 5);
}

Result<ScopeRef> NamespaceScope::for_element(const ScopeRef& parent, std::string_view attributes) {
  if (!may_declare(attributes)) return parent;
  std::shared_ptr<NamespaceScope> scope;
  for (const XmlAttribute& attribute : XmlAttributes(attributes)) {
    if (!is_namespace_declaration(attribute.name)) continue;
    if (!scope) scope = std::make_shared<NamespaceScope>(*parent);
    std::string uri;
    if (auto done = unescape_append(attribute.value, uri); !done)
      return fail(CoreError::xml_unescape(done.error().message));
    std::string_view prefix =
        attribute.name.size() > 5 ? attribute.name.substr(6) : std::string_view();
    auto& bindings = scope->bindings_;
    bool replaced = false;
    for (auto& [p, u] : bindings) {
      if (p == prefix) {
        u = std::move(uri);
        replaced = true;
        break;
      }
    }
    if (!replaced) bindings.emplace_back(std::string(prefix), std::move(uri));
  }
  if (!scope) return parent;
  return ScopeRef(std::move(scope));
}

std::optional<std::string_view> NamespaceScope::lookup(std::string_view prefix) const {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
    if (it->first == prefix) return std::string_view(it->second);
  return std::nullopt;
}

SplitName split_qualified_name(std::string_view raw) {
  size_t colon = raw.find(':');
  if (colon == std::string_view::npos) return {std::string_view(), raw};
  return {raw.substr(0, colon), raw.substr(colon + 1)};
}

}  // namespace quorbin::core
