// Indexing the documents' top-level components, and compiling declarations and particles.

#include "core/validate/builder.h"

#include "core/schema_parser/mod/reader_internal.h"

#include <utility>

#include "core/validate/compile_model.h"
#include "core/validate/derivation.h"
#include "core/validate/identity_paths.h"
#include "core/validate/wildcard.h"

namespace quorbin::core::validate {
namespace {

// Limit on the depth of nested type and particle compilation. Past it, compiling stops, sets
// too_deep_, and returns a fallback, which keeps recursion over deeply nested schemas bounded.
constexpr int kMaxNesting = 400;

// A missing attribute and text that read_count rejects both give the fallback, so a malformed
// minOccurs reads as the default the caller passes.
uint64_t read_occurs(const std::string* text, uint64_t fallback) {
  return text ? read_count(*text).value_or(fallback) : fallback;
}

// Only the two schema spellings of true count; any other text, or a missing attribute, is false.
bool is_true(const std::string* text) { return text && (*text == "true" || *text == "1"); }

bool is_particle_node(std::string_view local) {
  return local == "element" || local == "any" || local == "sequence" || local == "choice" ||
         local == "all" || local == "group";
}

// Whether one occurrence of the content may match nothing. A sequence or all is nullable only when
// every child's nullable() holds, and a choice when any child's does. An empty sequence is
// therefore nullable and an empty choice is not.
void compute_nullable(Particle& p) {
  switch (p.kind) {
    case Particle::Kind::Element:
    case Particle::Kind::Wildcard: p.content_nullable = false; break;
    case Particle::Kind::Sequence:
    case Particle::Kind::All:
      p.content_nullable = true;
      for (const Particle* c : p.children) p.content_nullable &= c->nullable();
      break;
    case Particle::Kind::Choice:
      p.content_nullable = false;
      for (const Particle* c : p.children) p.content_nullable |= c->nullable();
      break;
  }
}

}  // namespace

// Surrounding XML whitespace is trimmed first; empty or all-whitespace text gives no count. For
// example, " 5 " reads as 5, and a run of 25 digits reads as kUnbounded.
std::optional<uint64_t> read_count(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  if (text == "unbounded") return kUnbounded;
  if (auto value = xsd_readers::parse_unsigned(text)) return value;
  // All digits but past 64 bits: as good as unbounded.
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
    return kUnbounded;
  return std::nullopt;
}

// True when the particle can match no element at all: it is null, it has maxOccurs 0, or every
// child is empty. An element or wildcard is never empty. A choice with no children counts as empty
// only when its minOccurs is 0.
bool particle_is_empty(const Particle* particle) {
  if (!particle || particle->max == 0) return true;
  if (particle->kind == Particle::Kind::Element || particle->kind == Particle::Kind::Wildcard)
    return false;
  if (particle->kind == Particle::Kind::Choice && particle->children.empty())
    return particle->min == 0;
  for (const Particle* child : particle->children)
    if (!particle_is_empty(child)) return false;
  return true;
}

// Builds the name tables from each document's top-level children. The first pass enters ordinary
// declarations in document order, and an earlier document wins on a duplicate name. The second
// pass enters the children of redefine nodes, walking the documents in reverse.
void Builder::index(const std::vector<SchemaDocument>& documents) {
  auto add = [&](const SchemaDocument& document, const SchemaNode& node, bool redefinition) {
    const std::string* name = node.attribute("name");
    std::map<QName, Entry>* space = nullptr;
    if (node.local == "complexType" || node.local == "simpleType") space = &types_;
    else if (node.local == "element") space = &elements_;
    else if (node.local == "attribute") space = &attributes_;
    else if (node.local == "group") space = &groups_;
    else if (node.local == "attributeGroup") space = &attribute_groups_;
    else if (node.local == "notation" && name) {
      // A notation is kept only as a name in the model; it has no entry to compile later.
      model_.notations.insert(adopt(document, QName{document.target_namespace, *name}));
      return;
    }
    if (!space || !name) return;
    QName qname = adopt(document, QName{document.target_namespace, *name});
    Entry entry{&document, &node, nullptr};
    // A redefinition replaces the table entry. A copy of the replaced entry is kept in
    // redefined_originals_, and resolve hands it back for references made from inside the
    // redefining component.
    if (redefinition) {
      if (const Entry* old = find(*space, qname))
        entry.original = &redefined_originals_.emplace_back(*old);
    } else if (space->contains(qname)) {
      return;  // the first document read declares it
    }
    (*space)[qname] = entry;
  };
  // Redefinitions last, the innermost first: a redefined document is read after the one that
  // redefines it, so a chain of redefinitions is applied from the end of the list.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < documents.size(); ++i) {
      // Pass 1 takes the documents from the end of the list.
      const SchemaDocument& document = documents[pass == 0 ? i : documents.size() - 1 - i];
      const SchemaNode& root = document.nodes.front();
      for (uint32_t index : root.children) {
        const SchemaNode& node = document.nodes[index];
        if (node.local != "redefine") {
          if (pass == 0) add(document, node, false);
          continue;
        }
        if (pass == 1)
          for (uint32_t inner : node.children) add(document, document.nodes[inner], true);
      }
    }
  }
}

