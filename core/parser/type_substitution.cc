/*
 * Picks the type an element is read with and tells whether it is nil, both from the start tag's
 * raw attribute region. resolve_element_type returns the declared type untouched unless that type
 * is abstract or has derivations. Otherwise it finds an xsi:type attribute whose prefix the scope
 * binds to the instance namespace. It then resolves that attribute's qualified-name value through
 * the same scope and searches the derivations for a matching name and namespace.
 */
#include "core/base/qname.h"
#include "core/parser/type_substitution.h"

#include <string>

#include "core/xml/tokenizer.h"
#include "core/xml/unescape.h"

namespace quorbin::core {

namespace {

// The first non-declaration attribute named "<prefix>:type" whose prefix is bound to the
// instance namespace.
const XmlAttribute* find_xsi_type(std::string_view attributes, const NamespaceScope& scope,
                                  XmlAttribute& storage) {
  // Declarations are skipped, and a prefix that is empty or itself contains ':' cannot name this
  // attribute. Matching goes by the bound namespace, so any prefix works, e.g. i:type with i bound
  // to the instance namespace.
  for (const XmlAttribute& attribute : XmlAttributes(attributes)) {
    if (is_namespace_declaration(attribute.name)) continue;
    std::string_view name = attribute.name;
    if (!name.ends_with(":type")) continue;
    std::string_view prefix = name.substr(0, name.size() - 5);
    if (prefix.empty() || prefix.find(':') != std::string_view::npos) continue;
    auto bound = scope.lookup(prefix);
    if (bound && *bound == kXsiNamespace) {
      storage = attribute;
      return &storage;
    }
  }
  return nullptr;
}

bool same_namespace(const std::optional<std::string>& schema_ns,
                    std::optional<std::string_view> resolved) {
  // An absent namespace counts as equal to an empty one.
  std::string_view a = schema_ns ? std::string_view(*schema_ns) : std::string_view();
  std::string_view b = resolved ? *resolved : std::string_view();
  return a == b;
}

}  // namespace

Result<SchemaRef> resolve_element_type(const SchemaRef& declared, std::string_view attributes,
                                       const NamespaceScope& scope) {
  const Schema& d = *declared;
  // A concrete type with no derivations can never be substituted, so the attributes are not
  // scanned at all.
  if (!d.is_abstract() && !d.derivations().has_any()) return declared;

  XmlAttribute storage;
  const XmlAttribute* xsi_type = find_xsi_type(attributes, scope, storage);
  if (!xsi_type) {
    if (d.is_abstract())
      return fail(CoreError::schema_violation(
          "abstract type '" + d.type_name() + "' requires xsi:type naming a concrete derivation"));
    return declared;
  }

  std::string value;
  if (auto done = unescape_append(xsi_type->value, value); !done)
    return fail(CoreError::xml_unescape(done.error().message));
  auto [prefix, local] = split_qualified_name(value);
  std::optional<std::string_view> ns = scope.lookup(prefix);
  // An unprefixed value is searched in the default namespace, or in none when no default is bound.
  // A prefix the scope does not bind lets no derivation match.
  bool prefix_usable = prefix.empty() || ns.has_value();

  if (prefix_usable) {
    SchemaRef found;
    d.derivations().any_of([&](const Schema& candidate) {
      if (candidate.name() != local || !same_namespace(candidate.namespace_uri(), ns))
        return false;
      if (!candidate.is_abstract()) found = candidate.shared_from_this();
      return true;  // the first match decides, abstract or not
    });
    if (found) return found;
  }

  // A concrete declared type falls back to itself when xsi:type names nothing usable; only an
  // abstract one fails.
  if (!d.is_abstract()) return declared;
  if (d.derivations().has_any()) {
    std::string known;
    for (const SchemaRef& s : d.derivations().snapshot()) {
      if (!known.empty()) known += ", ";
      known += s->name();
    }
    return fail(CoreError::schema_violation("xsi:type=\"" + value +
                                            "\" does not match any known derivation of '" +
                                            d.type_name() + "' (known: " + known + ")"));
  }
  return fail(CoreError::schema_violation(
      "xsi:type=\"" + value + "\" targets abstract type '" + d.type_name() +
      "', which has no registered derivations; deserialize the concrete type directly (escape "
      "hatch)"));
}

// The substring test rejects most tags without parsing them. The value is compared raw, so "true"
// with surrounding spaces does not count.
bool is_nil(std::string_view attributes) {
  if (attributes.find("nil") == std::string_view::npos) return false;
  for (const XmlAttribute& attribute : XmlAttributes(attributes)) {
    if (is_namespace_declaration(attribute.name)) continue;
    if (local_part(attribute.name) == "nil" &&
        (attribute.value == "true" || attribute.value == "1"))
      return true;
  }
  return false;
}

}  // namespace quorbin::core
