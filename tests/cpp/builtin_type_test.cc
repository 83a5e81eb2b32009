/*
 * Tests the two-way mapping between BuiltinType codes and XSD type names. Every code from 0 to
 * kBuiltinTypeCount - 1 must have a distinct, non-empty name that builtin_from_name maps back,
 * whether bare or after exactly one "xs:" or "xsd:". Chosen codes sit at fixed numbers, and any
 * other spelling gives nullopt.
 */
#include "core/schema/builtin_type.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorbin::core {
namespace {

TEST(BuiltinTypeTest, EveryNameRoundTripsWithAndWithoutPrefix) {
  // If two codes shared a name, the set would end up smaller than kBuiltinTypeCount.
  std::set<std::string_view> names;
  for (int code = 0; code < kBuiltinTypeCount; ++code) {
    const auto type = static_cast<BuiltinType>(code);
    const std::string name(builtin_xsd_name(type));
    ASSERT_FALSE(name.empty()) << code;
    names.insert(builtin_xsd_name(type));
    EXPECT_EQ(builtin_from_name(name), type) << name;
    EXPECT_EQ(builtin_from_name("xs:" + name), type) << name;
    EXPECT_EQ(builtin_from_name("xsd:" + name), type) << name;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kBuiltinTypeCount));
}

TEST(BuiltinTypeTest, CodesFollowTheTableOrder) {
  const std::pair<BuiltinType, std::string_view> cases[] = {
      {BuiltinType::String, "string"},
      {BuiltinType::NonPositiveInteger, "nonPositiveInteger"},
      {BuiltinType::UnsignedByte, "unsignedByte"},
      {BuiltinType::GYearMonth, "gYearMonth"},
      {BuiltinType::GYear, "gYear"},
      {BuiltinType::AnyUri, "anyURI"},
      {BuiltinType::QName, "QName"},
      {BuiltinType::NMTOKENS, "NMTOKENS"},
      {BuiltinType::Id, "ID"},
      {BuiltinType::IdRefs, "IDREFS"},
      {BuiltinType::Entities, "ENTITIES"},
      {BuiltinType::AnySimpleType, "anySimpleType"},
      {BuiltinType::Notation, "NOTATION"},
  };

  for (const auto& [type, name] : cases) EXPECT_EQ(builtin_xsd_name(type), name);
  // Pinning these numbers means any reordering of the enum shows up here.
  EXPECT_EQ(static_cast<int>(BuiltinType::GYear), 23);
  EXPECT_EQ(static_cast<int>(BuiltinType::AnySimpleType), 44);
  // NOTATION came later than the table; it takes the next code.
  EXPECT_EQ(static_cast<int>(BuiltinType::Notation), kBuiltinTypeCount - 1);
}

// Matching is exact and case-sensitive: only one known prefix is stripped, and no spaces are
// trimmed. "int\0" is four bytes, so its trailing NUL makes it a different name.
TEST(BuiltinTypeTest, OtherPrefixesCaseAndNearMissesGiveNone) {
  const std::string_view names[] = {
      "xsi:gYear", "GYEAR",    "gyear",   "id",          "Id",         "",
      "xs:",       "xsd:",     "XS:gYear", "xs:xs:gYear", "xsd:xs:int", " gYear",
      "gYear ",    "xs gYear", "anyUri",  "stringx",     "strin",      ":string",
      "notation", "Notation",
      std::string_view("int\0", 4),
  };
  for (std::string_view name : names) EXPECT_EQ(builtin_from_name(name), std::nullopt) << name;
}

}  // namespace
}  // namespace quorbin::core
