#include "core/schema_parser/from_ir/schema_from_ir.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/schema/content_pattern.h"

namespace quorbin::core {

namespace {

using Visited = std::set<QName>;

[[nodiscard]] bool has_facet(const RestrictionFacets& f) {
  return f.min_inclusive || f.max_inclusive || f.min_exclusive || f.max_exclusive ||
         f.min_length || f.max_length || f.length || !f.patterns.empty() ||
         !f.enumerations.empty() || f.white_space || f.total_digits || f.fraction_digits;
}

[[nodiscard]] FieldKind field_kind(IrFieldKind kind) {
  switch (kind) {
    case IrFieldKind::Element: return FieldKind::Element;
    case IrFieldKind::Attribute: return FieldKind::Attribute;
    case IrFieldKind::Text: return FieldKind::Text;
    case IrFieldKind::Any: return FieldKind::Wildcard;
    case IrFieldKind::AnyAttributes: return FieldKind::Attributes;
  }
  return FieldKind::Element;
}

[[nodiscard]] FieldType simple(SimpleType type) { return FieldType::simple(std::move(type)); }

// A union is the one kind of choice whose alternatives carry no XML names.
[[nodiscard]] bool is_union(const ChoiceDef& choice) {
  for (const ChoiceAlternative& alt : choice.alternatives)
    if (!alt.xml_name.empty()) return false;
  return true;
}

// What a type whose whole content is one choice of elements reads as: one optional field per
// element (the first of each name) or wildcard, as a choice that is not extracted reads.
[[nodiscard]] ComplexTypeDef choice_content(const ChoiceDef& choice) {
  ComplexTypeDef type;
  type.name = choice.name;
  type.namespace_uri = choice.namespace_uri;
  type.documentation = choice.documentation;
  for (const ChoiceAlternative& alt : choice.alternatives) {
    const bool taken = std::ranges::any_of(type.fields, [&](const IrField& f) {
      return f.xml_name == alt.xml_name && f.namespace_uri == alt.namespace_uri;
    });
    if (alt.xml_name.empty() || taken) continue;
    IrField field;
    field.name = alt.name;
    field.xml_name = alt.xml_name;
    field.namespace_uri = alt.namespace_uri;
    field.type = alt.type;
    field.min_occurs = 0;
    field.kind =
        alt.xml_name == MixedBranch::kWildcardName ? IrFieldKind::Any : IrFieldKind::Element;
    type.fields.push_back(std::move(field));
  }
  return type;
}

// Builds the Schema records of one IR. A type is built anew wherever the rules ask for it, but
// the result depends only on which of the types it reaches are being built further up, so
// builds are shared by (type, that subset): a type referenced from many places, or derived
// along a long chain, is built once instead of once per path.
class IrSchemaBuilder {
 public:
  using TypeIndex = uint32_t;

  explicit IrSchemaBuilder(const SchemaIR& ir) : ir_(ir) {
    for (const auto& [name, def] : ir_.types) {
      index_.emplace(name, static_cast<TypeIndex>(names_.size()));
      names_.push_back(&name);
    }
    touched_.resize(names_.size());
    for (const auto& [name, def] : ir_.types) {
      const ChoiceDef* choice = def.choice();
      if (choice && !is_union(*choice)) choice_types_.emplace(name, choice_content(*choice));
    }
    index_derivations();
  }

