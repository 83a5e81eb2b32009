// Simple types: the built-in ones, and those a schema derives by restriction, list and union.

#include <string>

#include "core/schema/regex.h"
#include "core/schema/xsd_regex.h"
#include "core/validate/builder.h"

namespace quorbin::core::validate {
namespace {

using B = BuiltinType;

// The type each built-in type is derived from; AnySimpleType for the primitives.
BuiltinType builtin_base(BuiltinType type) {
  // Gives each built-in's direct parent, which builtin() uses to chain the bases. For example,
  // Byte goes to Short, then Int, Long, Integer and Decimal. Unlisted types, the primitives among
  // them, fall to AnySimpleType.
  switch (type) {
    case B::Integer: return B::Decimal;
    case B::NonPositiveInteger: return B::Integer;
    case B::NegativeInteger: return B::NonPositiveInteger;
    case B::Long: return B::Integer;
    case B::Int: return B::Long;
    case B::Short: return B::Int;
    case B::Byte: return B::Short;
    case B::NonNegativeInteger: return B::Integer;
    case B::UnsignedLong: return B::NonNegativeInteger;
    case B::UnsignedInt: return B::UnsignedLong;
    case B::UnsignedShort: return B::UnsignedInt;
    case B::UnsignedByte: return B::UnsignedShort;
    case B::PositiveInteger: return B::NonNegativeInteger;
    case B::NormalizedString: return B::String;
    case B::Token: return B::NormalizedString;
    case B::Language: return B::Token;
    case B::NMTOKEN: return B::Token;
    case B::Name: return B::Token;
    case B::NCName: return B::Name;
    case B::Id: return B::NCName;
    case B::IdRef: return B::NCName;
    case B::Entity: return B::NCName;
    default: return B::AnySimpleType;
  }
}

// Only the three built-in list types have an item type; every other type gives none.
std::optional<BuiltinType> list_item(BuiltinType type) {
  switch (type) {
    case B::NMTOKENS: return B::NMTOKEN;
    case B::IdRefs: return B::IdRef;
    case B::Entities: return B::Entity;
    default: return std::nullopt;
  }
}

// Gives none for an absent text or for one that read_count rejects.
std::optional<uint64_t> count_of(const std::string* text) {
  return text ? read_count(*text) : std::nullopt;
}

// Strips spaces, tabs, CR and LF from both ends, so " 5\n" gives "5" and an all-whitespace text
// gives an empty string.
std::string trimmed(const std::string& text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// Copies what a restriction inherits from its base.
void inherit(Type& type, const Type& base) {
  // The name, base and method are not copied; the caller sets them.
  type.variety = base.variety;
  type.builtin = base.builtin;
  type.white_space = base.white_space;
  type.facets = base.facets;
  type.item_type = base.item_type;
  type.members = base.members;
}

}  // namespace

// Memoized by enum code. The entry is stored in builtins_ before its base is built, so the
// recursive calls along the base chain reuse types already made and each built-in is created once.
const Type* Builder::builtin(BuiltinType which) {
  auto code = static_cast<int>(which);
  if (auto it = builtins_.find(code); it != builtins_.end()) return it->second;
  Type& type = model_.type_store.emplace_back();
  builtins_[code] = &type;
  type.name = QName{std::string(kXsdNamespace), std::string(builtin_xsd_name(which))};
  type.simple = true;
  type.builtin = which;
  // String and anySimpleType preserve whitespace, normalizedString replaces it, and every other
  // built-in collapses it.
  type.white_space = which == B::String || which == B::AnySimpleType ? WhiteSpace::Preserve
                     : which == B::NormalizedString                  ? WhiteSpace::Replace
                                                                     : WhiteSpace::Collapse;
  // anySimpleType is the root of the simple types, with anyType as its base.
  if (which == B::AnySimpleType) {
    type.base = model_.any_type;
    return &type;
  }
  // A built-in list, such as NMTOKENS, gets items of its item built-in, a minimum length of 1, and
  // anySimpleType as both its builtin and its base.
  if (auto item = list_item(which)) {
    type.variety = Variety::List;
    type.item_type = builtin(*item);
    type.facets.min_length = 1;
    type.builtin = B::AnySimpleType;
    type.base = builtin(B::AnySimpleType);
    return &type;
  }
  // Every other type chains to its parent, so Int's base is the built-in Long.
  type.base = builtin(builtin_base(which));
  return &type;
}

// The base defaults to anySimpleType, and final falls back to the schema's finalDefault, over
// restriction, list and union. Each restriction, list or union child then sets the variety, base
// and method.
void Builder::fill_simple(Type& type, const SchemaDocument& document, const SchemaNode& node) {
  type.simple = true;
  type.final_set = derivation_set(document, node, "final", "finalDefault",
                                  kRestriction | kListDerivation | kUnionDerivation);
  type.base = model_.any_simple_type;
  for (uint32_t index : node.children) {
    const SchemaNode& inner = document.nodes[index];
    if (inner.local == "restriction") {
      const Type* base = nullptr;
      // An inline simpleType child overrides the base attribute. A base that is missing,
      // unresolved or complex falls back to anySimpleType.
      if (inner.base) base = type_named(adopt(document, *inner.base), &document, &inner);
      for (uint32_t i : inner.children)
        if (document.nodes[i].local == "simpleType") base = type_of_node(document, document.nodes[i]);
      if (!base || !base->simple) base = model_.any_simple_type;
      inherit(type, *base);
      type.base = base;
      type.method = kRestriction;
      // The facets are applied on top of the inherited copy, so they refine the base's facets.
      apply_facets(type, document, inner);
    } else if (inner.local == "list") {
      const Type* item = nullptr;
      // The itemType name is resolved without a position. An inline simpleType child overrides it,
      // and a list always collapses whitespace.
      if (inner.item_type) item = type_named(adopt(document, *inner.item_type));
      for (uint32_t i : inner.children)
        if (document.nodes[i].local == "simpleType") item = type_of_node(document, document.nodes[i]);
      if (!item || !item->simple) item = model_.any_simple_type;
      type.variety = Variety::List;
      type.item_type = item;
      type.white_space = WhiteSpace::Collapse;
      type.builtin = B::AnySimpleType;
      type.method = kListDerivation;
    } else if (inner.local == "union") {
      type.variety = Variety::Union;
      type.builtin = B::AnySimpleType;
      type.method = kUnionDerivation;
      // Names from memberTypes come first, in order, and unresolved or complex ones are skipped.
      // Inline simpleType children are then appended without that check.
      for (const QName& member : inner.member_types) {
        const Type* member_type = type_named(adopt(document, member));
        if (member_type && member_type->simple) type.members.push_back(member_type);
      }
      for (uint32_t i : inner.children)
        if (document.nodes[i].local == "simpleType")
          type.members.push_back(type_of_node(document, document.nodes[i]));
    }
  }
}

// Reads each child that has a value attribute; a child without one is ignored.
void Builder::apply_facets(Type& type, const SchemaDocument& document, const SchemaNode& node) {
  std::vector<RegexRef> patterns;
  bool enumeration_seen = false;
  Facets& facets = type.facets;
  for (uint32_t index : node.children) {
    const SchemaNode& facet = document.nodes[index];
    const std::string* value = facet.attribute("value");
    if (!value) continue;
    const std::string_view local = facet.local;
    // The count facets replace the base's values, while the range facets below are appended, so
    // the bounds of every derivation step are kept.
    if (local == "length") facets.length = count_of(value);
    else if (local == "minLength") facets.min_length = count_of(value);
    else if (local == "maxLength") facets.max_length = count_of(value);
    else if (local == "totalDigits") facets.total_digits = count_of(value);
    else if (local == "fractionDigits") facets.fraction_digits = count_of(value);
    else if (local == "minInclusive") facets.min_inclusive.push_back(trimmed(*value));
    else if (local == "maxInclusive") facets.max_inclusive.push_back(trimmed(*value));
    else if (local == "minExclusive") facets.min_exclusive.push_back(trimmed(*value));
    else if (local == "maxExclusive") facets.max_exclusive.push_back(trimmed(*value));
    else if (local == "whiteSpace") {
      // Any whiteSpace value other than "preserve" or "replace" reads as collapse.
      type.white_space = *value == "preserve"  ? WhiteSpace::Preserve
                         : *value == "replace" ? WhiteSpace::Replace
                                               : WhiteSpace::Collapse;
    } else if (local == "pattern") {
      // A pattern that fails to translate is still recorded, as a null entry, rather than dropped.
      auto translated = translate_xsd_pattern(*value);
      patterns.push_back(translated ? cached_facet_pattern(*translated) : nullptr);
    } else if (local == "enumeration") {
      // The first enumeration in this node clears the inherited list, so the values replace the
      // base's rather than add to them. Each value keeps the namespace bindings of its facet node.
      if (!enumeration_seen) facets.enumeration.clear();
      enumeration_seen = true;
      facets.has_enumeration = true;
      facets.enumeration.emplace_back(*value, keep_namespaces(facet));
    }
  }
  // This step's patterns are stored as one group, appended after the groups inherited from the
  // base.
  if (!patterns.empty()) facets.patterns.push_back(std::move(patterns));
}

}  // namespace quorbin::core::validate
