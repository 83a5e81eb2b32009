// Reads the UPA model of one schema document: a plain element tree first, then the particles of
// every complex type and named model group.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/schema_parser/mod/schema_document_reader.h"
#include "core/schema_parser/upa/upa.h"
#include "core/schema_parser/upa/upa_internal.h"

namespace quorbin::core {
namespace {

using upa::kMaxModelNesting;

using Node = SchemaNode;
using DocumentTree = SchemaDocument;

SchemaResult<DocumentTree> read_tree(std::string_view text) {
  return read_schema_document(text, UnprefixedNames::TargetNamespace);
}

// A count: an optional '+' and decimal digits that fit 64 bits.
std::optional<uint64_t> read_count(std::string_view text) {
  // A leading '+' is dropped, so "+5" reads as 5, while "" or "+" alone gives nullopt, as does any
  // other non-digit such as '-' or a space.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Each digit multiplies by ten and then adds, and overflow at either step gives nullopt:
    // "18446744073709551616", one past the 64-bit maximum, fails on the last addition.
    if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value))
      return std::nullopt;
  }
  return value;
}

// Holds the tree by reference, so the tree must outlive the reader; redefining_ is the only state
// that changes while reading, and it is set and cleared around each definition.
class ModelReader {
 public:
  explicit ModelReader(const DocumentTree& tree) : tree_(tree) {
    // The first node is taken as the schema root, and its elementFormDefault is the default for
    // local elements that have no form attribute.
    const std::string* form = tree.nodes.front().attribute("elementFormDefault");
    qualified_by_default_ = form && *form == "qualified";
  }

  SchemaResult<UpaModel> read() {
    UpaModel model;
    const Node& root = tree_.nodes.front();
    // Named groups and types directly in xs:redefine replace those of the redefined document.
    std::set<const Node*> redefinitions;
    // The first pass only collects the redefined definitions, by node address so the complexType
    // pass can recognise them, and by name into model.redefinitions.
    for (uint32_t child : root.children) {
      const Node& node = tree_.nodes[child];
      if (node.local != "redefine") continue;
      for (uint32_t inner : node.children) {
        const Node& definition = tree_.nodes[inner];
        const std::string* name = definition.attribute("name");
        if (!name || (definition.local != "group" && definition.local != "complexType")) continue;
        redefinitions.insert(&definition);
        model.redefinitions.insert(QName{tree_.target_namespace, *name});
      }
    }
    // Groups are read in document order, and those inside xs:redefine are read with redefinition
    // set; insert_or_assign lets a later group of the same name replace an earlier one.
    for (uint32_t child : root.children) {
      const Node& node = tree_.nodes[child];
      const std::string* name = node.attribute("name");
      if (node.local == "redefine") {
        for (uint32_t inner : node.children) {
          const Node& definition = tree_.nodes[inner];
          const std::string* inner_name = definition.attribute("name");
          if (definition.local != "group" || !inner_name) continue;
          if (auto read = read_group(definition, *inner_name, true, model); !read)
            return std::unexpected(read.error());
        }
      }
      if (node.local != "group" || !name) continue;
      if (auto read = read_group(node, *name, false, model); !read)
        return std::unexpected(read.error());
    }
    // The complexType pass walks every node rather than only the root's children, so anonymous
    // types nested in elements are read too, each labelled by its byte position.
    for (const Node& node : tree_.nodes) {
      if (node.local != "complexType") continue;
      UpaParticle particle;
      const std::string* name = node.attribute("name");
      // Only a named complexType directly in xs:redefine sets redefining_, and the reset comes
      // before the error check so the next type never inherits it.
      if (name && redefinitions.contains(&node)) redefining_ = QName{tree_.target_namespace, *name};
      auto read = read_children(node, 0, particle);
      redefining_.reset();
      if (!read) return std::unexpected(read.error());
      if (name) {
        model.complex_types.insert_or_assign(QName{tree_.target_namespace, *name},
                                             std::move(particle));
      } else {
        model.anonymous_types.emplace_back(
            "anonymous complexType at byte " + std::to_string(node.position),
            std::move(particle));
      }
    }
    return model;
  }

 private:
  SchemaResult<void> read_group(const Node& node, const std::string& name, bool redefinition,
                                UpaModel& model) {
    QName qname{tree_.target_namespace, name};
    if (redefinition) redefining_ = qname;
    UpaParticle particle;
    auto read = read_children(node, 0, particle);
    redefining_.reset();
    if (!read) return read;
    model.groups.insert_or_assign(std::move(qname), std::move(particle));
    return {};
  }

  // Appends the particles of the children of `node` to `particle`, a Sequence, Choice or All
  // already. `depth` counts the model elements between the complex type or group and `node`.
  // The recursion keeps its frames small: particles are built in place, never returned.
  SchemaResult<void> read_children(const Node& node, size_t depth, UpaParticle& particle) {
    // depth grows by one per model element below the definition, so recursion stops at
    // kMaxModelNesting levels with the state-budget error.
    if (depth >= kMaxModelNesting)
      return std::unexpected(SchemaError::malformed(std::string(upa::kStateBudgetText)));
    for (uint32_t child : node.children) {
      if (auto read = append_particle(tree_.nodes[child], depth + 1, particle.children); !read)
        return read;
    }
    return {};
  }

