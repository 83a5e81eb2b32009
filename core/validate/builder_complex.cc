// Complex types: content by extension and restriction, attribute uses and wildcards.

#include <algorithm>

#include "core/base/qname.h"
#include "core/validate/builder.h"
#include "core/validate/wildcard.h"

namespace quorbin::core::validate {
namespace {

// Returns the first direct child, in document order, whose local name is one of `names`, or null
// when none matches. Later matches are never looked at, so a holder with two content models yields
// only the first.
const SchemaNode* first_child(const SchemaDocument& document, const SchemaNode& node,
                              std::initializer_list<std::string_view> names) {
  for (uint32_t index : node.children) {
    const SchemaNode& inner = document.nodes[index];
    if (std::find(names.begin(), names.end(), inner.local) != names.end()) return &inner;
  }
  return nullptr;
}

// Only "true" and "1" read as true. A missing attribute, "false", "0" or any other text reads as
// false, and the text is not trimmed first.
bool is_true(const std::string* text) { return text && (*text == "true" || *text == "1"); }

// `own` replaces the uses of `base` with the same name; `prohibited` removes them.
std::vector<AttributeUse> merged_uses(const std::vector<AttributeUse>& base,
                                      const std::vector<AttributeUse>& own,
                                      const std::vector<QName>& prohibited) {
  // Keeps the base uses in their order and drops each one whose name appears in `own` or in
  // `prohibited`, then appends all of `own`. For example, base {a, b, c} with own {b'} and
  // prohibited {c} gives {a, b'}.
  std::vector<AttributeUse> out;
  for (const AttributeUse& use : base) {
    const QName& name = use.attribute->name;
    bool replaced = std::any_of(own.begin(), own.end(),
                                [&](const AttributeUse& u) { return u.attribute->name == name; });
    if (!replaced && std::find(prohibited.begin(), prohibited.end(), name) == prohibited.end())
      out.push_back(use);
  }
  out.insert(out.end(), own.begin(), own.end());
  return out;
}

}  // namespace

// Walks the direct children of `node`. Attribute uses go to `uses` and prohibited names to
// `prohibited`, and attributeGroup references are expanded recursively with depth + 1. `wildcard`
// is assigned only when some wildcard was found, so otherwise the caller's value is left as it
// was. `redefining` is only passed down.
void Builder::collect_attributes(const SchemaDocument& document, const SchemaNode& node,
                                 std::vector<AttributeUse>& uses, std::vector<QName>& prohibited,
                                 std::optional<Wildcard>& wildcard, const Entry* redefining,
                                 int depth) {
  // Past 64 levels of nested groups, the deeper groups contribute nothing, which bounds the
  // recursion.
  if (depth > 64) return;
  std::optional<Wildcard> local;
  std::vector<Wildcard> from_groups;
  for (uint32_t index : node.children) {
    const SchemaNode& inner = document.nodes[index];
    if (inner.local == "attribute") {
      const Attribute* attribute = nullptr;
      // A reference is looked up among the global attributes, after an unqualified name takes the
      // document's adopted namespace. A reference that finds no entry adds nothing.
      if (inner.ref) {
        QName name = adopt(document, *inner.ref);
        if (const Entry* entry = find(attributes_, name))
          attribute = attribute_of_node(*entry->document, *entry->node, true);
        else if (name.namespace_uri == kXmlNamespace)
          continue;  // xml:lang and its kin, declared by a document nobody imported
        else
          continue;
      } else {
        attribute = attribute_of_node(document, inner, false);
      }
      const std::string* use = inner.attribute("use");
      // A prohibited use records only the name, so that the caller can drop the base's use of it.
      // No use is added for it.
      if (use && *use == "prohibited") {
        prohibited.push_back(attribute->name);
        continue;
      }
      AttributeUse attribute_use;
      attribute_use.attribute = attribute;
      attribute_use.required = use && *use == "required";
      const std::string* default_value = inner.attribute("default");
      const std::string* fixed_value = inner.attribute("fixed");
      // A reference's own default or fixed value overrides the declaration's, and the namespace
      // bindings of the reference node are then kept with it. In every other case the value and
      // the bindings come from the declaration.
      if (inner.ref && (default_value || fixed_value)) {
        if (default_value) attribute_use.default_value = *default_value;
        if (fixed_value) attribute_use.fixed_value = *fixed_value;
        attribute_use.namespaces = keep_namespaces(inner);
      } else {
        attribute_use.default_value = attribute->default_value;
        attribute_use.fixed_value = attribute->fixed_value;
        attribute_use.namespaces = attribute->namespaces;
      }
      // A later use of the same name replaces an earlier one, including one brought in by a group,
      // so the last one in document order wins.
      std::erase_if(uses, [&](const AttributeUse& u) { return u.attribute->name == attribute->name; });
      uses.push_back(std::move(attribute_use));
    } else if (inner.local == "attributeGroup" && inner.ref) {
      // The reference's own position is passed so that, inside a redefinition, the redefined group
      // name resolves to the original group.
      const Entry* entry = resolve(attribute_groups_, adopt(document, *inner.ref), document, inner);
      // in_progress_ holds the groups being expanded right now, so a group reached again through
      // its own references is skipped and a cycle ends. The entry is erased afterwards, so the
      // same group can still be expanded again by a later sibling reference.
      if (!entry || in_progress_.contains(entry->node)) continue;
      in_progress_.insert(entry->node);
      std::optional<Wildcard> group_wildcard;
      collect_attributes(*entry->document, *entry->node, uses, prohibited, group_wildcard,
                         redefining, depth + 1);
      in_progress_.erase(entry->node);
      // Each group's wildcard is kept separately, to be intersected after the loop.
      if (group_wildcard) from_groups.push_back(*group_wildcard);
    } else if (inner.local == "anyAttribute") {
      Wildcard w;
      w.namespaces =
          read_namespace_constraint(inner.attribute("namespace"), document.effective_namespace());
      const std::string* process = inner.attribute("processContents");
      // A missing processContents means strict. Any value other than "strict" or "lax" reads as
      // skip.
      w.process = !process || *process == "strict" ? Process::Strict
                  : *process == "lax"              ? Process::Lax
                                                   : Process::Skip;
      // With several anyAttribute children, the last one is the one kept.
      local = w;
    }
  }
  // The complete wildcard: the intersection of the local one and those of the groups.
  std::optional<Wildcard> complete = local;
  // With no local wildcard, the first group wildcard starts the intersection. For example, a local
  // {a, b} and a group {b, c} give {b}.
  for (const Wildcard& w : from_groups) {
    if (!complete) complete = w;
    else complete->namespaces = constraint_intersection(complete->namespaces, w.namespaces);
  }
  if (complete) wildcard = complete;
}

// Without simpleContent or complexContent, the type is treated as a restriction of anyType with
// its own particle and attributes. Otherwise the base, the attribute uses, the wildcard and the
// content all come from the derivation node, combined with the base as an extension or a
// restriction.
void Builder::fill_complex(Type& type, const SchemaDocument& document, const SchemaNode& node) {
  type.abstract = is_true(node.attribute("abstract"));
  type.block_set = derivation_set(document, node, "block", "blockDefault", kExtension | kRestriction);
  type.final_set = derivation_set(document, node, "final", "finalDefault", kExtension | kRestriction);
  bool mixed = is_true(node.attribute("mixed"));
  // These defaults hold for the shorthand form, which is an implicit restriction of anyType.
  type.base = model_.any_type;
  type.method = kRestriction;
  std::vector<AttributeUse> own;
  std::vector<QName> prohibited;
  std::optional<Wildcard> own_wildcard;
  const Particle* own_particle = nullptr;
  // Compiles the first group, sequence, choice or all child of `holder`, or yields null when it
  // has none.
  auto particle_in = [&](const SchemaNode& holder) {
    if (const SchemaNode* p = first_child(document, holder, {"group", "sequence", "choice", "all"}))
      return particle_of_node(document, *p);
    return static_cast<const Particle*>(nullptr);
  };
  const SchemaNode* simple = first_child(document, node, {"simpleContent"});
  const SchemaNode* complex = first_child(document, node, {"complexContent"});
  // When both simpleContent and complexContent are present, simpleContent is used.
  const SchemaNode* holder = simple ? simple : complex;
  const SchemaNode* derivation =
      holder ? first_child(document, *holder, {"restriction", "extension"}) : nullptr;
  if (!derivation) {
    own_particle = particle_in(node);
    collect_attributes(document, node, own, prohibited, own_wildcard, nullptr, 0);
    type.attributes = std::move(own);
    type.attribute_wildcard = own_wildcard;
    type.particle = own_particle;
    // The mixed flag wins in both cases. An empty particle is cleared to null so that later code
    // sees no particle rather than an empty group.
    type.content = particle_is_empty(own_particle) ? (mixed ? ContentKind::Mixed : ContentKind::Empty)
                                                   : (mixed ? ContentKind::Mixed : ContentKind::ElementOnly);
    if (particle_is_empty(own_particle)) type.particle = nullptr;
    return;
  }
  if (complex) {
    // The mixed attribute of complexContent, when present, overrides the one on complexType. When
    // it is absent, the outer value stands.
    if (const std::string* m = complex->attribute("mixed")) mixed = is_true(m);
  }
  const bool extension = derivation->local == "extension";
  // The derivation node is passed as the position, so that a redefinition's reference to its own
  // name means the original. A base that does not resolve falls back to anyType.
  const Type* base = derivation->base ? type_named(adopt(document, *derivation->base), &document, derivation)
                                      : model_.any_type;
  if (!base) base = model_.any_type;
  type.base = base;
  type.method = extension ? kExtension : kRestriction;
  collect_attributes(document, *derivation, own, prohibited, own_wildcard, nullptr, 0);
  if (extension) {
    // An extension keeps every base use that it does not redeclare and cannot prohibit any. Its
    // wildcard is the union of its own and the base's when both exist; otherwise it is whichever
    // one exists.
    type.attributes = merged_uses(base->attributes, own, {});
    if (own_wildcard && base->attribute_wildcard) {
      own_wildcard->namespaces =
          constraint_union(own_wildcard->namespaces, base->attribute_wildcard->namespaces);
      type.attribute_wildcard = own_wildcard;
    } else {
      type.attribute_wildcard = own_wildcard ? own_wildcard : base->attribute_wildcard;
    }
  } else {
    // A restriction applies its prohibitions and keeps only its own wildcard, so the base's
    // wildcard is not inherited.
    type.attributes = merged_uses(base->attributes, own, prohibited);
    type.attribute_wildcard = own_wildcard;
  }
  if (simple) {
    type.content = ContentKind::Simple;
    // The content's base is the base type itself when that is simple, or else the base's content
    // type, or anySimpleType when neither exists.
    const Type* content_base = base->simple ? base : base->content_type;
    if (!content_base) content_base = model_.any_simple_type;
    if (extension) {
      type.content_type = content_base;
      return;
    }
    // A restriction of simple content makes a new anonymous simple type, owned by the model. It is
    // copied from the start type, which is the inline simpleType child when there is one, and the
    // restriction's facets are then applied to it.
    Type& value = model_.type_store.emplace_back();
    value.simple = true;
    const Type* start = content_base;
    if (const SchemaNode* inner = first_child(document, *derivation, {"simpleType"}))
      start = type_of_node(document, *inner);
    value.variety = start->variety;
    value.builtin = start->builtin;
    value.white_space = start->white_space;
    value.facets = start->facets;
    value.item_type = start->item_type;
    value.members = start->members;
    value.base = start;
    apply_facets(value, document, *derivation);
    type.content_type = &value;
    return;
  }
  own_particle = particle_in(*derivation);
  // An empty particle of its own counts as no particle.
  if (particle_is_empty(own_particle)) own_particle = nullptr;
  const Particle* particle = own_particle;
  // Extending a base whose particle is non-empty gives the base particle alone when there is no
  // particle of its own. Otherwise it builds a new sequence of the base particle followed by the
  // own particle, which is nullable only when both parts are.
  if (extension && !base->simple && base->particle && !particle_is_empty(base->particle)) {
    if (!own_particle) {
      particle = base->particle;
    } else {
      Particle& joined = new_particle();
      joined.kind = Particle::Kind::Sequence;
      joined.children = {base->particle, own_particle};
      joined.content_nullable = base->particle->nullable() && own_particle->nullable();
      particle = &joined;
    }
  }
  // This branch is reached only when neither the base nor the own particle remained.
  if (extension && base->content == ContentKind::Simple && !particle) {
    // Extending simple content through complexContent keeps the simple content.
    type.content = ContentKind::Simple;
    type.content_type = base->content_type;
    return;
  }
  type.particle = particle;
  // Extending a mixed base stays mixed even when mixed was not set on the type.
  if (extension && base->content == ContentKind::Mixed) mixed = true;
  type.content = !particle ? (mixed ? ContentKind::Mixed : ContentKind::Empty)
                           : (mixed ? ContentKind::Mixed : ContentKind::ElementOnly);
}

}  // namespace quorbin::core::validate