// A node without a name attribute gets an empty local name.
QName Builder::declared_name(const SchemaDocument& document, const SchemaNode& node) const {
  const std::string* name = node.attribute("name");
  return adopt(document, QName{document.target_namespace, name ? *name : std::string()});
}

// Reads a space-separated derivation list. The node's own attribute wins over the schema root's
// default attribute, and unknown tokens are ignored. For example, "extension #all" with `all` set
// to extension, restriction and substitution gives all three bits. The final mask then drops bits,
// such as list, that `all` does not include.
uint8_t Builder::derivation_set(const SchemaDocument& document, const SchemaNode& node,
                                std::string_view attribute, std::string_view fallback,
                                uint8_t all) const {
  const std::string* text = node.attribute(attribute);
  if (!text) text = document.nodes.front().attribute(fallback);
  if (!text) return 0;
  uint8_t out = 0;
  constexpr std::string_view kSpace = " \t\r\n";
  std::string_view value = *text;
  for (size_t begin = value.find_first_not_of(kSpace); begin != std::string_view::npos;) {
    size_t end = std::min(value.find_first_of(kSpace, begin), value.size());
    std::string_view token = value.substr(begin, end - begin);
    if (token == "#all") out |= all;
    else if (token == "extension") out |= kExtension;
    else if (token == "restriction") out |= kRestriction;
    else if (token == "substitution") out |= kSubstitution;
    else if (token == "list") out |= kListDerivation;
    else if (token == "union") out |= kUnionDerivation;
    begin = value.find_first_not_of(kSpace, end);
  }
  return out & all;
}

// Copies the node's namespace bindings into the model's store and returns the copy; declarations
// with a default or fixed value point to it.
const Namespaces* Builder::keep_namespaces(const SchemaNode& node) {
  return &model_.namespace_store.emplace_back(node.namespaces);
}

// Usually returns the table's entry. When that entry is a redefinition from this same document and
// `at` lies inside its subtree, a name used there refers to the component being redefined, so the
// original is returned.
const Entry* Builder::resolve(const std::map<QName, Entry>& space, const QName& name,
                              const SchemaDocument& document, const SchemaNode& at) const {
  const Entry* entry = find(space, name);
  if (!entry || !entry->original || entry->document != &document) return entry;
  // The subtree of a node is the run of nodes from it to its last descendant.
  const SchemaNode* first = entry->node;
  const SchemaNode* last = first;
  while (!last->children.empty()) last = &document.nodes[last->children.back()];
  // Nodes are compared by address, which relies on each subtree occupying a contiguous run of
  // `document.nodes`.
  return &at >= first && &at <= last ? entry->original : entry;
}

// Names in the XSD namespace map to anyType or to a built-in type. An unknown built-in name, or
// any other name with no entry, falls back to anyType instead of failing.
const Type* Builder::type_named(const QName& name, const SchemaDocument* document,
                                const SchemaNode* at) {
  if (name.namespace_uri == kXsdNamespace) {
    if (name.local == "anyType") return model_.any_type;
    if (auto builtin_type = builtin_from_name(name.local)) return builtin(*builtin_type);
    return model_.any_type;
  }
  const Entry* entry = document && at ? resolve(types_, name, *document, *at) : find(types_, name);
  if (!entry) return model_.any_type;
  return type_of_node(*entry->document, *entry->node);
}

