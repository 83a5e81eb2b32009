#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorbin::core {

// The XSD built-in simple types; the enumerator value is the type's code.
enum class BuiltinType : uint8_t {
  String, Boolean, Decimal, Float, Double, Integer, NegativeInteger, NonNegativeInteger,
  PositiveInteger, NonPositiveInteger, Long, Int, Short, Byte, UnsignedLong, UnsignedInt,
  UnsignedShort, UnsignedByte, Duration, DateTime, Time, Date, GYearMonth, GYear, GMonthDay,
  GDay, GMonth, HexBinary, Base64Binary, AnyUri, QName, NormalizedString, Token, Language,
  NMTOKEN, NMTOKENS, Name, NCName, Id, IdRef, IdRefs, Entity, Entities, AnyType, AnySimpleType,
  Notation,
};

inline constexpr int kBuiltinTypeCount = 46;

// The XSD local name of a built-in type ("gYear", "ID", ...).
[[nodiscard]] std::string_view builtin_xsd_name(BuiltinType type);

// Looks a built-in type up by the name a schema wrote. Only the prefixes "xs:" and "xsd:" are
// removed; the rest must equal an XSD name exactly, letter case included.
[[nodiscard]] std::optional<BuiltinType> builtin_from_name(std::string_view name);

}  // namespace quorbin::core
