#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/schema/builtin_type.h"
#include "core/schema/regex.h"
#include "core/schema/restriction_facets.h"

namespace quorbin::core {

// What a scalar field holds and how its text is read. A tagged record: `kind` says which of the
// payload members mean anything. Built through the factories below; immutable once inside a
// Schema.
struct SimpleType {
  enum class Kind : uint8_t {
    String, Int, Integer, Float, Bool, Decimal, Date, DateTime, Time, Duration, Gregorian,
    Enumeration, Pattern, Union, List, Restricted, Untyped,
  };

  // The value range of an Int, both ends included.
  struct IntRange {
    int64_t min = 0;
    int64_t max = 0;
  };

  Kind kind = Kind::String;
  // Integer: which sign rule; Gregorian: which partial date; String: the built-in type when its
  // form, length or whiteSpace rule differs from xs:string's (the binary types, QName, NOTATION,
  // the token types, the list types, anyURI), else String.
  BuiltinType builtin = BuiltinType::String;
  // Int only: the range of a bounded XSD integer type; absent means the signed 64-bit range.
  std::optional<IntRange> int_range;
  // Enumeration: the allowed values. Pattern: the pattern texts.
  std::vector<std::string> texts;
  // Union: the members in order. Pattern, List, Restricted: exactly one entry, the base or item.
  std::vector<SimpleType> members;
  // Restricted only. Immutable, so copies of the type may share it.
  std::shared_ptr<const RestrictionFacets> facets;
  // The compiled facet patterns (Pattern: of `texts`; Restricted: of `facets->patterns`), fetched
  // from the process-wide cache once when the type is built. Null entries never match.
  std::vector<RegexRef> compiled_patterns;

  static SimpleType of(Kind kind);  // any variant without payload
  static SimpleType integer(BuiltinType sign_rule);
  static SimpleType gregorian(BuiltinType partial_date);
  static SimpleType enumeration(std::vector<std::string> values);
  static SimpleType pattern(std::vector<std::string> patterns, SimpleType base);
  static SimpleType union_of(std::vector<SimpleType> members);
  static SimpleType list_of(SimpleType item);
  static SimpleType restricted(SimpleType base, RestrictionFacets facets);
  static SimpleType ranged_int(int64_t min, int64_t max);
  // The SimpleType a built-in XSD type becomes.
  static SimpleType from_builtin(BuiltinType type);
  // As from_builtin, but byte, short, int and the four unsigned forms check their own value
  // ranges (unsignedLong up to the signed 64-bit maximum; long has the Int's own range). Used
  // for XSD-loaded schemas.
  static SimpleType from_builtin_ranged(BuiltinType type);

  // Pattern, List, Restricted: the wrapped type.
  const SimpleType& base() const { return members.front(); }
  // This type with every Restricted and Pattern layer looked through.
  const SimpleType& underlying() const;
};

}  // namespace quorbin::core