// Memoised by node. The Type enters the memo before it is filled, so a type that reaches itself
// through its own content receives the pointer to the partly filled type instead of recursing.
const Type* Builder::type_of_node(const SchemaDocument& document, const SchemaNode& node) {
  if (auto it = type_memo_.find(&node); it != type_memo_.end()) return it->second;
  // Past the limit, anyType stands in and compile_all later reports the failure.
  if (depth_ > kMaxNesting) {
    too_deep_ = true;
    return model_.any_type;
  }
  Type& type = model_.type_store.emplace_back();
  type_memo_[&node] = &type;
  if (node.attribute("name")) type.name = declared_name(document, node);
  ++depth_;
  // in_progress_ lets particle_of_node refuse a group reference back into a component still being
  // compiled.
  in_progress_.insert(&node);
  if (node.local == "simpleType") fill_simple(type, document, node);
  else fill_complex(type, document, node);
  in_progress_.erase(&node);
  --depth_;
  return &type;
}

const Element* Builder::element_of_node(const SchemaDocument& document, const SchemaNode& node,
                                        bool global) {
  // Memoised by node and entered before it is filled, so a cycle of substitution heads ends at the
  // element still being built.
  if (auto it = element_memo_.find(&node); it != element_memo_.end()) return it->second;
  Element& element = model_.element_store.emplace_back();
  element_memo_[&node] = &element;
  element.global = global;
  const std::string* form = node.attribute("form");
  const std::string* form_default = document.nodes.front().attribute("elementFormDefault");
  // A global declaration is always qualified. A local one follows its form attribute, or else the
  // root's elementFormDefault, and is unqualified when neither says qualified.
  bool qualified = global || (form ? *form == "qualified" : form_default && *form_default == "qualified");
  const std::string* name = node.attribute("name");
  element.name.local = name ? *name : std::string();
  // When a document has an adopted namespace, it takes the place of the target namespace.
  if (qualified) element.name.namespace_uri = document.adopted_namespace ? document.adopted_namespace : document.target_namespace;
  element.nillable = is_true(node.attribute("nillable"));
  element.abstract = is_true(node.attribute("abstract"));
  element.block_set = derivation_set(document, node, "block", "blockDefault",
                                     kExtension | kRestriction | kSubstitution);
  if (const std::string* value = node.attribute("default")) element.default_value = *value;
  if (const std::string* value = node.attribute("fixed")) element.fixed_value = *value;
  if (element.default_value || element.fixed_value) element.namespaces = keep_namespaces(node);
  if (global && node.substitution_group) {
    if (const Entry* head = find(elements_, adopt(document, *node.substitution_group))) {
      // A head that names this very node is skipped, so an element is never its own head.
      if (head->node != &node) element.head = element_of_node(*head->document, *head->node, true);
    }
  }
  if (node.type) {
    element.type = type_named(adopt(document, *node.type));
  } else {
    for (uint32_t index : node.children) {
      const SchemaNode& inner = document.nodes[index];
      if (inner.local == "simpleType" || inner.local == "complexType")
        element.type = type_of_node(document, inner);
    }
  }
  // With neither a type attribute nor an inline type, the element takes its head's type, or else
  // anyType.
  if (!element.type) element.type = element.head ? element.head->type : model_.any_type;
  if (!element.type) element.type = model_.any_type;  // a head still being compiled
  for (uint32_t index : node.children) {
    const SchemaNode& inner = document.nodes[index];
    // Identity constraints are only recorded here; compile_identity_constraints handles them at
    // the end of compile_all.
    if (inner.local == "unique" || inner.local == "key" || inner.local == "keyref")
      identity_owners_.push_back({&element, &inner, &document});
  }
  return &element;
}

const Attribute* Builder::attribute_of_node(const SchemaDocument& document,
                                            const SchemaNode& node, bool global) {
  if (auto it = attribute_memo_.find(&node); it != attribute_memo_.end()) return it->second;
  Attribute& attribute = model_.attribute_store.emplace_back();
  attribute_memo_[&node] = &attribute;
  const std::string* form = node.attribute("form");
  const std::string* form_default = document.nodes.front().attribute("attributeFormDefault");
  bool qualified = global || (form ? *form == "qualified" : form_default && *form_default == "qualified");
  const std::string* name = node.attribute("name");
  attribute.name.local = name ? *name : std::string();
  if (qualified) attribute.name.namespace_uri = document.adopted_namespace ? document.adopted_namespace : document.target_namespace;
  if (const std::string* value = node.attribute("default")) attribute.default_value = *value;
  if (const std::string* value = node.attribute("fixed")) attribute.fixed_value = *value;
  if (attribute.default_value || attribute.fixed_value) attribute.namespaces = keep_namespaces(node);
  if (node.type) {
    attribute.type = type_named(adopt(document, *node.type));
  } else {
    for (uint32_t index : node.children)
      if (document.nodes[index].local == "simpleType")
        attribute.type = type_of_node(document, document.nodes[index]);
  }
  // An attribute takes only a simple type, so a missing type or a complex one becomes
  // anySimpleType.
  if (!attribute.type || !attribute.type->simple) attribute.type = model_.any_simple_type;
  return &attribute;
}