  [[nodiscard]] Result<SchemaRef> build_type(const QName& name, const ComplexTypeDef& type,
                                             Visited& visited) {
    std::pair<TypeIndex, std::vector<TypeIndex>> key{index_.at(name), relevant(name, visited)};
    if (const auto hit = built_.find(key); hit != built_.end() && links_open(hit->second.links)) {
      note_links(hit->second.links);
      return hit->second.schema;
    }
    // Simple-type cycles are tracked per complex type, so a build never depends on its caller's.
    std::set<QName> outer = std::exchange(resolving_, {});
    auto slot = std::make_shared<SchemaBackRef>();
    std::shared_ptr<SchemaBackRef> enclosing = std::exchange(open_slots_[name], slot);
    open_links_.emplace_back();
    Result<SchemaRef> schema = build_fresh(name, type, visited);
    std::vector<std::shared_ptr<SchemaBackRef>> links = std::move(open_links_.back());
    open_links_.pop_back();
    if (enclosing) open_slots_[name] = std::move(enclosing);
    else open_slots_.erase(name);
    resolving_ = std::move(outer);
    if (!schema) return schema;
    slot->target = *schema;
    std::erase(links, slot);
    note_links(links);
    built_.insert_or_assign(std::move(key), Built{*schema, std::move(links)});
    return schema;
  }

  // The complex type that the type `name` is read as: itself, or for a type whose whole content
  // is one choice of elements, the one made for it. Null for any other type, or none.
  [[nodiscard]] const ComplexTypeDef* complex_of(const QName& name) const {
    const TypeDef* def = ir_.find_type(name);
    if (const ComplexTypeDef* complex = def ? def->complex() : nullptr) return complex;
    const auto made = choice_types_.find(name);
    return made == choice_types_.end() ? nullptr : &made->second;
  }

  [[nodiscard]] Result<FieldType> field_type(const TypeRef& ref, Visited& visited) {
    const TypeRef& r = ref.unboxed();
    switch (r.kind()) {
      case TypeRef::Kind::Builtin: return simple(SimpleType::from_builtin_ranged(r.builtin_type()));
      case TypeRef::Kind::ListOf: {
        Result<FieldType> item = field_type(r.inner(), visited);
        if (!item) return item;
        if (item->kind() != FieldType::Kind::Simple)
          return simple(SimpleType::of(SimpleType::Kind::Untyped));
        return simple(SimpleType::list_of(item->simple_type()));
      }
      case TypeRef::Kind::Named: return named_field_type(r.name(), visited);
      case TypeRef::Kind::Boxed: break;  // looked through above
    }
    return simple(SimpleType::of(SimpleType::Kind::String));
  }

 private:
  [[nodiscard]] Result<FieldType> named_field_type(const QName& name, Visited& visited) {
    const TypeDef* def = ir_.find_type(name);
    if (!def) return simple(SimpleType::of(SimpleType::Kind::String));
    // Building recurses once per level of named types; a hostile chain must not exhaust the
    // stack. No instance could be read that deep anyway (the reader stops at 256 levels).
    if (nesting_ >= kMaxTypeNesting)
      return fail(CoreError::schema_violation("Type definitions nest deeper than " +
                                              std::to_string(kMaxTypeNesting) + " levels"));
    ++nesting_;
    Result<FieldType> result = named_field_type_of(name, def, visited);
    --nesting_;
    return result;
  }

  [[nodiscard]] Result<FieldType> named_field_type_of(const QName& name, const TypeDef* def,
                                                      Visited& visited) {
    if (const ComplexTypeDef* complex = complex_of(name)) {
      if (visited.contains(name)) {
        // The type is being built further up: the field refers back to it, so nested content
        // of a recursive type keeps its fields instead of reading as an empty record.
        if (const auto open = open_slots_.find(name); open != open_slots_.end()) {
          note_links({open->second});
          return FieldType::complex(SchemaLink::back(open->second));
        }
        SchemaBuilder placeholder;
        placeholder.type_name = complex->name;
        placeholder.namespace_uri = complex->namespace_uri;
        return FieldType::complex(SchemaRef(Schema::build(std::move(placeholder))));
      }
      visited.insert(name);
      Result<SchemaRef> built = build_type(name, *complex, visited);
      visited.erase(name);
      if (!built) return std::unexpected(std::move(built.error()));
      return FieldType::complex(std::move(*built));
    }
    if (const EnumerationDef* enumeration = def->enumeration()) {
      std::vector<std::string> values;
      values.reserve(enumeration->members.size());
      for (const EnumMember& m : enumeration->members) values.push_back(m.value);
      return simple(SimpleType::enumeration(std::move(values)));
    }
    // Simple types and unions may name each other in a cycle the loader does not refuse; such a
    // type reads as text instead of recursing forever.
    if (!resolving_.insert(name).second) return simple(SimpleType::of(SimpleType::Kind::String));
    Result<FieldType> result = simple_or_union(*def, visited);
    resolving_.erase(name);
    return result;
  }

