#pragma once

// Pieces shared by the type readers, the declaration readers and the per-document passes. Not
// part of the loader's API.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/schema_error.h"
#include "core/ir/schema_ir.h"
#include "core/schema_parser/mod/readers.h"
#include "core/schema_parser/mod/xsd_cursor.h"

namespace quorbin::core::xsd_readers {

inline constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

// Inline types inside inline types, and groups inside groups, recurse; past this depth a
// document is refused rather than risking the stack.
inline constexpr uint32_t kMaxNesting = 256;

// --- names -------------------------------------------------------------------------------------

// The built-in type whose XSD name is exactly `local` (no prefix is stripped).
[[nodiscard]] std::optional<BuiltinType> exact_builtin(std::string_view local);
// The variant name of a built-in type ("Int", "AnyUri", "NMTOKEN").
[[nodiscard]] std::string_view builtin_variant_name(BuiltinType type);

// "type", "base" of simple types, "itemType" and "memberTypes" tokens.
[[nodiscard]] TypeRef resolve_type_name(const DocumentScope& scope, const XsdTag& tag,
                                          std::string_view value);
// "ref", "substitutionGroup", xs:group's "ref", the base of complex-type derivations.
[[nodiscard]] QName resolve_element_name(const DocumentScope& scope, const XsdTag& tag,
                                         std::string_view value);

// The namespace of a local xs:element or xs:attribute declared by "name": the target namespace
// when "form" (else the document's default form) is qualified, else the empty namespace. The
// empty text, not none, marks an unqualified name, so that a chameleon include does not move it
// into the including namespace, and writers do not give it the enclosing element's namespace.
[[nodiscard]] std::optional<std::string> local_element_namespace(const DocumentScope& scope,
                                                                 const XsdTag& tag);
[[nodiscard]] std::optional<std::string> local_attribute_namespace(const DocumentScope& scope,
                                                                   const XsdTag& tag);

// The generated `candidate`, or candidate followed by 2, 3, ... while that name is taken in the
// target namespace.
[[nodiscard]] std::string unique_type_name(ReaderContext& ctx, std::string_view candidate);

// --- attribute values --------------------------------------------------------------------------

// Decimal digits with an optional leading '+'; nothing else, and no overflow.
[[nodiscard]] std::optional<uint64_t> parse_unsigned(std::string_view text);

struct Occurs {
  uint64_t min = 1;
  std::optional<uint64_t> max = 1;  // absent = unbounded
};
// minOccurs and maxOccurs of a declaration, with the fallbacks of declarations (anything
// unreadable counts as 1).
[[nodiscard]] Occurs read_occurs(const XsdTag& tag);
// Whether a model group repeats: "unbounded", or a maximum of at least 2 that fits 32 bits.
[[nodiscard]] bool group_repeats(const XsdTag& tag);

// --- cursor helpers ----------------------------------------------------------------------------

// Consumes the element's content when `tag` is a start tag.
[[nodiscard]] SchemaResult<void> skip_if_open(XsdCursor& cursor, const XsdTag& tag);
// Reads an xs:annotation through its end tag; the text of its (last) xs:documentation child.
// Whether a `block` value (else the schema's blockDefault) names `method` or "#all".
[[nodiscard]] bool block_names(const std::optional<std::string>& block,
                               const std::optional<std::string>& block_default,
                               std::string_view method);

[[nodiscard]] SchemaResult<std::optional<std::string>> read_annotation(XsdCursor& cursor,
                                                                      const XsdTag& tag);
[[nodiscard]] SchemaError nesting_error(const XsdCursor& cursor, const XsdTag& tag);

// --- type readers ------------------------------------------------------------------------------
// Each consumes a start tag's element through its end tag and returns the definition for the
// caller to insert. `name` is used when the tag has no "name" attribute.

[[nodiscard]] SchemaResult<TypeDef> read_simple_type(ReaderContext& ctx, const XsdTag& tag,
                                                     std::string name, uint32_t nesting);
[[nodiscard]] SchemaResult<TypeDef> read_complex_type(ReaderContext& ctx, const XsdTag& tag,
                                                      std::string name, uint32_t nesting);
// An xs:simpleType or xs:complexType child read under the unique form of `candidate`, inserted
// into ir.types; the reference to it.
[[nodiscard]] SchemaResult<TypeRef> read_inline_type(ReaderContext& ctx, const XsdTag& tag,
                                                     std::string_view candidate,
                                                     uint32_t nesting);

// The look-ahead over one xs:complexType: its content model when the type needs a content
// pattern, compiled once to refuse what the engine cannot run.
[[nodiscard]] SchemaResult<std::optional<ContentModel>> read_content_model(
    std::string_view text, const XsdTag& type_tag, const DocumentScope& scope);

// --- field readers -----------------------------------------------------------------------------

struct FieldFlags {
  bool inside_choice = false;
  bool repeating = false;
};

// A local xs:element; none without "name" and "ref". Inline types are read under
// "{enclosing}{element}Type" / "...SimpleType". Consumes the element.
[[nodiscard]] SchemaResult<std::optional<IrField>> read_element_field(
    ReaderContext& ctx, const XsdTag& tag, FieldFlags flags, std::string_view enclosing,
    uint32_t nesting);
// A local xs:attribute; none without "name" and "ref". An inline simple type is read under
// "{enclosing}{attribute}SimpleType". Consumes the element.
[[nodiscard]] SchemaResult<std::optional<IrField>> read_attribute_field(
    ReaderContext& ctx, const XsdTag& tag, std::string_view enclosing, uint32_t nesting);
// The field that xs:anyAttribute stands for; the caller consumes the element.
[[nodiscard]] IrField any_attribute_field();
// xs:any. Consumes the element.
[[nodiscard]] SchemaResult<IrField> read_wildcard_field(ReaderContext& ctx, const XsdTag& tag,
                                                        FieldFlags flags);

}  // namespace quorbin::core::xsd_readers
