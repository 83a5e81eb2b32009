// The passes run over every document after its main pass: gregorian pattern types, inherited
// patterns and the expansion of model-group and attribute-group references.

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "core/schema_parser/mod/reader_internal.h"

namespace quorbin::core {
namespace {

constexpr std::string_view kGregorianNamespace = "urn:quorbin:builtins:gregorian";
constexpr std::string_view kTimeZoneSuffix = "(?:Z|[+-](?:(?:0[0-9]|1[0-3]):[0-5][0-9]|14:00))?";

struct GregorianType {
  BuiltinType builtin;
  std::string_view name;
  std::string_view pattern;
};

constexpr std::array<GregorianType, 5> kGregorianTypes = {{
    {BuiltinType::GYearMonth, "GYearMonth",
     "-?(?:[0-9]{4}|[1-9][0-9]{4,})-(?:0[1-9]|1[0-2])"},
    {BuiltinType::GYear, "GYear", "-?(?:[0-9]{4}|[1-9][0-9]{4,})"},
    {BuiltinType::GMonthDay, "GMonthDay",
     "--(?:02-(?:0[1-9]|1[0-9]|2[0-9])|(?:04|06|09|11)-(?:0[1-9]|[12][0-9]|30)|"
     "(?:01|03|05|07|08|10|12)-(?:0[1-9]|[12][0-9]|3[01]))"},
    {BuiltinType::GDay, "GDay", "---(?:0[1-9]|[12][0-9]|3[01])"},
    {BuiltinType::GMonth, "GMonth", "--(?:0[1-9]|1[0-2])"},
}};

const GregorianType* gregorian(BuiltinType type) {
  for (const GregorianType& g : kGregorianTypes)
    if (g.builtin == type) return &g;
  return nullptr;
}

// Rewrites a gregorian built-in to its pattern type, looking through Boxed and into ListOf.
void rewrite_gregorian(TypeRef& ref, std::set<BuiltinType>& met) {
  switch (ref.kind()) {
    case TypeRef::Kind::Boxed:
    case TypeRef::Kind::ListOf: rewrite_gregorian(ref.inner(), met); return;
    case TypeRef::Kind::Named: return;
    case TypeRef::Kind::Builtin:
      if (const GregorianType* g = gregorian(ref.builtin_type())) {
        met.insert(g->builtin);
        ref = TypeRef::named(QName{std::string(kGregorianNamespace), std::string(g->name)});
      }
      return;
  }
}

void for_each_type_ref(TypeDef& def, const std::function<void(TypeRef&)>& visit) {
  if (ComplexTypeDef* complex = def.complex()) {
    for (IrField& field : complex->fields) visit(field.type);
  } else if (ChoiceDef* choice = def.choice()) {
    for (ChoiceAlternative& alternative : choice->alternatives) visit(alternative.type);
  } else if (EnumerationDef* enumeration = def.enumeration()) {
    visit(enumeration->base);
  } else if (SimpleTypeDef* simple = def.simple()) {
    visit(simple->base);
  }
}

// The element fields of a group whose reference may occur twice or more hold every occurrence.
void repeat_elements(std::span<IrField> fields) {
  for (IrField& field : fields)
    if (field.kind == IrFieldKind::Element || field.kind == IrFieldKind::Any)
      field.max_occurs = std::nullopt;
}

// Appends the fields of `name` with the fields of its own group references spliced in where
// they were read. A group met again while it is being expanded adds nothing, which also bounds
// the recursion by the number of groups; `budget` bounds the visits and the output, which nested
// references could otherwise multiply. With `expanded`, a group is expanded at most once: an
// attribute group met again could only repeat attributes.
void expand_group(const QName& name, const std::map<QName, GroupDef>& registry,
                  std::set<QName>& active, std::set<QName>* expanded, size_t& budget,
                  std::vector<IrField>& out) {
  auto it = registry.find(name);
  if (it == registry.end() || active.contains(name) ||
      active.size() >= xsd_readers::kMaxNesting || (expanded && !expanded->insert(name).second))
    return;
  const GroupDef& group = it->second;
  // Each visit costs one, so references to empty groups are bounded too.
  if (group.fields.size() + 1 > budget) return;
  budget -= group.fields.size() + 1;
  active.insert(name);
  // References are recorded in reading order, so their positions never decrease; each one goes
  // before the own field at its position, or after the last.
  size_t next_field = 0;
  for (const GroupRef& ref : group.group_refs) {
    size_t at = std::min<uint64_t>(ref.position, group.fields.size());
    for (; next_field < at; ++next_field) out.push_back(group.fields[next_field]);
    const size_t first = out.size();
    expand_group(ref.group, registry, active, expanded, budget, out);
    if (ref.repeats) repeat_elements(std::span(out).subspan(first));
  }
  for (; next_field < group.fields.size(); ++next_field) out.push_back(group.fields[next_field]);
  active.erase(name);
}

// Fields copied by one run of the pass, over all references: generous for any real schema; a
// document whose references multiply past it is not one.
constexpr size_t kExpansionBudget = size_t{1} << 18;

// The attributes of one holder, so that a group reached twice, or naming what the type declares
// itself, adds each attribute (and the attribute wildcard) once.
class HeldAttributes {
 public:
  explicit HeldAttributes(const std::vector<IrField>& fields) {
    for (const IrField& field : fields) (void)take(field);
  }
  // Whether `field` is an attribute not held before; it is held afterwards.
  [[nodiscard]] bool take(const IrField& field) {
    if (field.kind == IrFieldKind::AnyAttributes) return !std::exchange(wildcard_, true);
    return field.kind == IrFieldKind::Attribute &&
           names_.emplace(field.xml_name, field.namespace_uri).second;
  }