  [[nodiscard]] Result<FieldType> simple_or_union(const TypeDef& def, Visited& visited) {
    if (const ChoiceDef* choice = def.choice()) {
      std::vector<SimpleType> members;
      for (const ChoiceAlternative& alt : choice->alternatives) {
        Result<FieldType> member = field_type(alt.type, visited);
        if (!member) return member;
        members.push_back(member->kind() == FieldType::Kind::Simple
                              ? member->simple_type()
                              : SimpleType::of(SimpleType::Kind::Untyped));
      }
      return simple(SimpleType::union_of(std::move(members)));
    }
    const SimpleTypeDef& st = *def.simple();
    Result<FieldType> base = field_type(st.base, visited);
    if (!base || base->kind() != FieldType::Kind::Simple || !has_facet(st.facets)) return base;
    return simple(SimpleType::restricted(base->simple_type(), st.facets));
  }

  [[nodiscard]] Result<Field> convert_field(const IrField& f, Visited& visited) {
    // A list of items holds kind-value pairs; their branches carry the types.
    const bool items = items_of(f) != nullptr;
    Result<FieldType> type = items ? simple(SimpleType::of(SimpleType::Kind::String))
                                   : field_type(f.type, visited);
    if (!type) return std::unexpected(std::move(type.error()));
    const bool repeats = !f.max_occurs || *f.max_occurs > 1;
    Field field;
    field.name = f.name;
    field.xml_name = f.xml_name;
    field.namespace_uri = f.namespace_uri;
    field.default_value = f.default_value;
    field.fixed_value = f.fixed_value;
    field.type = repeats && type->kind() != FieldType::Kind::Repeated
                     ? FieldType::repeated(std::move(*type))
                     : std::move(*type);
    field.kind = field_kind(f.kind);
    field.nillable = f.nillable;
    return field;
  }

  // The base chain of `type`, direct base first, each complex type at most once.
  [[nodiscard]] std::vector<const ComplexTypeDef*> ancestors(const QName& name,
                                                             const ComplexTypeDef& type) const {
    std::vector<const ComplexTypeDef*> chain;
    std::set<QName> met{name};
    for (const std::optional<QName>* base = &type.base; *base && met.insert(**base).second;) {
      const ComplexTypeDef* complex = complex_of(**base);
      if (!complex) break;
      chain.push_back(complex);
      base = &complex->base;
    }
    return chain;
  }

  [[nodiscard]] Result<RegexRef> content_pattern(const QName& name) {
    const auto model = ir_.content_models.find(name);
    if (model == ir_.content_models.end()) return RegexRef();
    if (const auto hit = patterns_.find(name); hit != patterns_.end()) return hit->second;
    auto compiled = compile_content_pattern(model->second);
    if (!compiled)
      return fail(CoreError::schema_violation("Unsupported content model: " + compiled.error()));
    patterns_.emplace(name, *compiled);
    return *compiled;
  }

  // The branches of a list of items: one per element (or wildcard) the choice may hold, the
  // first of each name. An alternative for a nested sequence names its first element, which is
  // a branch of its own already: the sequence's elements are items one by one.
  [[nodiscard]] Result<void> add_branches(const ChoiceDef& choice, std::vector<MixedBranch>& out,
                                          Visited& visited) {
    for (const ChoiceAlternative& alt : choice.alternatives) {
      if (alt.xml_name.empty()) continue;
      const bool taken = std::ranges::any_of(out, [&](const MixedBranch& b) {
        return b.name == alt.xml_name && b.namespace_uri == alt.namespace_uri;
      });
      if (taken) continue;
      Result<FieldType> type = field_type(alt.type, visited);
      if (!type) return std::unexpected(std::move(type.error()));
      // Kinds name the branch an item is written with, so each is used once: name, name_2, ...
      std::string kind = alt.name;
      for (int n = 2; std::ranges::any_of(out, [&](const MixedBranch& b) { return b.kind == kind; });
           ++n)
        kind = alt.name + "_" + std::to_string(n);
      out.push_back({std::move(kind), alt.xml_name, alt.namespace_uri, std::move(*type)});
    }
    return {};
  }

