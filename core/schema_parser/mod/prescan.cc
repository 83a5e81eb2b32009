/*
 * Runs one pass over a schema document's tags before any reader sees it, keeping a stack of open
 * elements and the prefix bindings each one inherits and extends. Each tag outside an annotation
 * is checked: an XSD-namespace alternative, a simpleType child other than list, union, restriction
 * or annotation, a QName attribute with an unbound prefix, or an XSD-namespace type name that is
 * no built-in each stops the pass with an error. Tags below a namespace-declaring element under
 * the root are recorded with their bindings by start offset, and that map is returned at the end
 * of the input.
 */
#include "core/base/qname.h"
#include "core/schema_parser/mod/prescan.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/schema/builtin_type.h"
#include "core/schema/utf8.h"
#include "core/schema_parser/mod/xsd_cursor.h"

namespace quorbin::core {
namespace {

constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";
// Attributes whose values are QNames; memberTypes holds a whitespace-separated list of them.
constexpr std::string_view kQNameAttributes[] = {"ref", "type", "base", "itemType", "memberTypes"};

using Bindings = PrefixBindings;

struct OpenElement {
  std::string_view local;
  Bindings bindings;
  bool annotation = false;  // this element or an ancestor is annotation, documentation or appinfo
  bool nested = false;      // this element or an ancestor below the root declares namespaces
};

// Whether the tag declares namespaces; adds them to `bindings`.
bool add_declarations(const XsdTag& tag, Bindings& bindings) {
  bool declares = false;
  for (XmlAttribute a : XmlAttributes(tag.raw_attributes)) {
    // A plain xmlns binds the default prefix "". A declaration on a deeper element overwrites the
    // binding copied from its parent.
    if (a.name == "xmlns") bindings[""] = tag.attribute("xmlns").value_or("");
    else if (a.name.starts_with("xmlns:"))
      bindings[std::string(a.name.substr(6))] = tag.attribute(a.name).value_or("");
    else continue;
    // Reached only for namespace declarations, because every other attribute hits the continue.
    declares = true;
  }
  return declares;
}

// Exactly an XSD built-in name (builtin_from_name would also accept a further "xs:").
bool is_builtin_name(std::string_view local) {
  auto type = builtin_from_name(local);
  return type && builtin_xsd_name(*type) == local;
}

bool is_annotation(std::string_view local) {
  return local == "annotation" || local == "documentation" || local == "appinfo";
}

// Lines are counted only for a message: counting for every tag would make the pass quadratic.
SchemaResult<void> check_qname_attributes(const XsdTag& tag, const Bindings& bindings,
                                          const std::optional<std::string>& target_namespace,
                                          const XsdCursor& cursor) {
  auto line = [&] { return std::to_string(cursor.line_at(tag.end)); };
  for (std::string_view attribute : kQNameAttributes) {
    auto value = tag.attribute(attribute);
    if (!value) continue;
    std::string_view rest = *value;
    while (!rest.empty()) {
      size_t start = 0;
      while (start < rest.size() && is_xml_space(rest[start])) ++start;
      size_t end = start;
      while (end < rest.size() && !is_xml_space(rest[end])) ++end;
      std::string_view token = rest.substr(start, end - start);
      rest.remove_prefix(end);
      size_t colon = token.find(':');
      // Unprefixed names and the empty token left by trailing spaces are not checked.
      if (token.empty() || colon == std::string_view::npos) continue;
      std::string_view prefix = token.substr(0, colon);
      auto bound = bindings.find(prefix);
      if (bound == bindings.end())
        return std::unexpected(SchemaError::resolution(
            "Undeclared QName prefix " + std::string(prefix) + " in " + std::string(token) +
            " at line " + line()));
      // A ref names a component, not a type, and a schema whose own target is the XSD namespace
      // may define further names there. Example: type="xs:strng" is refused, but ref="xs:strng"
      // passes.
      bool builtin_expected = bound->second == kXsdNamespace && attribute != "ref" &&
                              target_namespace != std::optional<std::string>(kXsdNamespace);
      if (builtin_expected && !is_builtin_name(token.substr(colon + 1)))
        return std::unexpected(SchemaError::resolution("Unknown built-in type " +
                                                       std::string(token) + " at line " + line()));
    }
  }
  return {};
}

}  // namespace

SchemaResult<NestedBindings> prescan_schema_document(std::string_view text) {
  XsdCursor cursor(text);
  NestedBindings nested;
  std::vector<OpenElement> open;
  std::optional<std::string> target_namespace;
  // The xml prefix is bound from the start without any declaration.
  Bindings root_bindings{{"xml", std::string(kXmlNamespace)}};
  bool seen_root = false;
  for (;;) {
    auto tag = cursor.next();
    if (!tag) return std::unexpected(tag.error());
    // Elements still open at the end of the input raise no error here.
    if (tag->kind == XmlEventKind::EndOfInput) return nested;
    if (tag->kind == XmlEventKind::EndTag) {
      // The guard keeps a stray end tag from popping an empty stack.
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (!seen_root) {
      seen_root = true;
      // The target namespace is read only from the first tag, and only when that tag is named
      // schema.
      if (tag->local == "schema") target_namespace = tag->attribute("targetNamespace");
    }
    Bindings bindings = open.empty() ? root_bindings : open.back().bindings;
    bool declares = add_declarations(*tag, bindings);
    // The root is never recorded, even when it declares namespaces. A later tag is recorded when
    // it declares some itself or when its parent is already marked nested.
    bool inside_nested = !open.empty() && (open.back().nested || declares);
    if (inside_nested) nested.emplace(tag->start, bindings);
    // The parent's flag decides, so an annotation tag is still checked itself while its contents
    // are not.
    bool inside_annotation = !open.empty() && open.back().annotation;
    if (!inside_annotation) {
      auto line = [&] { return std::to_string(cursor.line_at(tag->end)); };
      if (tag->local == "alternative") {
        // An unprefixed alternative looks up "", the default namespace.
        auto bound = bindings.find(tag->prefix);
        if (bound != bindings.end() && bound->second == kXsdNamespace)
          return std::unexpected(SchemaError::malformed(
              "Unsupported XSD 1.1 xs:alternative at line " + line()));
      }
      if (!open.empty() && open.back().local == "simpleType" && tag->local != "list" &&
          tag->local != "union" && tag->local != "restriction" && tag->local != "annotation")
        return std::unexpected(SchemaError::malformed("Illegal child " + std::string(tag->local) +
                                                      " under simpleType at line " + line()));
      if (auto checked = check_qname_attributes(*tag, bindings, target_namespace, cursor); !checked)
        return std::unexpected(checked.error());
    }
    // Empty-element tags get no end tag, so they are not pushed; this keeps the stack paired with
    // end tags.
    if (tag->kind == XmlEventKind::StartTag)
      open.push_back({tag->local, std::move(bindings), inside_annotation || is_annotation(tag->local),
                      inside_nested});
  }
}

}  // namespace quorbin::core
