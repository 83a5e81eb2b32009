// The attributes of an element: uses, wildcards, the xsi attributes, required ones missing.

#include <string>

#include "core/base/qname.h"
#include "core/schema/utf8.h"
#include "core/validate/engine.h"
#include "core/validate/names.h"
#include "core/validate/wildcard.h"
#include "core/xml/unescape.h"

namespace quorbin::core::validate {
namespace {

// Whether a value as written differs from its normalized value: references, tabs, line ends.
bool needs_normalizing(std::string_view raw) {
  // True for an entity or character reference, a tab or a line end, the only characters that make
  // the normalized value differ; plain values skip the unescaping copy.
  for (char c : raw)
    if (c == '&' || c == '\t' || c == '\n' || c == '\r') return true;
  return false;
}

}  // namespace

// Checks each attribute that is not a namespace declaration against the element's attribute uses,
// then reports required uses that never appeared. Only a complex type has uses. Under a simple
// type, every attribute outside the xsi namespace is reported as not allowed. With no type, only
// globally declared attributes are checked.
void Engine::check_attributes(OpenElement& child, const XmlEvent& event) {
  const Type* type = child.type;
  const bool complex = type && !type->simple;
  const std::vector<AttributeUse> no_uses;
  const std::vector<AttributeUse>& uses = complex ? type->attributes : no_uses;
  // Records which uses were matched: a bitmask covers the first 64, and a vector over all of them
  // exists only when there are more. With 70 uses, index 65 is read from seen_large.
  uint64_t seen_small = 0;
  std::vector<bool> seen_large;
  if (uses.size() > 64) seen_large.assign(uses.size(), false);
  Prefixes prefixes{child.scope, nullptr};
  for (XmlAttribute a : XmlAttributes(event.attributes)) {
    if (is_namespace_declaration(a.name)) continue;
    const uint64_t at = static_cast<uint64_t>(a.name.data() - document_.data());
    const SplitName name = split_qualified_name(a.name);
    std::optional<std::string_view> ns;
    if (!name.prefix.empty()) {
      // The xml prefix is bound without a declaration; any other prefix must be in the element's
      // scope.
      ns = name.prefix == "xml" ? std::optional<std::string_view>(kXmlNamespace)
                                : child.scope->lookup(name.prefix);
      if (!ns) {
        report(at, "not-well-formed",
               "the prefix " + std::string(name.prefix) + " of attribute " + std::string(a.name) +
                   " is not declared", a.name);
        continue;
      }
    }
    std::string_view value = a.value;
    // value then views scratch_, which the next attribute overwrites, so it is used only within
    // this iteration; a value that fails to unescape is checked as written.
    if (needs_normalizing(a.value)) {
      scratch_.clear();
      if (!unescape_attribute_append(a.value, scratch_)) scratch_.assign(a.value);
      value = scratch_;
    }
    if (ns && *ns == kXsiNamespace) {
      if (name.local == "type" || name.local == "nil" || name.local == "schemaLocation" ||
          name.local == "noNamespaceSchemaLocation")
        continue;  // read where they count; locations are never followed
      report(at, "unexpected-attribute",
             "attribute " + std::string(a.name) + " is not an XML Schema instance attribute", a.name);
      continue;
    }
    const AttributeUse* use = nullptr;
    for (size_t i = 0; i < uses.size(); ++i) {
      if (!same_name(uses[i].attribute->name, ns, name.local)) continue;
      use = &uses[i];
      if (i < 64) seen_small |= uint64_t{1} << i;
      if (!seen_large.empty()) seen_large[i] = true;
      break;
    }
    const Attribute* declaration = use ? use->attribute : nullptr;
    if (!use) {
      // With no type, an attribute without a global declaration passes unchecked.
      if (!type) {  // laxly assessed element: global declarations where they exist
        declaration = model_.attribute(
            QName{ns ? std::optional<std::string>(std::string(*ns)) : std::nullopt, std::string(name.local)});
        if (!declaration) continue;
      } else if (complex && type->attribute_wildcard &&
                 admits(type->attribute_wildcard->namespaces, ns)) {
        const Wildcard& wildcard = *type->attribute_wildcard;
        // A skip wildcard admits anything unchecked; strict requires a global declaration, while
        // lax lets an undeclared attribute pass.
        if (wildcard.process == Process::Skip) continue;
        declaration = model_.attribute(
            QName{ns ? std::optional<std::string>(std::string(*ns)) : std::nullopt, std::string(name.local)});
        if (!declaration) {
          if (wildcard.process == Process::Strict)
            report(at, "unexpected-attribute",
                   "attribute " + std::string(a.name) +
                       " has no global declaration, which a strict wildcard requires", a.name);
          continue;
        }
      } else {
        report(at, "unexpected-attribute",
               "attribute " + std::string(a.name) + " is not allowed here", a.name);
        continue;
      }
    }
    // A use's fixed value overrides the declaration's, and `written` is the namespace context the
    // fixed value came with, so prefixes in it resolve where it was written.
    const std::optional<std::string>& fixed = use ? use->fixed_value : declaration->fixed_value;
    const Namespaces* written = use ? use->namespaces : declaration->namespaces;
    // Cleared per attribute so only this value's ID and IDREF tokens are recorded, and only after
    // it passes its type and fixed checks.
    tokens_.clear();
    if (auto problem = check_simple(*declaration->type, value, prefixes, &tokens_)) {
      report(at, problem->reason,
             "attribute " + std::string(a.name) + ": " + problem->message, a.name);
      continue;
    }
    if (fixed && !same_value(*declaration->type, value, prefixes, *fixed, Prefixes{nullptr, written})) {
      report(at, "fixed",
             "attribute " + std::string(a.name) + " must have the fixed value '" + *fixed + "'",
             a.name);
      continue;
    }
    if (!tokens_.ids.empty() || !tokens_.idrefs.empty()) record_ids(tokens_, at, a.name);
  }
  for (size_t i = 0; i < uses.size(); ++i) {
    bool seen = i < 64 ? (seen_small >> i & 1) : seen_large[i];
    // Missing attributes are reported at the start tag's position, once all attributes have been
    // seen.
    if (!seen && uses[i].required)
      report(event.position, "missing-attribute",
             "the required attribute " + uses[i].attribute->name.display() + " is missing");
  }
}

}  // namespace quorbin::core::validate
