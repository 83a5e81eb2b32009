// xs:simpleType: restrictions with their facets, lists and unions.

#include <map>
#include <set>

#include "core/schema/regex.h"
#include "core/schema/xsd_regex.h"
#include "core/schema_parser/mod/names.h"
#include "core/schema_parser/mod/reader_internal.h"

namespace quorbin::core::xsd_readers {
namespace {

// Collects what the children of one xs:simpleType yield before read_simple_type picks the
// definition to return: a union's members, an enumeration built from its facets, or a plain simple
// type. xsd_patterns keeps each pattern as written, while facets.patterns holds the translated
// engine form.
struct SimpleTypeParts {
  std::string name;
  std::optional<std::string> documentation;
  TypeRef base;
  RestrictionFacets facets;
  std::vector<std::string> xsd_patterns;
  bool is_union = false;
  std::vector<ChoiceAlternative> members;
};

// An absent value clears the facet; otherwise it takes whatever parse_unsigned returns, so a later
// facet of the same kind replaces an earlier one.
void set_unsigned_facet(std::optional<uint64_t>& facet, const std::optional<std::string>& value) {
  facet = value ? parse_unsigned(*value) : std::nullopt;
}

// An xs:pattern value in the engine's syntax. A text outside the XSD dialect, or one that the
// engine cannot hold (counts, size), fails the load here rather than never matching later.
SchemaResult<std::string> engine_pattern(const XsdCursor& cursor, const XsdTag& facet,
                                         const std::string& value) {
  // A translation failure supplies the reason directly. A translated text can still be rejected by
  // facet_pattern_error. Either way, the error names the line of the facet tag.
  auto translated = translate_xsd_pattern(value);
  std::optional<std::string> reason =
      translated ? facet_pattern_error(*translated) : std::optional(translated.error());
  if (!reason) return std::move(*translated);
  return std::unexpected(SchemaError::malformed("invalid XSD pattern '" + value + "': " + *reason +
                                                " at line " +
                                                std::to_string(cursor.line_at(facet.start))));
}

SchemaResult<void> read_facet(const XsdCursor& cursor, const XsdTag& facet,
                              RestrictionFacets& facets) {
  // Without a value, enumeration and pattern facets add nothing, while the other known facets are
  // reset to none. Unknown facet kinds are ignored.
  auto value = facet.attribute("value");
  std::string_view kind = facet.local;
  if (kind == "enumeration") {
    if (value) facets.enumerations.push_back(*value);
  } else if (kind == "pattern") {
    if (!value) return {};
    auto pattern = engine_pattern(cursor, facet, *value);
    if (!pattern) return std::unexpected(pattern.error());
    facets.patterns.push_back(std::move(*pattern));
  } else if (kind == "length") {
    set_unsigned_facet(facets.length, value);
  } else if (kind == "minLength") {
    set_unsigned_facet(facets.min_length, value);
  } else if (kind == "maxLength") {
    set_unsigned_facet(facets.max_length, value);
  } else if (kind == "totalDigits") {
    set_unsigned_facet(facets.total_digits, value);
  } else if (kind == "fractionDigits") {
    set_unsigned_facet(facets.fraction_digits, value);
  } else if (kind == "whiteSpace") {
    facets.white_space = value;
  } else if (kind == "minInclusive") {
    facets.min_inclusive = value;
  } else if (kind == "minExclusive") {
    facets.min_exclusive = value;
  } else if (kind == "maxInclusive") {
    facets.max_inclusive = value;
  } else if (kind == "maxExclusive") {
    facets.max_exclusive = value;
  }
  return {};
}

SchemaResult<void> read_restriction(ReaderContext& ctx, const XsdTag& tag, SimpleTypeParts& parts) {
  // A restriction with no base leaves a default TypeRef.
  auto base = tag.attribute("base");
  parts.base = base ? resolve_type_name(ctx.scope, tag, *base) : TypeRef();
  if (!tag.is_open()) return {};
  for (;;) {
    auto child = ctx.cursor.next();
    if (!child) return std::unexpected(child.error());
    if (!child->is_element()) return {};
    if (auto read = read_facet(ctx.cursor, *child, parts.facets); !read) return read;
    // The raw pattern is kept beside the translated one pushed by read_facet, and only when
    // read_facet succeeded.
    if (auto value = child->attribute("value"); value && child->local == "pattern")
      parts.xsd_patterns.emplace_back(*value);
    // Skipping each facet's own content keeps the cursor's next step at the following sibling.
    if (auto skipped = skip_if_open(ctx.cursor, *child); !skipped) return skipped;
  }
}

SchemaResult<void> read_list(ReaderContext& ctx, const XsdTag& tag, SimpleTypeParts& parts,
                             uint32_t nesting) {
  auto item_type = tag.attribute("itemType");
  // When itemType is given, an inline simpleType child is skipped rather than read.
  if (item_type) parts.base = TypeRef::list_of(resolve_type_name(ctx.scope, tag, *item_type));
  if (!tag.is_open()) {
    if (!item_type) return std::unexpected(SchemaError::malformed(
        "xs:list requires a supported itemType"));
    return {};
  }
  bool have_item = item_type.has_value();
  for (;;) {
    auto child = ctx.cursor.next();
    if (!child) return std::unexpected(child.error());
    if (!child->is_element()) break;
    if (!have_item && child->local == "simpleType") {
      // The inline item type is named after the list, so list "Sizes" asks for "SizesItem";
      // read_inline_type makes the name unique and raises the nesting.
      auto item = read_inline_type(ctx, *child, parts.name + "Item", nesting);
      if (!item) return std::unexpected(item.error());
      parts.base = TypeRef::list_of(std::move(*item));
      have_item = true;
    } else if (auto skipped = skip_if_open(ctx.cursor, *child); !skipped) {
      return skipped;
    }
  }
  if (!have_item)
    return std::unexpected(
        SchemaError::malformed("xs:list requires itemType or an inline simpleType"));
  return {};
}

SchemaResult<void> read_union(ReaderContext& ctx, const XsdTag& tag, SimpleTypeParts& parts,
                              uint32_t nesting) {
  parts.is_union = true;
  // Labels produced by earlier tokens of this memberTypes list and how often.
  std::map<std::string, int, std::less<>> produced;
  std::string_view tokens;
  auto member_types = tag.attribute("memberTypes");
  if (member_types) tokens = *member_types;
  while (!tokens.empty()) {
    size_t start = tokens.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    tokens.remove_prefix(start);
    size_t end = std::min(tokens.find_first_of(" \t\r\n"), tokens.size());
    TypeRef member = resolve_type_name(ctx.scope, tag, tokens.substr(0, end));
    tokens.remove_prefix(end);
    // A builtin member is labelled by its variant name, and a named one by its local name. Repeats
    // get a count, so "p:Code q:Code" gives "CodeValue" and "CodeValue2".
    std::string label = member.kind() == TypeRef::Kind::Builtin
                            ? std::string(builtin_variant_name(member.builtin_type()))
                            : member.name().local;
    int count = ++produced[label];
    std::string name = label + "Value";
    if (count > 1) name += std::to_string(count);
    // Each token member gets an empty XML name, no namespace and no documentation.
    parts.members.push_back({std::move(name), "", std::nullopt, std::nullopt, std::move(member)});
  }
  if (tag.is_open()) {
    for (;;) {
      auto child = ctx.cursor.next();
      if (!child) return std::unexpected(child.error());
      if (!child->is_element()) break;
      if (child->local != "simpleType") {
        if (auto skipped = skip_if_open(ctx.cursor, *child); !skipped) return skipped;
        continue;
      }
      // The candidate counts all members so far, so in union "Id" after two memberTypes tokens the
      // first inline member asks for "IdMember3". The alternative then takes the name the type
      // actually received.
      std::string candidate = parts.name + "Member" + std::to_string(parts.members.size() + 1);
      auto member = read_inline_type(ctx, *child, candidate, nesting);
      if (!member) return std::unexpected(member.error());
      std::string name = member->name().local + "Value";
      parts.members.push_back(
          {std::move(name), "", std::nullopt, std::nullopt, std::move(*member)});
    }
  }
  // A union with neither memberTypes tokens nor inline simpleType children fails.
  if (parts.members.empty())
    return std::unexpected(
        SchemaError::malformed("xs:union '" + parts.name + "' has no member types"));
  return {};
}

// Duplicate values are dropped, keeping the first. Names come from upper_camel_case with a counter
// from 2 on collisions, so two values that give the same name X become X and X2. Values are moved
// out of parts, and facets other than enumerations are not carried over.
EnumerationDef make_enumeration(SimpleTypeParts& parts, const DocumentScope& scope) {
  EnumerationDef def{parts.name, scope.target_namespace, {}, parts.documentation, parts.base};
  std::set<std::string, std::less<>> values;
  std::set<std::string, std::less<>> names;
  for (std::string& value : parts.facets.enumerations) {
    if (!values.insert(value).second) continue;
    std::string base_name = upper_camel_case(value);
    std::string name = base_name;
    for (uint64_t counter = 2; names.contains(name); ++counter)
      name = base_name + std::to_string(counter);
    names.insert(name);
    def.members.push_back({std::move(name), std::move(value), std::nullopt});
  }
  return def;
}

}  // namespace

SchemaResult<TypeDef> read_simple_type(ReaderContext& ctx, const XsdTag& tag, std::string name,
                                       uint32_t nesting) {
  // Each read through read_inline_type adds one to nesting, so deep nesting fails with
  // nesting_error instead of recursing further.
  if (nesting > kMaxNesting) return std::unexpected(nesting_error(ctx.cursor, tag));
  SimpleTypeParts parts;
  // A name attribute takes precedence over the name passed in.
  parts.name = tag.attribute("name").value_or(std::move(name));
  if (tag.is_open()) {
    for (;;) {
      auto child = ctx.cursor.next();
      if (!child) return std::unexpected(child.error());
      if (!child->is_element()) break;
      SchemaResult<void> read;
      if (child->local == "restriction") {
        read = read_restriction(ctx, *child, parts);
      } else if (child->local == "list") {
        read = read_list(ctx, *child, parts, nesting);
      } else if (child->local == "union") {
        read = read_union(ctx, *child, parts, nesting);
      } else if (child->local == "annotation") {
        auto documentation = read_annotation(ctx.cursor, *child);
        if (!documentation) return std::unexpected(documentation.error());
        // Only an annotation that yields documentation replaces what an earlier one set.
        if (*documentation) parts.documentation = std::move(*documentation);
      } else {
        read = skip_if_open(ctx.cursor, *child);
      }
      if (!read) return std::unexpected(read.error());
    }
  }

  // A union is returned ahead of any facets, and enumerations ahead of the other facets.
  if (parts.is_union)
    return ChoiceDef{parts.name, ctx.scope.target_namespace, std::move(parts.members),
                     parts.documentation};
  if (!parts.facets.enumerations.empty()) return make_enumeration(parts, ctx.scope);
  auto& patterns = parts.facets.patterns;
  // Several patterns become one alternation, with each pattern in its own group, so "a" and "b"
  // give "(a)|(b)". xsd_patterns stays a separate list.
  if (patterns.size() > 1) {
    std::string joined;
    for (const std::string& pattern : patterns) {
      if (!joined.empty()) joined += '|';
      joined += "(" + pattern + ")";
    }
    patterns.assign(1, std::move(joined));
  }
  return SimpleTypeDef{std::move(parts.facets), parts.name, ctx.scope.target_namespace,
                       parts.documentation, parts.base, std::move(parts.xsd_patterns)};
}

// Reads an anonymous type under a unique name, stores it in ctx.ir and returns a named reference
// to it. The nesting passed in is raised by one here.
SchemaResult<TypeRef> read_inline_type(ReaderContext& ctx, const XsdTag& tag,
                                       std::string_view candidate, uint32_t nesting) {
  std::string name = unique_type_name(ctx, candidate);
  auto def = tag.local == "complexType" ? read_complex_type(ctx, tag, std::move(name), nesting + 1)
                                        : read_simple_type(ctx, tag, std::move(name), nesting + 1);
  if (!def) return std::unexpected(def.error());
  // The key is taken before the definition is moved into the IR.
  QName key = def->qname();
  ctx.ir.insert_type(std::move(*def));
  return TypeRef::named(std::move(key));
}

}  // namespace quorbin::core::xsd_readers
