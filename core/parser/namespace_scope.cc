/*
 * Builds each element's namespace scope from its raw attribute region. A cheap scan first rules
 * out declarations; only when one may be present are the attributes parsed, and a copy of the
 * parent's bindings is extended or overwritten.
 */
#include "core/parser/namespace_scope.h"

#include "core/xml/tokenizer.h"
#include "core/xml/unescape.h"

namespace quorbin::core {

const ScopeRef& NamespaceScope::empty() {
  // Allocated once and never freed, so the returned reference stays valid even during static
  // destruction.
  static const ScopeRef* scope = new ScopeRef(std::make_shared<const NamespaceScope>());
  return *scope;
}

bool NamespaceScope::may_declare(std::string_view attributes) {
  // Most elements declare nothing: a search for the rare 'x' decides that without reading the
  // attributes.
  for (size_t at = attributes.find('x'); at != std::string_view::npos;
       at = attributes.find('x', at + 1))
    if (attributes.substr(at).starts_with("xmlns")) return true;
  return false;
}

Result<ScopeRef> NamespaceScope::for_element(const ScopeRef& parent, std::string_view attributes) {
  if (!may_declare(attributes)) return parent;
  std::shared_ptr<NamespaceScope> scope;
  for (const XmlAttribute& attribute : XmlAttributes(attributes)) {
    if (!is_namespace_declaration(attribute.name)) continue;
    // Copied only on the first real declaration, so "xmlns" appearing inside an ordinary attribute
    // value still ends with the parent returned.
    if (!scope) scope = std::make_shared<NamespaceScope>(*parent);
    std::string uri;
    if (auto done = unescape_append(attribute.value, uri); !done)
      return fail(CoreError::xml_unescape(done.error().message));
    // "xmlns" alone yields the empty prefix, which is the default namespace; "xmlns:a" yields "a".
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

}  // namespace quorbin::core
