/*
 * Implements the accessors of the loader IR's variant-backed types and the table operations of
 * SchemaIR and LoadContext. TypeRef and TypeDef dispatch on their variant payload. A simple type
 * sits behind a Box, so TypeDef's name, namespace and simple accessors branch on that alternative.
 * SchemaIR keys types and elements by QName, with later insertions replacing earlier ones, and
 * merge folds another IR into this one. LoadContext records each group registration twice: in its
 * space's map and in the ordered log.
 */
#include "core/ir/schema_ir.h"

#include <algorithm>

namespace quorbin::core {

// Boxed is tried first; for a Builtin or Named reference std::get throws std::bad_variant_access.
const TypeRef& TypeRef::inner() const {
  if (const auto* b = std::get_if<Boxed>(&payload_)) return *b->inner;
  return *std::get<ListOf>(payload_).inner;
}

TypeRef& TypeRef::inner() {
  if (auto* b = std::get_if<Boxed>(&payload_)) return *b->inner;
  return *std::get<ListOf>(payload_).inner;
}

// Loops so nested wrappers unwrap fully: Boxed(Boxed(Named x)) yields the Named x reference, while
// a ListOf is returned as is, even with a Boxed inside.
const TypeRef& TypeRef::unboxed() const {
  const TypeRef* ref = this;
  while (ref->kind() == Kind::Boxed) ref = &ref->inner();
  return *ref;
}

// Kinds are compared first, so Boxed(Named a) never equals Named a; Boxed and ListOf then recurse
// on their inner references.
bool operator==(const TypeRef& a, const TypeRef& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case TypeRef::Kind::Builtin: return a.builtin_type() == b.builtin_type();
    case TypeRef::Kind::Named: return a.name() == b.name();
    case TypeRef::Kind::Boxed:
    case TypeRef::Kind::ListOf: return a.inner() == b.inner();
  }
  return false;
}

const std::string& TypeDef::name() const {
  return std::visit(
      [](const auto& def) -> const std::string& {
        // The simple alternative is reached through the Box's ->, the other three are held by
        // value.
        if constexpr (std::is_same_v<std::decay_t<decltype(def)>, Box<SimpleTypeDef>>)
          return def->name;
        else
          return def.name;
      },
      payload_);
}

void TypeDef::rename(std::string name) {
  std::visit(
      [&](auto& def) {
        if constexpr (std::is_same_v<std::decay_t<decltype(def)>, Box<SimpleTypeDef>>)
          def->name = std::move(name);
        else
          def.name = std::move(name);
      },
      payload_);
}

const std::optional<std::string>& TypeDef::namespace_uri() const {
  return std::visit(
      [](const auto& def) -> const std::optional<std::string>& {
        if constexpr (std::is_same_v<std::decay_t<decltype(def)>, Box<SimpleTypeDef>>)
          return def->namespace_uri;
        else
          return def.namespace_uri;
      },
      payload_);
}

SimpleTypeDef* TypeDef::simple() {
  auto* boxed = std::get_if<Box<SimpleTypeDef>>(&payload_);
  return boxed ? &**boxed : nullptr;
}

const SimpleTypeDef* TypeDef::simple() const {
  const auto* boxed = std::get_if<Box<SimpleTypeDef>>(&payload_);
  return boxed ? &**boxed : nullptr;
}

// insert_or_assign rather than insert, so a second definition with the same QName overwrites the
// first.
void SchemaIR::insert_type(TypeDef def) {
  QName key = def.qname();
  types.insert_or_assign(std::move(key), std::move(def));
}

void SchemaIR::insert_element(ElementDecl decl) {
  QName key = decl.qname();
  // Runs before the move, and appends on every call, so inserting one element twice lists it twice
  // under its head.
  if (decl.substitution_group) substitution_groups[*decl.substitution_group].push_back(key);
  elements.insert_or_assign(std::move(key), std::move(decl));
}

// Maps are overwritten by `from`, sets are united, and substitution member lists are concatenated
// without removing duplicates. UPA models are compared by value, and documents by same_document,
// before being appended.
void SchemaIR::merge(const SchemaIR& from) {
  for (const auto& [name, def] : from.types) types.insert_or_assign(name, def);
  for (const auto& [name, decl] : from.elements) elements.insert_or_assign(name, decl);
  for (const auto& [name, type] : from.attributes) attributes.insert_or_assign(name, type);
  for (const auto& [name, model] : from.content_models) content_models.insert_or_assign(name, model);
  abstract_elements.insert(from.abstract_elements.begin(), from.abstract_elements.end());
  substitution_blocked.insert(from.substitution_blocked.begin(), from.substitution_blocked.end());
  ordered_content_types.insert(from.ordered_content_types.begin(),
                               from.ordered_content_types.end());
  for (const auto& [head, members] : from.substitution_groups) {
    auto& into = substitution_groups[head];
    into.insert(into.end(), members.begin(), members.end());
  }
  for (const UpaModel& model : from.upa_models)
    if (std::find(upa_models.begin(), upa_models.end(), model) == upa_models.end())
      upa_models.push_back(model);
  for (const SchemaDocument& document : from.documents) {
    auto same = [&](const SchemaDocument& d) { return d.same_document(document); };
    if (std::find_if(documents.begin(), documents.end(), same) == documents.end())
      documents.push_back(document);
  }
}

const TypeDef* SchemaIR::find_type(const QName& name) const {
  auto it = types.find(name);
  return it == types.end() ? nullptr : &it->second;
}

TypeDef* SchemaIR::find_type(const QName& name) {
  auto it = types.find(name);
  return it == types.end() ? nullptr : &it->second;
}

// Goes through unboxed(), so a field boxed by recursion analysis still finds its choice; a ListOf
// type is not named and gives null.
const ChoiceDef* SchemaIR::item_choice(const IrField& field) const {
  if (field.kind != IrFieldKind::Element || !field.xml_name.empty() || !field.type.is_named())
    return nullptr;
  const TypeDef* def = find_type(field.type.unboxed().name());
  const ChoiceDef* choice = def ? def->choice() : nullptr;
  if (!choice) return nullptr;
  // One alternative with an XML name is enough; a choice whose alternatives all lack one is taken
  // as a union.
  for (const ChoiceAlternative& alt : choice->alternatives)
    if (!alt.xml_name.empty()) return choice;
  return nullptr;  // a union
}

const ElementDecl* SchemaIR::find_element(const QName& name) const {
  auto it = elements.find(name);
  return it == elements.end() ? nullptr : &it->second;
}

const TypeRef* SchemaIR::find_attribute(const QName& name) const {
  auto it = attributes.find(name);
  return it == attributes.end() ? nullptr : &it->second;
}

// The log gets copies before name and group are moved into the registry; reversing the two lines
// would log moved-from values.
void LoadContext::register_group(QName name, GroupDef group, GroupSpace space) {
  group_log.push_back({name, group, space});
  groups(space).insert_or_assign(std::move(name), std::move(group));
}

}  // namespace quorbin::core
