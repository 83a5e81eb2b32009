// Declarations inside complex types and model groups: elements, attributes and wildcards.

#include "core/schema_parser/mod/names.h"
#include "core/schema_parser/mod/reader_internal.h"

namespace quorbin::core::xsd_readers {
namespace {

// The declared name, or the local part of the reference.
struct DeclaredName {
  std::string xml_name;
  std::optional<std::string> namespace_uri;
};

// A name attribute wins over ref. A local declaration keeps `own_namespace`, which the callers
// derive from the form rules, while a ref takes both parts of the resolved global name. With
// neither attribute the result is empty, and the caller drops the declaration.
std::optional<DeclaredName> declared_name(const DocumentScope& scope, const XsdTag& tag,
                                          std::optional<std::string> own_namespace) {
  if (auto name = tag.attribute("name"))
    return DeclaredName{std::move(*name), std::move(own_namespace)};
  if (auto ref = tag.attribute("ref")) {
    QName resolved = resolve_element_name(scope, tag, *ref);
    return DeclaredName{std::move(resolved.local), std::move(resolved.namespace_uri)};
  }
  return std::nullopt;
}

// "type", else the ref as a placeholder for the reference pass, else string.
TypeRef declared_type(const DocumentScope& scope, const XsdTag& tag) {
  // A ref is resolved as if it were a type name, and resolve_reference_types later gives the field
  // the type of the global declaration of that name.
  if (auto type = tag.attribute("type")) return resolve_type_name(scope, tag, *type);
  if (auto ref = tag.attribute("ref")) return resolve_type_name(scope, tag, *ref);
  return TypeRef();
}

void apply_occurs(IrField& field, const XsdTag& tag, FieldFlags flags) {
  Occurs occurs = read_occurs(tag);
  // Inside a choice any alternative may be absent, so minOccurs is forced to 0. A repeating
  // context clears max_occurs to std::nullopt whatever maxOccurs says.
  field.min_occurs = flags.inside_choice ? 0 : occurs.min;
  field.max_occurs = flags.repeating ? std::nullopt : occurs.max;
}

// The children of a local declaration, through its end tag. Without "type" and "ref", an inline
// type becomes the field's type under "{enclosing}{name}Type" or "...SimpleType"; an attribute
// can only hold a simple one.
SchemaResult<void> read_declaration_content(ReaderContext& ctx, const XsdTag& tag,
                                           std::string_view enclosing, IrField& field,
                                           uint32_t nesting) {
  // A self-closing declaration has no children, so the cursor must not advance.
  if (!tag.is_open()) return {};
  const bool reads_inline = !tag.has_attribute("type") && !tag.has_attribute("ref");
  // Attributes take only simple types, so a complexType under an attribute falls to the skip
  // branch below.
  const bool complex_allowed = field.kind == IrFieldKind::Element;
  for (;;) {
    auto child = ctx.cursor.next();
    if (!child) return std::unexpected(child.error());
    // The first event that is not an element start ends the content.
    if (!child->is_element()) return {};
    const bool simple = child->local == "simpleType";
    if (reads_inline && (simple || (complex_allowed && child->local == "complexType"))) {
      // For example, enclosing "Order" and field "item" give "OrderitemType" for a complexType and
      // "OrderitemSimpleType" for a simpleType. Each inline type read replaces field.type, so the
      // last one wins.
      std::string candidate =
          std::string(enclosing) + field.xml_name + (simple ? "SimpleType" : "Type");
      auto type = read_inline_type(ctx, *child, candidate, nesting);
      if (!type) return std::unexpected(type.error());
      field.type = std::move(*type);
    } else if (auto skipped = skip_if_open(ctx.cursor, *child); !skipped) {
      return skipped;
    }
  }
}

}  // namespace

SchemaResult<std::optional<IrField>> read_element_field(ReaderContext& ctx, const XsdTag& tag,
                                                        FieldFlags flags,
                                                        std::string_view enclosing,
                                                        uint32_t nesting) {
  auto name = declared_name(ctx.scope, tag, local_element_namespace(ctx.scope, tag));
  // A declaration with neither name nor ref yields no field, but its content is still consumed so
  // the cursor stays in step with the enclosing reader.
  if (!name) {
    if (auto skipped = skip_if_open(ctx.cursor, tag); !skipped)
      return std::unexpected(skipped.error());
    return std::nullopt;
  }
  IrField field;
  field.xml_name = std::move(name->xml_name);
  field.namespace_uri = std::move(name->namespace_uri);
  field.name = snake_case(field.xml_name);
  field.type = declared_type(ctx.scope, tag);
  apply_occurs(field, tag, flags);
  field.nillable = tag.flag("nillable");
  field.default_value = tag.attribute("default");
  field.fixed_value = tag.attribute("fixed");
  // Set before the content is read, because read_declaration_content takes the kind to decide
  // whether a complexType child may become the type.
  field.kind = IrFieldKind::Element;

  if (auto read = read_declaration_content(ctx, tag, enclosing, field, nesting); !read)
    return std::unexpected(read.error());
  return field;
}

SchemaResult<std::optional<IrField>> read_attribute_field(ReaderContext& ctx, const XsdTag& tag,
                                                          std::string_view enclosing,
                                                          uint32_t nesting) {
  auto name = declared_name(ctx.scope, tag, local_attribute_namespace(ctx.scope, tag));
  if (!name) {
    if (auto skipped = skip_if_open(ctx.cursor, tag); !skipped)
      return std::unexpected(skipped.error());
    return std::nullopt;
  }
  IrField field;
  field.xml_name = std::move(name->xml_name);
  field.namespace_uri = std::move(name->namespace_uri);
  field.name = snake_case(field.xml_name);
  field.type = declared_type(ctx.scope, tag);
  // An absent use, "optional" and "prohibited" all give 0, and only "required" gives 1. An
  // attribute never repeats, so max_occurs is fixed at 1.
  field.min_occurs = tag.attribute("use") == "required" ? 1 : 0;
  field.max_occurs = 1;
  field.default_value = tag.attribute("default");
  field.fixed_value = tag.attribute("fixed");
  field.kind = IrFieldKind::Attribute;
  if (auto read = read_declaration_content(ctx, tag, enclosing, field, nesting); !read)
    return std::unexpected(read.error());
  return field;
}

// Builds the field for an anyAttribute wildcard without reading any tag. Its max_occurs keeps
// IrField's default.
IrField any_attribute_field() {
  IrField field;
  // Built, not assigned from literals, as in read_wildcard_field.
  field.name = std::string("any_attribute");
  field.xml_name = std::string("*");
  field.type = TypeRef::builtin(BuiltinType::AnyType);
  field.min_occurs = 0;
  field.kind = IrFieldKind::AnyAttributes;
  return field;
}

SchemaResult<IrField> read_wildcard_field(ReaderContext& ctx, const XsdTag& tag,
                                          FieldFlags flags) {
  // The wildcard's children are consumed first, so only the tag's own attributes feed the field.
  if (auto skipped = skip_if_open(ctx.cursor, tag); !skipped)
    return std::unexpected(skipped.error());
  IrField field;
  apply_occurs(field, tag, flags);
  // Built, not assigned from literals: g++ 12 warns falsely (-Wrestrict) on the short assign.
  field.name = std::string("any");
  field.xml_name = std::string("*");
  // Stored as written, not resolved, so a token such as ##other stays text.
  field.namespace_uri = tag.attribute("namespace");
  field.type = TypeRef::builtin(BuiltinType::AnyType);
  field.kind = IrFieldKind::Any;
  return field;
}

}  // namespace quorbin::core::xsd_readers