// Returns null when no particle results: the nesting is too deep, or a group reference has no ref,
// names no group, or names a group still being compiled. It is also null when an element ref names
// no global element. Callers drop null children.
const Particle* Builder::particle_of_node(const SchemaDocument& document, const SchemaNode& node) {
  if (depth_ > kMaxNesting) {
    too_deep_ = true;
    return nullptr;
  }
  const std::string_view local = node.local;
  uint64_t min = read_occurs(node.attribute("minOccurs"), 1);
  uint64_t max = read_occurs(node.attribute("maxOccurs"), 1);
  if (local == "group") {
    if (!node.ref) return nullptr;
    const Entry* entry = resolve(groups_, adopt(document, *node.ref), document, node);
    // A group that contains a reference to itself yields nothing at the inner reference, which
    // ends the recursion.
    if (!entry || in_progress_.contains(entry->node)) return nullptr;
    const Particle* group = nullptr;
    if (auto it = group_memo_.find(entry->node); it != group_memo_.end()) {
      group = it->second;
    } else {
      in_progress_.insert(entry->node);
      ++depth_;
      for (uint32_t index : entry->node->children) {
        const SchemaNode& inner = entry->document->nodes[index];
        if (inner.local == "sequence" || inner.local == "choice" || inner.local == "all")
          group = particle_of_node(*entry->document, inner);
      }
      --depth_;
      in_progress_.erase(entry->node);
      // A null result is memoised as well, so an empty or failed group is not compiled again.
      group_memo_[entry->node] = group;
    }
    if (!group) return nullptr;
    // Each reference gets its own copy of the shared compiled group, so its own minOccurs and
    // maxOccurs do not affect other references to the same group.
    Particle& wrapped = new_particle();
    wrapped = *group;
    wrapped.min = min;
    wrapped.max = max;
    return &wrapped;
  }
  Particle& particle = new_particle();
  particle.min = min;
  particle.max = max;
  if (local == "element") {
    particle.kind = Particle::Kind::Element;
    if (node.ref) {
      const Entry* entry = find(elements_, adopt(document, *node.ref));
      if (!entry) return nullptr;
      particle.element = element_of_node(*entry->document, *entry->node, true);
    } else {
      ++depth_;
      particle.element = element_of_node(document, node, false);
      --depth_;
    }
    // Kept so that compile_all can fill each element particle's substitution candidates once every
    // element exists.
    element_particles_.push_back(&particle);
  } else if (local == "any") {
    particle.kind = Particle::Kind::Wildcard;
    particle.wildcard.namespaces =
        read_namespace_constraint(node.attribute("namespace"), document.effective_namespace());
    const std::string* process = node.attribute("processContents");
    // A missing processContents or "strict" gives Strict, "lax" gives Lax, and any other text
    // gives Skip.
    particle.wildcard.process = !process || *process == "strict" ? Process::Strict
                                : *process == "lax"              ? Process::Lax
                                                                 : Process::Skip;
  } else {
    particle.kind = local == "sequence" ? Particle::Kind::Sequence
                    : local == "choice" ? Particle::Kind::Choice
                                        : Particle::Kind::All;
    ++depth_;
    for (uint32_t index : node.children) {
      const SchemaNode& inner = document.nodes[index];
      // Children that are not particles, such as annotations, are skipped.
      if (!is_particle_node(inner.local)) continue;
      if (const Particle* child = particle_of_node(document, inner))
        particle.children.push_back(child);
    }
    --depth_;
  }
  compute_nullable(particle);
  return &particle;
}

