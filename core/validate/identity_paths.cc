/*
 * Reads the restricted XPath of selector and field attributes into Path and Step lists, and
 * compiles each identity constraint the Builder recorded into the model. read_identity_path splits
 * the text on '|' and then on '/', and passes each piece to read_step, which resolves prefixes
 * through the schema document's own declarations. compile_identity_constraints stores each
 * readable constraint in identity_store and attaches it to its owner element. After every
 * constraint is stored, it links each keyref to a target by name and then removes keyrefs that
 * have no target from their elements.
 */
#include "core/base/qname.h"
#include "core/validate/identity_paths.h"

#include <string>

#include "core/validate/builder.h"

namespace quorbin::core::validate {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// Turns one path piece into a Step, or none when the piece does not read. "@" and "attribute::"
// mark an attribute step and "child::" is dropped. "." gives an empty local, which the caller
// skips, and "@." is refused.
std::optional<IdentityConstraint::Step> read_step(std::string_view text,
                                                  const Namespaces& namespaces) {
  IdentityConstraint::Step step;
  text = trim(text);
  if (text.starts_with("@")) {
    step.attribute = true;
    text = trim(text.substr(1));
  } else if (text.starts_with("attribute::")) {
    step.attribute = true;
    // 11 and 7 here are the lengths of "attribute::" and "child::".
    text = trim(text.substr(11));
  } else if (text.starts_with("child::")) {
    text = trim(text.substr(7));
  }
  if (text.empty()) return std::nullopt;
  if (text == ".") {
    if (step.attribute) return std::nullopt;
    return step;  // empty local: the context node
  }
  if (text == "*") {
    step.any_namespace = true;
    step.local = "*";
    return step;
  }
  // Only the first colon splits prefix from local, so "a:b:c" leaves the local "b:c", which the
  // character check below refuses.
  size_t colon = text.find(':');
  std::string_view local = colon == std::string_view::npos ? text : text.substr(colon + 1);
  if (colon != std::string_view::npos) {
    std::string_view prefix = text.substr(0, colon);
    bool found = false;
    // Every declaration is scanned, so the last one of a repeated prefix wins, and "xml" is bound
    // to the XML namespace whatever the document declares.
    for (const auto& [p, uri] : namespaces)
      if (p == prefix) {
        step.namespace_uri = uri;
        found = true;
      }
    if (prefix == "xml") {
      step.namespace_uri = kXmlNamespace;
      found = true;
    }
    if (!found) return std::nullopt;
  }
  // A local still holding one of these characters is no plain name; e.g. "child::@a" leaves the
  // local "@a" and fails.
  for (char c : local)
    if (c == ' ' || c == '/' || c == '[' || c == '(' || c == '@' || c == ':') return std::nullopt;
  step.local = std::string(local);
  return step;
}

}  // namespace

// Returns one Path per '|' alternative, or none if any alternative fails; an empty text fails.
std::optional<std::vector<IdentityConstraint::Path>> read_identity_path(
    std::string_view text, const Namespaces& namespaces, bool field) {
  std::vector<IdentityConstraint::Path> out;
  size_t begin = 0;
  // With `<=`, a trailing '|' yields one more, empty alternative that fails below, so "a|" does
  // not read.
  while (begin <= text.size()) {
    size_t bar = text.find('|', begin);
    if (bar == std::string_view::npos) bar = text.size();
    std::string_view alternative = trim(text.substr(begin, bar - begin));
    begin = bar + 1;
    IdentityConstraint::Path path;
    // Only ".//" is stripped: "./a" splits into "." and "a".
    if (alternative.starts_with(".//")) {
      path.descendants = true;
      alternative.remove_prefix(3);
    }
    if (alternative.empty()) return std::nullopt;
    size_t start = 0;
    for (;;) {
      size_t slash = alternative.find('/', start);
      std::string_view piece =
          alternative.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                    : slash - start);
      auto step = read_step(piece, namespaces);
      if (!step) return std::nullopt;
      // An attribute step reads only in a field and only as the last piece, so "@a/b", or "@a" in
      // a selector, gives none.
      if (step->attribute && (!field || slash != std::string_view::npos)) return std::nullopt;
      // '.' steps add nothing, so "./a" equals "a", and "." alone gives a Path with no steps.
      if (!step->local.empty()) path.steps.push_back(std::move(*step));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    out.push_back(std::move(path));
    if (bar == text.size()) break;
  }
  return out;
}

void compile_identity_constraints(Builder& builder) {
  Model& model = builder.model_;
  std::map<QName, const IdentityConstraint*> by_name;
  std::vector<std::pair<IdentityConstraint*, QName>> refers;
  for (const Builder::IdentityOwner& owner : builder.identity_owners_) {
    const SchemaNode& node = *owner.node;
    const SchemaDocument& document = *owner.document;
    IdentityConstraint constraint;
    // Any node that is neither "unique" nor "key" is taken as a keyref.
    constraint.kind = node.local == "unique" ? IdentityConstraint::Kind::Unique
                      : node.local == "key"  ? IdentityConstraint::Kind::Key
                                             : IdentityConstraint::Kind::KeyRef;
    constraint.name = builder.declared_name(document, node);
    bool readable = true;
    for (uint32_t index : node.children) {
      const SchemaNode& part = document.nodes[index];
      const std::string* xpath = part.attribute("xpath");
      if (!xpath || (part.local != "selector" && part.local != "field")) continue;
      auto paths = read_identity_path(*xpath, part.namespaces, part.local == "field");
      // One unreadable path leaves the whole constraint out.
      if (!paths) {
        readable = false;
        break;
      }
      // A later selector replaces an earlier one, while fields are appended in document order.
      if (part.local == "selector") constraint.selector = std::move(*paths);
      else constraint.fields.push_back(std::move(*paths));
    }
    if (!readable || constraint.selector.empty() || constraint.fields.empty()) continue;
    // identity_store is a deque, so &kept stays valid as later constraints are added; by_name,
    // refers and the elements keep this pointer.
    IdentityConstraint& kept = model.identity_store.emplace_back(std::move(constraint));
    // emplace keeps the first constraint of a name; a later one of the same name is still stored
    // and attached but is never found by name.
    by_name.emplace(kept.name, &kept);
    // The refer name is resolved only after the loop, so a keyref may name a key declared after
    // it.
    if (kept.kind == IdentityConstraint::Kind::KeyRef && node.refer)
      refers.emplace_back(&kept, builder.adopt(document, *node.refer));
    owner.element->identity.push_back(&kept);
    model.has_identity_constraints = true;
  }
  for (auto& [keyref, name] : refers) {
    auto it = by_name.find(name);
    if (it != by_name.end()) keyref->refer = it->second;
  }
  // A keyref whose key is unknown checks nothing.
  for (const Builder::IdentityOwner& owner : builder.identity_owners_)
    std::erase_if(owner.element->identity, [](const IdentityConstraint* c) {
      return c->kind == IdentityConstraint::Kind::KeyRef && !c->refer;
    });
}

}  // namespace quorbin::core::validate
