/*
 * Factory functions for SimpleType, a tree-shaped value whose kind decides which of its fields
 * count: builtin, texts, members, facets, compiled_patterns or int_range. Pattern and Restricted
 * compile their patterns through the process-wide facet cache when they are built, so later checks
 * find them ready. from_builtin maps each XSD builtin to a kind, and from_builtin_ranged also
 * attaches bounds to the bounded integer builtins. underlying() walks down through the layers of
 * Pattern and Restricted to the type they narrow.
 */
#include "core/schema/simple_type.h"

#include <cstdint>
#include <limits>

namespace quorbin::core {

namespace {

std::vector<RegexRef> compile_all(const std::vector<std::string>& patterns) {
  std::vector<RegexRef> compiled;
  compiled.reserve(patterns.size());
  // A pattern that fails to compile still adds a null entry, so position i in the result pairs
  // with the pattern text at position i.
  for (const std::string& p : patterns) compiled.push_back(cached_facet_pattern(p));
  return compiled;
}

}  // namespace

SimpleType SimpleType::of(Kind kind) {
  SimpleType t;
  t.kind = kind;
  return t;
}

SimpleType SimpleType::integer(BuiltinType sign_rule) {
  SimpleType t = of(Kind::Integer);
  t.builtin = sign_rule;
  return t;
}

SimpleType SimpleType::gregorian(BuiltinType partial_date) {
  SimpleType t = of(Kind::Gregorian);
  t.builtin = partial_date;
  return t;
}

SimpleType SimpleType::enumeration(std::vector<std::string> values) {
  SimpleType t = of(Kind::Enumeration);
  t.texts = std::move(values);
  return t;
}

SimpleType SimpleType::pattern(std::vector<std::string> patterns, SimpleType base) {
  SimpleType t = of(Kind::Pattern);
  // The patterns are compiled before the next line moves their texts away; swapping the two lines
  // would compile empty strings.
  t.compiled_patterns = compile_all(patterns);
  t.texts = std::move(patterns);
  // The narrowed type goes in as the only element of members.
  t.members.push_back(std::move(base));
  return t;
}

SimpleType SimpleType::union_of(std::vector<SimpleType> members) {
  SimpleType t = of(Kind::Union);
  t.members = std::move(members);
  return t;
}

SimpleType SimpleType::list_of(SimpleType item) {
  SimpleType t = of(Kind::List);
  t.members.push_back(std::move(item));
  return t;
}

SimpleType SimpleType::restricted(SimpleType base, RestrictionFacets facets) {
  SimpleType t = of(Kind::Restricted);
  // As in pattern(), the patterns are compiled before facets is moved into the shared object.
  t.compiled_patterns = compile_all(facets.patterns);
  t.facets = std::make_shared<const RestrictionFacets>(std::move(facets));
  t.members.push_back(std::move(base));
  return t;
}

SimpleType SimpleType::ranged_int(int64_t min, int64_t max) {
  SimpleType t = of(Kind::Int);
  t.int_range = IntRange{min, max};
  return t;
}

SimpleType SimpleType::from_builtin_ranged(BuiltinType type) {
  constexpr int64_t kLongMax = std::numeric_limits<int64_t>::max();
  switch (type) {
    // The limit macros give plain numbers that widen into int64_t; UINT32_MAX, 4294967295, fits
    // easily.
    case BuiltinType::Int: return ranged_int(INT32_MIN, INT32_MAX);
    case BuiltinType::Short: return ranged_int(INT16_MIN, INT16_MAX);
    case BuiltinType::Byte: return ranged_int(INT8_MIN, INT8_MAX);
    // The range reaches only to 9223372036854775807, the largest int64_t, because IntRange holds
    // int64_t bounds.
    case BuiltinType::UnsignedLong: return ranged_int(0, kLongMax);
    case BuiltinType::UnsignedInt: return ranged_int(0, UINT32_MAX);
    case BuiltinType::UnsignedShort: return ranged_int(0, UINT16_MAX);
    case BuiltinType::UnsignedByte: return ranged_int(0, UINT8_MAX);
    // Long and the unbounded integer builtins get no range here; Long becomes Int with no
    // int_range set.
    default: return from_builtin(type);
  }
}

SimpleType SimpleType::from_builtin(BuiltinType type) {
  switch (type) {
    case BuiltinType::Boolean: return of(Kind::Bool);
    case BuiltinType::Decimal: return of(Kind::Decimal);
    case BuiltinType::Float:
    case BuiltinType::Double: return of(Kind::Float);
    case BuiltinType::Integer:
    case BuiltinType::NegativeInteger:
    case BuiltinType::NonNegativeInteger:
    case BuiltinType::PositiveInteger:
    // The builtin is kept as the sign rule; PositiveInteger, for example, keeps that name in
    // builtin.
    case BuiltinType::NonPositiveInteger: return integer(type);
    case BuiltinType::Long:
    case BuiltinType::Int:
    case BuiltinType::Short:
    case BuiltinType::Byte:
    case BuiltinType::UnsignedLong:
    case BuiltinType::UnsignedInt:
    case BuiltinType::UnsignedShort:
    // These bounded builtins get Int without bounds on this path; from_builtin_ranged is the one
    // that sets their ranges.
    case BuiltinType::UnsignedByte: return of(Kind::Int);
    case BuiltinType::Duration: return of(Kind::Duration);
    case BuiltinType::DateTime: return of(Kind::DateTime);
    case BuiltinType::Time: return of(Kind::Time);
    case BuiltinType::Date: return of(Kind::Date);
    case BuiltinType::GYearMonth:
    case BuiltinType::GYear:
    case BuiltinType::GMonthDay:
    case BuiltinType::GDay:
    case BuiltinType::GMonth: return gregorian(type);
    // Strings whose lexical form and length the reader checks by the carried type.
    case BuiltinType::HexBinary:
    case BuiltinType::Base64Binary:
    case BuiltinType::QName:
    case BuiltinType::Notation:
    // ... and strings whose whiteSpace rule or length differs from xs:string's.
    case BuiltinType::NormalizedString:
    case BuiltinType::Token:
    case BuiltinType::Language:
    case BuiltinType::NMTOKEN:
    case BuiltinType::NMTOKENS:
    case BuiltinType::Name:
    case BuiltinType::NCName:
    case BuiltinType::Id:
    case BuiltinType::IdRef:
    case BuiltinType::IdRefs:
    case BuiltinType::Entity:
    case BuiltinType::Entities:
    case BuiltinType::AnyUri: {
      SimpleType t = of(Kind::String);
      t.builtin = type;
      return t;
    }
    // Any other builtin, xs:string among them, gives a String with no builtin recorded.
    default: return of(Kind::String);
  }
}

const SimpleType& SimpleType::underlying() const {
  const SimpleType* t = this;
  while (t->kind == Kind::Restricted || t->kind == Kind::Pattern) t = &t->base();
  return *t;
}

}  // namespace quorbin::core