 private:
  std::set<std::pair<std::string, std::optional<std::string>>> names_;
  bool wildcard_ = false;
};

}  // namespace

void apply_gregorian_types(SchemaIR& ir) {
  std::set<BuiltinType> met;
  auto visit = [&](TypeRef& ref) { rewrite_gregorian(ref, met); };
  for (auto& [name, def] : ir.types) {
    // The pattern types themselves stand on the built-ins they check.
    if (name.namespace_uri == kGregorianNamespace) continue;
    for_each_type_ref(def, visit);
  }
  for (auto& [name, decl] : ir.elements) visit(decl.type);
  for (BuiltinType builtin : met) {
    const GregorianType& g = *gregorian(builtin);
    QName key{std::string(kGregorianNamespace), std::string(g.name)};
    if (ir.types.contains(key)) continue;
    SimpleTypeDef def;
    def.name = key.local;
    def.namespace_uri = key.namespace_uri;
    def.base = TypeRef::builtin(builtin);
    def.documentation = "Validated W3C Gregorian partial date";
    def.facets.patterns.push_back(std::string(g.pattern) + std::string(kTimeZoneSuffix));
    ir.insert_type(std::move(def));
  }
}

void inherit_patterns(SchemaIR& ir) {
  for (auto& [name, def] : ir.types) {
    SimpleTypeDef* simple = def.simple();
    if (!simple || !simple->base.is_named()) continue;
    // The chain from the nearest base outwards, stopping at a cycle or a non-simple type.
    std::vector<const SimpleTypeDef*> chain;
    std::set<QName> visited{name};
    const TypeRef* base = &simple->base.unboxed();
    while (base->kind() == TypeRef::Kind::Named && visited.insert(base->name()).second) {
      const TypeDef* next = ir.find_type(base->name());
      if (!next || !next->simple()) break;
      chain.push_back(next->simple());
      base = &next->simple()->base.unboxed();
    }
    std::vector<std::string>& own = simple->facets.patterns;
    for (auto step = chain.rbegin(); step != chain.rend(); ++step)
      for (const std::string& pattern : (*step)->facets.patterns)
        if (std::ranges::find(own, pattern) == own.end()) own.push_back(pattern);
  }
}

void resolve_pending_group_refs(SchemaIR& ir, LoadContext& load) {
  std::vector<PendingGroupRef> pending = std::move(load.pending_group_refs);
  load.pending_group_refs.clear();
  std::map<QName, size_t> inserted;  // per holder, by earlier references
  std::map<QName, HeldAttributes> held;
  size_t budget = kExpansionBudget;
  // A reference left for a document further up counts its position in the fields as they are now.
  auto keep = [&](PendingGroupRef& entry) {
    entry.ref.position += inserted[entry.holder];
    load.pending_group_refs.push_back(std::move(entry));
  };
  for (PendingGroupRef& entry : pending) {
    bool nested_document = load.depth != 0;
    const std::map<QName, GroupDef>& registry = load.groups(entry.space);
    // A redefinition further up replaces an attribute group for every document of the set, so
    // attribute groups are expanded once the whole set is read.
    if (nested_document && entry.space == GroupSpace::Attribute) {
      keep(entry);
      continue;
    }
    if (!registry.contains(entry.ref.group)) {
      if (nested_document) keep(entry);
      continue;
    }
    TypeDef* holder = ir.find_type(entry.holder);
    ComplexTypeDef* complex = holder ? holder->complex() : nullptr;
    if (!complex) {
      // Read by a document further up; that document expands it after its own main pass.
      if (nested_document && !holder) keep(entry);
      continue;
    }
    std::set<QName> active;
    std::set<QName> expanded;
    const bool attributes = entry.space == GroupSpace::Attribute;
    std::vector<IrField> fields;
    expand_group(entry.ref.group, registry, active, attributes ? &expanded : nullptr, budget,
                 fields);
    if (entry.ref.repeats) repeat_elements(fields);
    TypeDef* into = entry.into_choice ? ir.find_type(*entry.into_choice) : nullptr;
    if (ChoiceDef* choice = into ? into->choice() : nullptr) {
      for (IrField& f : fields)
        if (f.kind == IrFieldKind::Element || f.kind == IrFieldKind::Any)
          choice->alternatives.push_back({std::move(f.name), std::move(f.xml_name),
                                          std::move(f.namespace_uri), std::move(f.documentation),
                                          std::move(f.type)});
      continue;
    }
    if (attributes) {
      HeldAttributes& attributes = held.try_emplace(entry.holder, complex->fields).first->second;
      std::erase_if(fields, [&](const IrField& f) { return !attributes.take(f); });
    }
    size_t& done = inserted[entry.holder];
    size_t at = std::min<uint64_t>(entry.ref.position + done, complex->fields.size());
    complex->fields.insert(complex->fields.begin() + static_cast<ptrdiff_t>(at), fields.begin(),
                           fields.end());
    done += fields.size();
  }
}

}  // namespace quorbin::core