  // Appends the particle of `node` with its occurrence bounds to `out`, when it yields one.
  SchemaResult<void> append_particle(const Node& node, size_t depth, std::vector<UpaParticle>& out) {
    using Kind = UpaParticle::Kind;
    const std::string_view local = node.local;
    // The slot is added before the kind is known and popped for nodes that yield nothing; the
    // reference stays valid because the recursive calls append only to particle.children, never to
    // out.
    UpaParticle& particle = out.emplace_back();
    SchemaResult<void> read = {};
    if (local == "element") {
      const std::string* name = node.attribute("name");
      if (node.ref) {
        particle.kind = Kind::ElementRef;
        particle.name = *node.ref;
      } else if (name) {
        particle.kind = Kind::Element;
        particle.name = QName{element_namespace(node), *name};
      } else {
        out.pop_back();
        return {};
      }
    } else if (local == "any") {
      particle.kind = Kind::Wildcard;
      particle.wildcard = wildcard(node);
    } else if (local == "group" && node.ref) {
      particle.kind = Kind::GroupRef;
      particle.name = *node.ref;
      // Inside a redefinition of g, a <group ref="g"/> gets original = true and so stands for the
      // definition being redefined.
      particle.original = particle.name == redefining_;
    } else if (local == "group" || local == "sequence" || local == "complexContent" ||
               local == "restriction") {
      // A restriction contributes only its own content.
      read = read_children(node, depth, particle);
    } else if (local == "choice" || local == "all") {
      particle.kind = local == "choice" ? Kind::Choice : Kind::All;
      read = read_children(node, depth, particle);
    } else if (local == "extension" && node.base) {
      particle.kind = Kind::Extension;
      particle.name = *node.base;
      particle.original = particle.name == redefining_;
      // The extension's own content goes into one Sequence child at children[0], while name holds
      // the base type.
      read = read_children(node, depth, particle.children.emplace_back());
    } else {
      // Any other node, such as an attribute or an annotation, is dropped together with its slot.
      out.pop_back();
      return {};
    }
    // Bounds apply only after a successful read, wrapping the finished particle along with its
    // children.
    if (read) apply_occurrence(node, particle);
    return read;
  }

  // form="qualified" qualifies and form="unqualified" does not; any other or absent form falls
  // back to elementFormDefault. Qualified names take the target namespace, the rest none.
  std::optional<std::string> element_namespace(const Node& node) const {
    const std::string* form = node.attribute("form");
    bool qualified = form ? *form == "qualified" || (*form != "unqualified" && qualified_by_default_)
                          : qualified_by_default_;
    return qualified ? tree_.target_namespace : std::nullopt;
  }

  // A missing namespace attribute means ##any. A list such as "##local urn:a ##targetNamespace" is
  // split on XML whitespace into names {none, "urn:a"}, with target set to the document's target
  // namespace.
  NamespaceConstraint wildcard(const Node& node) const {
    NamespaceConstraint constraint;
    const std::string* attribute = node.attribute("namespace");
    std::string_view text = attribute ? std::string_view(*attribute) : "##any";
    if (text == "##any") return constraint;
    if (text == "##other") {
      constraint.kind = NamespaceConstraint::Kind::Other;
      constraint.other_target = tree_.target_namespace;
      return constraint;
    }
    constraint.kind = NamespaceConstraint::Kind::Names;
    constexpr std::string_view kSpace = " \t\r\n";
    for (size_t begin = text.find_first_not_of(kSpace); begin != std::string_view::npos;) {
      // find_first_of gives npos after the last token, and min turns that into the end of the
      // text.
      size_t end = std::min(text.find_first_of(kSpace, begin), text.size());
      std::string_view token = text.substr(begin, end - begin);
      if (token == "##targetNamespace") constraint.target = tree_.target_namespace;
      else if (token == "##local") constraint.names.insert(std::nullopt);
      else constraint.names.insert(std::string(token));
      begin = text.find_first_not_of(kSpace, end);
    }
    return constraint;
  }

  // Wraps `particle` in Occurs unless it occurs exactly once.
  static void apply_occurrence(const Node& node, UpaParticle& particle) {
    uint64_t min = 1;
    if (const std::string* text = node.attribute("minOccurs")) min = read_count(*text).value_or(1);
    std::optional<uint64_t> max = 1;
    if (const std::string* text = node.attribute("maxOccurs"))
      max = *text == "unbounded" ? std::nullopt : read_count(*text);
    // Example: minOccurs="0" gives Occurs{min 0, max 1} around the particle, and
    // maxOccurs="unbounded" leaves max absent.
    if (min == 1 && max == 1) return;
    UpaParticle inner = std::move(particle);
    particle = UpaParticle();
    particle.kind = UpaParticle::Kind::Occurs;
    particle.min = min;
    particle.max = max;
    particle.children.push_back(std::move(inner));
  }

  const DocumentTree& tree_;
  bool qualified_by_default_ = false;
  // The redefinition being read: references to its own name mean the redefined definition.
  std::optional<QName> redefining_;
};

}  // namespace

// A parse error is returned as is; otherwise a fresh reader builds the model from the tree.
SchemaResult<UpaModel> build_upa_model(std::string_view text) {
  SchemaResult<DocumentTree> tree = read_tree(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return ModelReader(*tree).read();
}

}  // namespace quorbin::core
