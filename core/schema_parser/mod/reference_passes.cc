// The final passes over references: types of element and attribute references, the check that
// every type name names something, and simple content taken from complex bases.

#include <algorithm>
#include <set>
#include <string>

#include "core/schema/builtin_type.h"
#include "core/schema_parser/mod/final_pass_steps.h"

namespace quorbin::core {

namespace {

constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

[[nodiscard]] bool names_type(const SchemaIR& ir, const TypeRef& ref) {
  return ref.kind() == TypeRef::Kind::Named && ir.types.contains(ref.name());
}

// The type of the element `name`, following elements typed by other elements. None when the
// walk meets a name twice or ends at a name that is neither a type nor an element.
[[nodiscard]] const TypeRef* element_type(const SchemaIR& ir, const QName& name) {
  std::set<QName> seen;
  const QName* current = &name;
  while (seen.insert(*current).second) {
    const ElementDecl* decl = ir.find_element(*current);
    if (!decl) return nullptr;
    const TypeRef& type = decl->type;
    if (type.kind() == TypeRef::Kind::Builtin || names_type(ir, type)) return &type;
    if (type.kind() != TypeRef::Kind::Named) return nullptr;
    current = &type.name();
  }
  return nullptr;
}

void resolve_field(const SchemaIR& ir, IrField& field) {
  if (field.type.kind() != TypeRef::Kind::Named || names_type(ir, field.type)) return;
  if (field.kind == IrFieldKind::Element) {
    // A reference to a global element: that element's nillable holds for the field too.
    if (const ElementDecl* decl = ir.find_element(field.type.name()))
      field.nillable |= decl->nillable;
    if (const TypeRef* type = element_type(ir, field.type.name())) field.type = TypeRef(*type);
  } else if (field.kind == IrFieldKind::Attribute) {
    if (const TypeRef* type = ir.find_attribute(field.type.name())) field.type = TypeRef(*type);
  }
}

[[nodiscard]] bool is_xsd_builtin(const QName& name) {
  if (name.namespace_uri != kXsdNamespace) return false;
  const auto builtin = builtin_from_name(name.local);
  return builtin && builtin_xsd_name(*builtin) == name.local;
}

// The offending name, when `ref` names no type; Builtin passes.
[[nodiscard]] const QName* unresolved_in(const SchemaIR& ir, const TypeRef& ref) {
  const TypeRef* r = &ref;
  while (r->kind() == TypeRef::Kind::Boxed || r->kind() == TypeRef::Kind::ListOf) r = &r->inner();
  if (r->kind() == TypeRef::Kind::Named && !ir.types.contains(r->name())) return &r->name();
  return nullptr;
}

// " at line N" for the first occurrence of `local` in the document, or empty.
[[nodiscard]] std::string line_suffix(std::string_view text, std::string_view local) {
  const size_t at = text.find(local);
  if (at == std::string_view::npos) return {};
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n');
  return " at line " + std::to_string(line);
}

[[nodiscard]] SchemaError unresolved_error(
    const QName& name, std::string_view top_level_text,
    const std::vector<std::pair<std::string, std::string>>& referenced_texts) {
  std::string message = "Unresolved type " + name.display();
  if (std::string at = line_suffix(top_level_text, name.local); !at.empty())
    return SchemaError::resolution(message + at);
  for (const auto& [document, text] : referenced_texts) {
    if (std::string at = line_suffix(text, name.local); !at.empty())
      return SchemaError::resolution(message + at).in_document(document);
  }
  return SchemaError::resolution(message);
}

// The first unresolved reference of one type definition, in the order the check reports them.
[[nodiscard]] const QName* first_unresolved(const SchemaIR& ir, const TypeDef& def) {
  if (const ComplexTypeDef* complex = def.complex()) {
    if (complex->base && !is_xsd_builtin(*complex->base) && !ir.types.contains(*complex->base))
      return &*complex->base;
    for (const IrField& field : complex->fields)
      if (const QName* bad = unresolved_in(ir, field.type)) return bad;
  } else if (const EnumerationDef* enumeration = def.enumeration()) {
    return unresolved_in(ir, enumeration->base);
  } else if (const ChoiceDef* choice = def.choice()) {
    for (const ChoiceAlternative& alt : choice->alternatives)
      if (const QName* bad = unresolved_in(ir, alt.type)) return bad;
  } else if (const SimpleTypeDef* simple = def.simple()) {
    return unresolved_in(ir, simple->base);
  }
  return nullptr;
}

// The complex type that `ref` names, when it has a text field: the type and that field.
[[nodiscard]] std::pair<const TypeDef*, const IrField*> simple_content_base(const SchemaIR& ir,
                                                                           const TypeRef& ref) {
  const TypeRef& r = ref.unboxed();
  if (r.kind() != TypeRef::Kind::Named) return {};
  const TypeDef* def = ir.find_type(r.name());
  const ComplexTypeDef* complex = def ? def->complex() : nullptr;
  if (!complex) return {};
  const auto text = std::find_if(complex->fields.begin(), complex->fields.end(),
                                 [](const IrField& f) { return f.kind == IrFieldKind::Text; });
  if (text == complex->fields.end()) return {};
  return {def, &*text};
}

}  // namespace

void resolve_reference_types(SchemaIR& ir) {
  for (auto& [name, def] : ir.types) {
    if (ComplexTypeDef* complex = def.complex()) {
      for (IrField& field : complex->fields) resolve_field(ir, field);
    } else if (ChoiceDef* choice = def.choice()) {
      for (ChoiceAlternative& alt : choice->alternatives) {
        if (alt.type.kind() != TypeRef::Kind::Named || names_type(ir, alt.type)) continue;
        if (const TypeRef* type = element_type(ir, alt.type.name())) alt.type = TypeRef(*type);
      }
    }
  }
}

SchemaResult<void> check_unresolved_types(
    const SchemaIR& ir, std::string_view top_level_text,
    const std::vector<std::pair<std::string, std::string>>& referenced_texts) {
  const QName* bad = nullptr;
  for (auto it = ir.elements.begin(); !bad && it != ir.elements.end(); ++it)
    bad = unresolved_in(ir, it->second.type);
  for (auto it = ir.attributes.begin(); !bad && it != ir.attributes.end(); ++it)
    bad = unresolved_in(ir, it->second);
  for (auto it = ir.types.begin(); !bad && it != ir.types.end(); ++it)
    bad = first_unresolved(ir, it->second);
  if (bad) return std::unexpected(unresolved_error(*bad, top_level_text, referenced_texts));
  return {};
}

SchemaResult<void> resolve_simple_content(SchemaIR& ir) {
  for (auto& [name, def] : ir.types) {
    ComplexTypeDef* complex = def.complex();
    if (!complex) continue;
    for (IrField& field : complex->fields) {
      if (field.kind != IrFieldKind::Text) continue;
      std::set<QName> met;
      const TypeRef* resolved = nullptr;
      for (auto [base, text] = simple_content_base(ir, field.type); base;
           std::tie(base, text) = simple_content_base(ir, text->type)) {
        if (!met.insert(base->qname()).second)
          return std::unexpected(
              SchemaError::resolution("cyclic simpleContent base: " + base->qname().display()));
        resolved = &text->type;
      }
      if (resolved) field.type = TypeRef(*resolved);
    }
  }
  return {};
}

}  // namespace quorbin::core
