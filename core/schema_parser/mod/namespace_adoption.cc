/*
 * Applies chameleon inclusion to a schema IR. An Adopter bound to one target namespace fills in
 * each absent namespace it reaches, walking type definitions, fields, content models, UPA
 * particles and wildcards recursively. Maps and sets keyed by QName are rebuilt through rekeyed,
 * because a key cannot change in place. adopt_namespace runs the Adopter over a whole SchemaIR and
 * marks documents that have no namespace of their own; adopt_group_namespace does the same for the
 * groups and pending group references recorded in a LoadContext after a given point.
 */
#include "core/schema_parser/mod/namespace_adoption.h"

#include <map>
#include <set>
#include <utility>

namespace quorbin::core {
namespace {

class Adopter {
 public:
  // Only a reference to `target` is kept, so the string must outlive the Adopter; both callers
  // pass their own parameter.
  explicit Adopter(const std::string& target) : target_(target) {}

  void name(QName& q) const {
    // Only an absent namespace is filled; an empty one, which marks an unqualified local name,
    // stays as it is.
    if (!q.namespace_uri) q.namespace_uri = target_;
  }
  void namespace_of(std::optional<std::string>& ns) const {
    if (!ns) ns = target_;
  }

  // Boxed and ListOf recurse into their inner reference until a Named or Builtin one is reached.
  void type(TypeRef& ref) const {
    switch (ref.kind()) {
      case TypeRef::Kind::Named: name(ref.name()); break;
      case TypeRef::Kind::Boxed:
      case TypeRef::Kind::ListOf: type(ref.inner()); break;
      case TypeRef::Kind::Builtin: break;
    }
  }

  void field(IrField& f) const {
    type(f.type);
    // Unqualified local names hold the empty namespace and stay as they are.
    if (f.kind == IrFieldKind::Element || f.kind == IrFieldKind::Attribute)
      namespace_of(f.namespace_uri);
  }

  void model(ContentModel& m) const {
    // Only element leaves carry a name; other kinds only pass the walk on to their children.
    if (m.kind == ContentModel::Kind::ElementLeaf || m.kind == ContentModel::Kind::ElementRefLeaf)
      name(m.name);
    for (ContentModel& child : m.children) model(child);
  }

  void definition(TypeDef& def) const {
    if (auto* c = def.complex()) {
      namespace_of(c->namespace_uri);
      for (IrField& f : c->fields) field(f);
      if (c->base) name(*c->base);
    } else if (auto* e = def.enumeration()) {
      namespace_of(e->namespace_uri);
      type(e->base);
    } else if (auto* ch = def.choice()) {
      namespace_of(ch->namespace_uri);
      for (ChoiceAlternative& a : ch->alternatives) {
        type(a.type);
        // Union members have no XML name and stay without namespace.
        if (!a.xml_name.empty()) namespace_of(a.namespace_uri);
      }
    } else if (auto* s = def.simple()) {
      namespace_of(s->namespace_uri);
      type(s->base);
    }
  }

  // The UPA check looks groups and base types up by name, so its model moves with the IR.
  void particle(UpaParticle& p) const {
    switch (p.kind) {
      case UpaParticle::Kind::Element:
      case UpaParticle::Kind::ElementRef:
      case UpaParticle::Kind::GroupRef:
      case UpaParticle::Kind::Extension: name(p.name); break;
      case UpaParticle::Kind::Wildcard: wildcard(p.wildcard); break;
      default: break;
    }
    for (UpaParticle& child : p.children) particle(child);
  }

  void wildcard(NamespaceConstraint& w) const {
    if (w.kind == NamespaceConstraint::Kind::Other) namespace_of(w.other_target);
    // Applies only when target is present but its value tests false.
    if (w.target && !*w.target) {
      // ##targetNamespace of a document without one: the including namespace now.
      w.names.erase(std::nullopt);
      w.names.insert(target_);
      *w.target = target_;
    }
  }