  // The choice whose items `field` holds in document order: one that may repeat (an extracted
  // choice, or the items of mixed or ordered content).
  [[nodiscard]] const ChoiceDef* items_of(const IrField& field) const {
    return field.single_valued() ? nullptr : ir_.item_choice(field);
  }

  // The fields that `field` stands for: itself, or for a choice that does not repeat, one
  // optional field per element, as a choice that is not extracted has. At most one of them
  // occurs, so they lose no order.
  void add_sources(const IrField& field, std::vector<const IrField*>& sources) const {
    if (field.single_valued() && ir_.item_choice(field)) {
      for (const IrField& f : choice_types_.at(field.type.unboxed().name()).fields)
        sources.push_back(&f);
      return;
    }
    sources.push_back(&field);
  }

  [[nodiscard]] Result<SchemaRef> build_fresh(const QName& name, const ComplexTypeDef& type,
                                              Visited& visited) {
    Result<RegexRef> pattern = content_pattern(name);
    if (!pattern) return std::unexpected(std::move(pattern.error()));

    const std::vector<const ComplexTypeDef*> chain = ancestors(name, type);
    bool own_text = false;
    for (const IrField& f : type.fields) own_text |= f.kind == IrFieldKind::Text;
    SchemaBuilder builder;
    std::vector<const IrField*> sources;  // per built field
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      for (const IrField& f : (*it)->fields)
        if (!own_text || f.kind != IrFieldKind::Text) add_sources(f, sources);
    }
    for (const IrField& f : type.fields) add_sources(f, sources);
    for (const IrField* f : sources) {
      Result<Field> field = convert_field(*f, visited);
      if (!field) return std::unexpected(std::move(field.error()));
      builder.fields.push_back(std::move(*field));
    }
    builder.type_name = type.name;
    builder.namespace_uri = type.namespace_uri;
    builder.content_pattern = std::move(*pattern);
    builder.abstract = type.abstract;

    // Built while this type is not in `visited`: the item types are those of the type's own
    // fields, which were converted the same way. The record holds one list of items; a second
    // one (inherited, say) adds its branches to the first, whose list then holds both.
    std::vector<MixedBranch> branches;
    std::optional<Schema::Position> items_at;
    bool element_only = true;
    for (Schema::Position i = 0; i < sources.size(); ++i) {
      const ChoiceDef* choice = items_of(*sources[i]);
      if (!choice) continue;
      if (!items_at) items_at = i;
      if (auto added = add_branches(*choice, branches, visited); !added)
        return std::unexpected(std::move(added.error()));
    }
    // Character data is an item where the list has a branch for it (mixed and ordered content).
    for (const MixedBranch& b : branches) element_only &= b.name != "#text";

    std::vector<SchemaRef> derived;
    if (const auto it = derivations_.find(name); it != derivations_.end()) {
      const bool added = visited.insert(name).second;
      for (const QName& d : it->second) {
        if (visited.contains(d)) continue;
        Result<SchemaRef> schema = build_type(d, *ir_.find_type(d)->complex(), visited);
        if (!schema) {
          if (added) visited.erase(name);
          return schema;
        }
        derived.push_back(std::move(*schema));
      }
      if (added) visited.erase(name);
    }

    std::shared_ptr<Schema> schema = Schema::build(std::move(builder));
    if (items_at) schema->set_mixed_content(std::move(branches), *items_at, element_only);
    if (!derived.empty()) schema->replace_derivations(std::move(derived));
    return SchemaRef(std::move(schema));
  }

