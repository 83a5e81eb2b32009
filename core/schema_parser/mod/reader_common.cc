#include <array>
#include <charconv>

#include "core/schema/utf8.h"
#include "core/schema_parser/mod/reader_internal.h"

namespace quorbin::core::xsd_readers {
namespace {

// Indexed by the enumerator value of BuiltinType.
constexpr std::array<std::string_view, kBuiltinTypeCount> kVariantNames = {
    "String",          "Boolean",           "Decimal",       "Float",
    "Double",          "Integer",           "NegativeInteger", "NonNegativeInteger",
    "PositiveInteger", "NonPositiveInteger", "Long",         "Int",
    "Short",           "Byte",              "UnsignedLong",  "UnsignedInt",
    "UnsignedShort",   "UnsignedByte",      "Duration",      "DateTime",
    "Time",            "Date",              "GYearMonth",    "GYear",
    "GMonthDay",       "GDay",              "GMonth",        "HexBinary",
    "Base64Binary",    "AnyUri",            "QName",         "NormalizedString",
    "Token",           "Language",          "NMTOKEN",       "NMTOKENS",
    "Name",            "NCName",            "Id",            "IdRef",
    "IdRefs",          "Entity",            "Entities",      "AnyType",
    "AnySimpleType",   "Notation",
};

std::optional<std::string> bound_namespace(const PrefixBindings& prefixes, std::string_view prefix) {
  auto it = prefixes.find(prefix);
  if (it == prefixes.end()) return std::nullopt;
  return it->second;
}

// The namespace of an unprefixed reference when no default namespace is declared: strictly no
// namespace, but references to a document's own components so written are common, so the
// target namespace is kept unless the document imports a document of no namespace and has no
// top-level component of that name itself. (A chameleon document has no target namespace
// here; its names move into its includer's namespace after reading.)
std::optional<std::string> undefaulted_namespace(const DocumentScope& scope,
                                                 std::string_view local) {
  if (scope.imports_no_namespace && !scope.top_level_names.contains(local)) return std::nullopt;
  return scope.target_namespace;
}

std::optional<std::string> local_namespace(const DocumentScope& scope, const XsdTag& tag,
                                           bool qualified_by_default) {
  // A form other than these two is malformed; the document's default stands.
  auto form = tag.attribute("form");
  bool qualified = form == "qualified" || (form != "unqualified" && qualified_by_default);
  if (qualified) return scope.target_namespace;
  return std::string();
}

}  // namespace

std::optional<std::string> local_element_namespace(const DocumentScope& scope,
                                                   const XsdTag& tag) {
  return local_namespace(scope, tag, scope.elements_qualified);
}

std::optional<std::string> local_attribute_namespace(const DocumentScope& scope,
                                                     const XsdTag& tag) {
  return local_namespace(scope, tag, scope.attributes_qualified);
}

bool block_names(const std::optional<std::string>& block,
                 const std::optional<std::string>& block_default, std::string_view method) {
  const std::optional<std::string>& text = block ? block : block_default;
  if (!text) return false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    size_t start = 0;
    while (start < rest.size() && is_xml_space(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && !is_xml_space(rest[end])) ++end;
    const std::string_view token = rest.substr(start, end - start);
    if (token == method || token == "#all") return true;
    rest.remove_prefix(end);
  }
  return false;
}

std::optional<BuiltinType> exact_builtin(std::string_view local) {
  // The shared look-up also accepts "xs:"/"xsd:" in front, which a local part must not have.
  auto type = builtin_from_name(local);
  if (type && builtin_xsd_name(*type) == local) return type;
  return std::nullopt;
}

std::string_view builtin_variant_name(BuiltinType type) {
  auto index = static_cast<size_t>(type);
  return index < kVariantNames.size() ? kVariantNames[index] : std::string_view();
}

TypeRef resolve_type_name(const DocumentScope& scope, const XsdTag& tag, std::string_view value) {
  const PrefixBindings& prefixes = scope.prefixes_at(tag);
  if (size_t colon = value.find(':'); colon != std::string_view::npos) {
    std::string_view local = value.substr(colon + 1);
    auto ns = bound_namespace(prefixes, value.substr(0, colon));
    if (ns && *ns == kXsdNamespace) {
      if (auto builtin = exact_builtin(local)) return TypeRef::builtin(*builtin);
    }
    return TypeRef::named(QName{std::move(ns), std::string(local)});
  }
  if (auto builtin = exact_builtin(value)) return TypeRef::builtin(*builtin);
  // A declared default namespace is not consulted for type names: they stay in the target
  // namespace, as schemas whose default namespace is XSD's own expect.
  auto ns = bound_namespace(prefixes, "") ? scope.target_namespace
                                       : undefaulted_namespace(scope, value);
  return TypeRef::named(QName{std::move(ns), std::string(value)});
}

QName resolve_element_name(const DocumentScope& scope, const XsdTag& tag, std::string_view value) {
  const PrefixBindings& prefixes = scope.prefixes_at(tag);
  if (size_t colon = value.find(':'); colon != std::string_view::npos)
    return QName{bound_namespace(prefixes, value.substr(0, colon)),
                 std::string(value.substr(colon + 1))};
  auto ns = bound_namespace(prefixes, "");
  return QName{ns ? ns : undefaulted_namespace(scope, value), std::string(value)};
}

std::string unique_type_name(ReaderContext& ctx, std::string_view candidate) {
  QName key{ctx.scope.target_namespace, std::string(candidate)};
  if (!ctx.ir.types.contains(key)) return std::move(key.local);
  uint64_t& counter = ctx.name_counters.try_emplace(key, 2).first->second;
  for (;; ++counter) {
    std::string name = key.local + std::to_string(counter);
    if (!ctx.ir.types.contains(QName{key.namespace_uri, name})) return name;
  }
}

std::optional<uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Occurs read_occurs(const XsdTag& tag) {
  Occurs occurs;
  if (auto min = tag.attribute("minOccurs")) occurs.min = parse_unsigned(*min).value_or(1);
  if (auto max = tag.attribute("maxOccurs")) {
    if (*max == "unbounded")
      occurs.max = std::nullopt;
    else
      occurs.max = parse_unsigned(*max).value_or(1);
  }
  return occurs;
}

bool group_repeats(const XsdTag& tag) {
  auto max = tag.attribute("maxOccurs");
  if (!max) return false;
  if (*max == "unbounded") return true;
  // Any count of two or more repeats, however large: reading a large one as "once" would drop
  // every occurrence after the first.
  auto value = parse_unsigned(*max);
  return value && *value >= 2;
}

SchemaResult<void> skip_if_open(XsdCursor& cursor, const XsdTag& tag) {
  if (!tag.is_open()) return {};
  return cursor.skip_content();
}

SchemaResult<std::optional<std::string>> read_annotation(XsdCursor& cursor, const XsdTag& tag) {
  std::optional<std::string> documentation;
  if (!tag.is_open()) return documentation;
  for (;;) {
    auto child = cursor.next();
    if (!child) return std::unexpected(child.error());
    if (!child->is_element()) break;  // the annotation's end tag, or the end of the input
    if (child->local == "documentation") {
      if (!child->is_open()) {
        documentation = std::string();
        continue;
      }
      auto text = cursor.read_text();
      if (!text) return std::unexpected(text.error());
      documentation = std::move(*text);
    } else if (auto skipped = skip_if_open(cursor, *child); !skipped) {
      return std::unexpected(skipped.error());
    }
  }
  return documentation;
}

SchemaError nesting_error(const XsdCursor& cursor, const XsdTag& tag) {
  return SchemaError::malformed("Declarations nested too deeply at line " +
                                std::to_string(cursor.line_at(tag.end)));
}

}  // namespace quorbin::core::xsd_readers