  void upa_model(UpaModel& m) const {
    // The UPA maps are keyed by QName too, so they are rebuilt rather than edited in place.
    m.complex_types = rekeyed(m.complex_types, [&](UpaParticle& p) { particle(p); });
    m.groups = rekeyed(m.groups, [&](UpaParticle& p) { particle(p); });
    for (auto& [label, content] : m.anonymous_types) particle(content);
  }

  void group(GroupDef& g) const {
    for (IrField& f : g.fields) field(f);
    for (GroupRef& r : g.group_refs) name(r.group);
  }

  template <class Value, class Fix>
  std::map<QName, Value> rekeyed(std::map<QName, Value>& from, Fix fix) const {
    std::map<QName, Value> out;
    for (auto& [key, value] : from) {
      // The key is copied because std::map keys are const; the value is fixed in place and then
      // moved out, and each caller replaces `from` with the result.
      QName k = key;
      name(k);
      fix(value);
      // If two keys become equal after adoption, for example Foo with no namespace and Foo already
      // in the target namespace, the one visited later replaces the earlier.
      out.insert_or_assign(std::move(k), std::move(value));
    }
    return out;
  }

  std::set<QName> rekeyed(const std::set<QName>& from) const {
    std::set<QName> out;
    for (QName k : from) {
      name(k);
      out.insert(std::move(k));
    }
    return out;
  }

 private:
  const std::string& target_;
};

}  // namespace

void adopt_namespace(SchemaIR& ir, const std::string& target_namespace) {
  Adopter adopt(target_namespace);
  ir.types = adopt.rekeyed(ir.types, [&](TypeDef& d) { adopt.definition(d); });
  ir.elements = adopt.rekeyed(ir.elements, [&](ElementDecl& e) {
    adopt.namespace_of(e.namespace_uri);
    adopt.type(e.type);
    if (e.substitution_group) adopt.name(*e.substitution_group);
  });
  ir.attributes = adopt.rekeyed(ir.attributes, [&](TypeRef& t) { adopt.type(t); });
  ir.content_models = adopt.rekeyed(ir.content_models, [&](ContentModel& m) { adopt.model(m); });
  ir.substitution_groups = adopt.rekeyed(ir.substitution_groups, [&](std::vector<QName>& members) {
    for (QName& m : members) adopt.name(m);
  });
  ir.abstract_elements = adopt.rekeyed(ir.abstract_elements);
  ir.substitution_blocked = adopt.rekeyed(ir.substitution_blocked);
  ir.ordered_content_types = adopt.rekeyed(ir.ordered_content_types);
  for (UpaModel& model : ir.upa_models) adopt.upa_model(model);
  for (SchemaDocument& document : ir.documents)
    if (!document.target_namespace && !document.adopted_namespace)
      document.adopted_namespace = target_namespace;
}

void adopt_group_namespace(LoadContext& context, size_t first_logged,
                           uint32_t last_document_before, const std::string& target_namespace) {
  Adopter adopt(target_namespace);
  for (PendingGroupRef& pending : context.pending_group_refs) {
    // Documents numbered up to last_document_before keep their references unchanged.
    if (pending.document <= last_document_before) continue;
    adopt.name(pending.holder);
    adopt.name(pending.ref.group);
  }
  for (size_t i = first_logged; i < context.group_log.size(); ++i) {
    auto& [name, group, space] = context.group_log[i];
    // Groups that already have a namespace keep their keys.
    if (name.namespace_uri) continue;
    std::map<QName, GroupDef>& registry = context.groups(space);
    // The entry is erased under its old key before the rename; `group` refers to the log entry, so
    // the log sees the adopted names too, and the registry gets a copy under the new key.
    registry.erase(name);
    adopt.name(name);
    adopt.group(group);
    registry.insert_or_assign(name, group);
  }
}

}  // namespace quorbin::core