  [[nodiscard]] bool links_open(const std::vector<std::shared_ptr<SchemaBackRef>>& links) const {
    for (const auto& link : links) {
      bool open = false;
      for (const auto& [name, slot] : open_slots_) open |= slot == link;
      if (!open) return false;
    }
    return true;
  }

  // The innermost open build depends on `links` too, unless they are its own.
  void note_links(const std::vector<std::shared_ptr<SchemaBackRef>>& links) {
    if (open_links_.empty()) return;
    std::vector<std::shared_ptr<SchemaBackRef>>& into = open_links_.back();
    for (const auto& link : links)
      if (std::find(into.begin(), into.end(), link) == into.end()) into.push_back(link);
  }

  // For every complex type, the other complex types whose base chain reaches it, in map order.
  void index_derivations() {
    for (const auto& [name, def] : ir_.types) {
      const ComplexTypeDef* complex = def.complex();
      if (!complex) continue;
      std::set<QName> met;
      // The methods of the steps so far: an ancestor that blocks one of them takes no xsi:type
      // of this type.
      bool extended = false;
      bool restricted = false;
      for (const ComplexTypeDef* step = complex; step->base;) {
        const QName& base = *step->base;
        (step->derived_by_restriction ? restricted : extended) = true;
        const ComplexTypeDef* base_complex = complex_of(base);
        if (!base_complex || !met.insert(base).second) break;
        const bool blocked = (extended && base_complex->blocks_extension) ||
                             (restricted && base_complex->blocks_restriction);
        if (base != name && !blocked) derivations_[base].push_back(name);
        step = base_complex;
      }
    }
  }

  // The types whose presence in `visited` can change how `name` is built.
  [[nodiscard]] std::vector<TypeIndex> relevant(const QName& name, const Visited& visited) {
    std::vector<TypeIndex> key;
    if (visited.empty()) return key;
    const std::vector<bool>& reach = reachable(index_.at(name));
    for (const QName& v : visited) {
      const auto it = index_.find(v);
      if (it != index_.end() && reach[it->second]) key.push_back(it->second);
    }
    return key;
  }

  void add_refs(const TypeRef& ref, std::vector<TypeIndex>& out) const {
    const TypeRef* r = &ref;
    while (r->kind() == TypeRef::Kind::Boxed || r->kind() == TypeRef::Kind::ListOf) r = &r->inner();
    if (r->kind() != TypeRef::Kind::Named) return;
    if (const auto it = index_.find(r->name()); it != index_.end()) out.push_back(it->second);
  }

  // What building or converting a type looks at directly.
  [[nodiscard]] const std::vector<TypeIndex>& touched(TypeIndex type) {
    std::optional<std::vector<TypeIndex>>& cached = touched_[type];
    if (cached) return *cached;
    std::vector<TypeIndex> out;
    const QName& name = *names_[type];
    const TypeDef& def = *ir_.find_type(name);
    if (const ComplexTypeDef* complex = complex_of(name)) {
      for (const IrField& f : complex->fields) add_refs(f.type, out);
      for (const ComplexTypeDef* a : ancestors(name, *complex))
        for (const IrField& f : a->fields) add_refs(f.type, out);
      if (const auto it = derivations_.find(name); it != derivations_.end())
        for (const QName& d : it->second) out.push_back(index_.at(d));
    } else if (const ChoiceDef* choice = def.choice()) {
      for (const ChoiceAlternative& alt : choice->alternatives) add_refs(alt.type, out);
    } else if (const SimpleTypeDef* st = def.simple()) {
      add_refs(st->base, out);
    }
    cached = std::move(out);
    return *cached;
  }