// The order matters. Types are compiled first so that the type memo covers every named type, then
// global elements and attributes. Substitution candidates come next, because they need every head,
// followed by identity constraints. Returns false when any step went too deep.
bool Builder::compile_all() {
  for (const auto& [name, entry] : types_) type_of_node(*entry.document, *entry.node);
  for (const auto& [name, entry] : elements_) {
    const Element* element = element_of_node(*entry.document, *entry.node, true);
    model_.elements[name] = element;
  }
  for (const auto& [name, entry] : attributes_)
    model_.attributes[name] = attribute_of_node(*entry.document, *entry.node, true);
  for (const auto& [name, entry] : types_) model_.types[name] = type_memo_[entry.node];
  // Substitution: the members that may stand in for each global element.
  std::map<const Element*, std::vector<const Element*>> members;
  for (const auto& [name, element] : model_.elements)
    for (const Element* head = element->head; head && head != element; head = head->head) {
      members[head].push_back(element);
      // A cycle of heads that does not pass through `element` would loop forever; the walk stops
      // once a list outgrows the number of elements.
      if (members[head].size() > model_.elements.size()) break;
    }
  for (Particle* particle : element_particles_) {
    const Element* element = particle->element;
    // An abstract element cannot appear itself, but its members may still stand in for it.
    if (!element->abstract) particle->candidates.push_back(element);
    // A local element, or one that blocks substitution, admits only itself.
    if (!element->global || (element->block_set & kSubstitution)) continue;
    // Substitution is barred by the methods blocked by the element and by its type together.
    uint8_t blocked = element->block_set | element->type->block_set;
    for (const Element* member : members[element]) {
      if (member->abstract || member == element) continue;
      // Each head on the way must let it through.
      bool allowed = true;
      // Every head between the member and this element must also allow substitution.
      for (const Element* head = member->head; head && head != element; head = head->head)
        if (head->block_set & kSubstitution) allowed = false;
      auto methods = derivation_methods(member->type, element->type);
      // A member is excluded when the derivation methods from its type to the head's type include
      // a blocked one.
      if (!allowed || (methods && (*methods & blocked))) continue;
      particle->candidates.push_back(member);
    }
  }
  compile_identity_constraints(*this);
  return !too_deep_;
}

// Builds a complete validation model from the parsed schema documents. It first adds anyType and
// every built-in type, then compiles the declared components, and finally marks which simple types
// are lexical_only.
std::expected<std::shared_ptr<const Model>, std::string> compile_validation_model(
    const SchemaIR& ir) {
  auto model = std::make_shared<Model>();
  Builder builder(*model);
  // The ur-type: any content, any attributes, both laxly.
  Type& any = model->type_store.emplace_back();
  any.name = QName{std::string(kXsdNamespace), "anyType"};
  any.any_type = true;
  any.content = ContentKind::Mixed;
  Particle& anything = model->particle_store.emplace_back();
  anything.kind = Particle::Kind::Sequence;
  Particle& wildcard = model->particle_store.emplace_back();
  wildcard.kind = Particle::Kind::Wildcard;
  wildcard.wildcard.process = Process::Lax;
  wildcard.min = 0;
  wildcard.max = kUnbounded;
  anything.children.push_back(&wildcard);
  anything.content_nullable = true;
  any.particle = &anything;
  any.attribute_wildcard = Wildcard{NamespaceConstraint{}, Process::Lax};
  model->any_type = &any;
  model->any_simple_type = builder.builtin(BuiltinType::AnySimpleType);
  // Every built-in type, so that xsi:type may name one.
  for (int code = 0; code < kBuiltinTypeCount; ++code) {
    const Type* type = builder.builtin(static_cast<BuiltinType>(code));
    model->types[type->name] = type;
  }
  // Set after the built-in loop, so this hand-built type is the one kept under the name anyType.
  model->types[any.name] = &any;
  builder.index(ir.documents);
  if (!builder.compile_all()) return std::unexpected("schema components nested too deeply");
  // lexical_only is set only on facet-free atomic simple types. anySimpleType, QName, NOTATION, ID
  // and IDREF are excluded.
  for (Type& type : model->type_store) {
    const BuiltinType b = type.builtin;
    type.lexical_only = type.simple && type.variety == Variety::Atomic && type.facets.empty() &&
                        b != BuiltinType::AnySimpleType && b != BuiltinType::QName &&
                        b != BuiltinType::Notation && b != BuiltinType::Id &&
                        b != BuiltinType::IdRef;
  }
  return std::shared_ptr<const Model>(std::move(model));
}

}  // namespace quorbin::core::validate
