/*
 * Streams tokenizer events over one schema document and builds a flat vector of SchemaNode, each
 * parent holding the indices of its children, while a Declarations stack tracks the xmlns bindings
 * open at each element. For each start or empty tag, the node is built with unescaped attributes,
 * and its declarations are entered before its own QName-valued attributes are resolved, so a
 * declaration on an element applies to its own ref, base or type. The target namespace comes only
 * from the first element. Reading stops once that first element closes.
 */
#include "core/base/qname.h"
#include "core/schema_parser/mod/schema_document_reader.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/xml/tokenizer.h"
#include "core/xml/unescape.h"

namespace quorbin::core {
namespace {

// Strips a "prefix:" from a tag name; a name with no colon comes back whole.
std::string_view after_prefix(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace declarations open at the element being read, innermost last per prefix.
class Declarations {
 public:
  explicit Declarations(UnprefixedNames unprefixed) : unprefixed_(unprefixed) {}

  // Each call pushes one entry onto declared_, even when the node declares nothing, so that the
  // matching leave() pops the scope this call opened. "xmlns" binds the empty prefix, and
  // "xmlns:p" binds "p", the text after the six characters of "xmlns:".
  void enter(const SchemaNode& node) {
    std::vector<std::string>& declared = declared_.emplace_back();
    for (const auto& [name, value] : node.attributes) {
      if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
      std::string prefix = name == "xmlns" ? std::string() : name.substr(6);
      bindings_[prefix].push_back(value);
      declared.push_back(std::move(prefix));
    }
  }

  // Pops only the bindings this element declared, and erases a prefix once its stack is empty, so
  // that later lookups see it as undeclared rather than finding an empty vector.
  void leave() {
    for (const std::string& prefix : declared_.back()) {
      auto it = bindings_.find(prefix);
      it->second.pop_back();
      if (it->second.empty()) bindings_.erase(it);
    }
    declared_.pop_back();
  }

  // A QName value: a prefix must be declared (else the name is kept in a namespace no document
  // declares, so that it resolves to nothing); without one the default namespace applies.
  [[nodiscard]] QName resolve(std::string_view text,
                              const std::optional<std::string>& target_namespace) const {
    size_t colon = text.find(':');
    std::string_view prefix = colon == std::string_view::npos ? "" : text.substr(0, colon);
    std::string_view local = colon == std::string_view::npos ? text : text.substr(colon + 1);
    // The xml prefix is bound by XML itself and is never looked up among the declarations.
    if (prefix == "xml") return {std::string(kXmlNamespace), std::string(local)};
    auto it = bindings_.find(prefix);
    // A binding to the empty string (xmlns="") counts as no binding, so under xmlns="" the name
    // "foo" resolves as if no default namespace existed.
    if (it == bindings_.end() || it->second.back().empty()) {
      if (unprefixed_ == UnprefixedNames::TargetNamespace) {
        if (prefix.empty()) return {target_namespace, std::string(local)};
        return {std::nullopt, std::string(local)};
      }
      if (prefix.empty()) return {std::nullopt, std::string(local)};
      return {"\x01undeclared prefix " + std::string(prefix), std::string(local)};
    }
    return {it->second.back(), std::string(local)};
  }

  // Takes the innermost value of each bound prefix, in the map's prefix order.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> snapshot() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [prefix, values] : bindings_) out.emplace_back(prefix, values.back());
    return out;
  }

 private:
  UnprefixedNames unprefixed_;
  // Each prefix maps to a stack of its values, with the innermost last.
  std::map<std::string, std::vector<std::string>, std::less<>> bindings_;
  // One entry per open element: the prefixes it declared, which leave() must unbind.
  std::vector<std::vector<std::string>> declared_;
};

// Strips leading and trailing XML whitespace; empty or all-whitespace input gives an empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// An absent attribute leaves its field empty. memberTypes is split on whitespace and resolved
// token by token, so " a  b:c " yields two names.
void resolve_names(SchemaNode& node, const Declarations& scope,
                   const std::optional<std::string>& target_namespace) {
  auto resolved = [&](std::string_view name) -> std::optional<QName> {
    const std::string* value = node.attribute(name);
    if (!value) return std::nullopt;
    return scope.resolve(trim(*value), target_namespace);
  };
  node.ref = resolved("ref");
  node.base = resolved("base");
  node.type = resolved("type");
  node.substitution_group = resolved("substitutionGroup");
  node.item_type = resolved("itemType");
  node.refer = resolved("refer");
  if (const std::string* members = node.attribute("memberTypes")) {
    constexpr std::string_view kSpace = " \t\r\n";
    std::string_view text = *members;
    for (size_t begin = text.find_first_not_of(kSpace); begin != std::string_view::npos;) {
      // On the last token, find_first_of gives npos, and min clamps it to the end of the text.
      size_t end = std::min(text.find_first_of(kSpace, begin), text.size());
      node.member_types.push_back(scope.resolve(text.substr(begin, end - begin), target_namespace));
      begin = text.find_first_not_of(kSpace, end);
    }
  }
  // These elements keep a copy of the bindings in force here, because the scope is unwound when
  // the element closes.
  const std::string& local = node.local;
  if (local == "selector" || local == "field" || local == "enumeration" ||
      node.attribute("default") || node.attribute("fixed"))
    node.namespaces = scope.snapshot();
}

SchemaNode make_node(const XmlEvent& event) {
  SchemaNode node;
  node.local = std::string(after_prefix(event.name));
  node.position = event.position;
  // Attribute names are kept as written, prefix included; only values are unescaped into a fresh
  // string.
  for (XmlAttribute attribute : XmlAttributes(event.attributes)) {
    std::string value;
    // The tokenizer has checked the references; one it let through stays as written.
    if (!unescape_attribute_append(attribute.value, value)) value.assign(attribute.value);
    node.attributes.emplace_back(std::string(attribute.name), std::move(value));
  }
  return node;
}

}  // namespace

SchemaResult<SchemaDocument> read_schema_document(std::string_view text,
                                                  UnprefixedNames unprefixed) {
  SchemaDocument document;
  Declarations scope(unprefixed);
  // The indices of the elements still open, innermost last; the top is the parent of the next
  // element read.
  std::vector<uint32_t> open;
  XmlTokenizer tokenizer(text);
  for (;;) {
    XmlResult<XmlEvent> event = tokenizer.next();
    if (!event) return std::unexpected(SchemaError::xml_parse(event.error().message));
    switch (event->kind) {
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag: {
        const bool empty = event->kind == XmlEventKind::EmptyTag;
        SchemaNode node = make_node(*event);
        scope.enter(node);
        // Only the first element supplies targetNamespace, and it is set before that element's own
        // names are resolved.
        if (document.nodes.empty()) {
          if (const std::string* tns = node.attribute("targetNamespace"))
            document.target_namespace = *tns;
        }
        resolve_names(node, scope, document.target_namespace);
        // The index is taken before the push, so it is the position the node lands at.
        auto index = static_cast<uint32_t>(document.nodes.size());
        if (!open.empty()) document.nodes[open.back()].children.push_back(index);
        document.nodes.push_back(std::move(node));
        if (!empty) {
          open.push_back(index);
          break;
        }
        // An empty tag opens and closes at once, so its declarations end here. An empty first
        // element is the whole document.
        scope.leave();
        if (open.empty()) return document;
        break;
      }
      case XmlEventKind::EndTag:
        // Closing the first element ends the read; the text after it is never tokenized.
        scope.leave();
        open.pop_back();
        if (open.empty()) return document;
        break;
      // The tree built so far is returned as is; only a text with no element at all fails here.
      case XmlEventKind::EndOfInput:
        if (document.nodes.empty())
          return std::unexpected(SchemaError::malformed("Missing schema"));
        return document;
      // Any other event kind adds nothing to the tree.
      default:
        break;
    }
  }
}

}  // namespace quorbin::core