  // The types reachable from `type` in one or more steps, as a bit per type.
  [[nodiscard]] const std::vector<bool>& reachable(TypeIndex type) {
    if (const auto hit = reach_.find(type); hit != reach_.end()) return hit->second;
    std::vector<bool> seen(names_.size(), false);
    std::vector<TypeIndex> work = touched(type);
    while (!work.empty()) {
      const TypeIndex next = work.back();
      work.pop_back();
      if (seen[next]) continue;
      seen[next] = true;
      const std::vector<TypeIndex>& more = touched(next);
      work.insert(work.end(), more.begin(), more.end());
    }
    return reach_.emplace(type, std::move(seen)).first->second;
  }

  const SchemaIR& ir_;
  std::map<QName, TypeIndex> index_;  // position in map order
  std::vector<const QName*> names_;
  std::map<QName, std::vector<QName>> derivations_;
  std::vector<std::optional<std::vector<TypeIndex>>> touched_;
  std::unordered_map<TypeIndex, std::vector<bool>> reach_;
  // A build that refers back to types built further up is reused only while those same builds
  // are still open: its back references must point to an enclosing record, which owns it.
  struct Built {
    SchemaRef schema;
    std::vector<std::shared_ptr<SchemaBackRef>> links;  // open builds it refers back to
  };
  std::map<std::pair<TypeIndex, std::vector<TypeIndex>>, Built> built_;
  std::map<QName, std::shared_ptr<SchemaBackRef>> open_slots_;  // types being built
  std::vector<std::vector<std::shared_ptr<SchemaBackRef>>> open_links_;  // per open build
  std::map<QName, RegexRef> patterns_;
  std::set<QName> resolving_;
  std::map<QName, ComplexTypeDef> choice_types_;  // see complex_of; made once, never changed
  static constexpr uint32_t kMaxTypeNesting = 512;
  uint32_t nesting_ = 0;
};

struct Root {
  QName name;
  TypeRef type;
  std::optional<std::string> default_value;  // of the element chosen, when one was
  std::optional<std::string> fixed_value;
};

[[nodiscard]] Result<Root> choose_root(const SchemaIR& ir, std::optional<std::string_view> root) {
  if (root) {
    for (const auto& [name, decl] : ir.elements)
      if (name.local == *root) return Root{name, decl.type, decl.default_value, decl.fixed_value};
    for (const auto& [name, def] : ir.types)
      if (name.local == *root) return Root{name, TypeRef::named(name)};
    return fail(CoreError::schema_violation("Root element or type '" + std::string(*root) +
                                            "' not found in schema"));
  }
  if (!ir.elements.empty()) {
    const auto& [name, decl] = *ir.elements.begin();
    return Root{name, decl.type, decl.default_value, decl.fixed_value};
  }
  if (!ir.types.empty()) {
    const QName& name = ir.types.begin()->first;
    return Root{name, TypeRef::named(name)};
  }
  return fail(CoreError::schema_violation("SchemaIR contains no elements or types"));
}

}  // namespace

Result<SchemaRef> build_root_schema(const SchemaIR& ir, std::optional<std::string_view> root) {
  Result<Root> chosen = choose_root(ir, root);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  IrSchemaBuilder builder(ir);
  Visited visited{chosen->name};
  const TypeRef& type = chosen->type.unboxed();
  if (type.kind() == TypeRef::Kind::Named) {
    if (const ComplexTypeDef* complex = builder.complex_of(type.name()))
      return builder.build_type(type.name(), *complex, visited);
  }
  Result<FieldType> value_type = builder.field_type(chosen->type, visited);
  if (!value_type) return std::unexpected(std::move(value_type.error()));
  SchemaBuilder simple_root;
  simple_root.type_name = chosen->name.local;
  simple_root.namespace_uri = chosen->name.namespace_uri;
  Field value;
  value.name = "value";
  value.xml_name = "value";
  value.type = std::move(*value_type);
  value.kind = FieldKind::Text;
  value.default_value = std::move(chosen->default_value);
  value.fixed_value = std::move(chosen->fixed_value);
  simple_root.fields.push_back(std::move(value));
  simple_root.simple_value = true;
  return SchemaRef(Schema::build(std::move(simple_root)));
}

}  // namespace quorbin::core
