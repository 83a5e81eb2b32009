/*
 * Tests that QName orders an absent namespace before any present one, including an empty one, and
 * then compares namespaces bytewise. It also checks the exact prefix each SchemaError factory puts
 * before its detail.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/base/qname.h"
#include "core/base/schema_error.h"

namespace quorbin::core {
namespace {

TEST(QNameTest, AbsentNamespaceSortsFirstThenBytewise) {
  std::map<QName, int> m;
  m[{"urn:b", "a"}] = 3;
  m[{std::nullopt, "z"}] = 1;
  m[{"urn:a", "z"}] = 2;
  m[{"", "y"}] = 0;  // present but empty: after absent, before "urn:..."
  std::vector<std::string> order;
  for (const auto& [k, v] : m) order.push_back(k.display());
  // display() puts the namespace in braces only when it is present, so the absent one prints as a
  // bare local name while the empty one prints as "{}y".
  EXPECT_EQ(order, (std::vector<std::string>{"z", "{}y", "{urn:a}z", "{urn:b}a"}));
  EXPECT_NE((QName{std::nullopt, "a"}), (QName{"", "a"}));
}

TEST(SchemaErrorTest, MessagesAreExact) {
  EXPECT_EQ(SchemaError::xml_parse("x").message(), "XML parsing error: x");
  EXPECT_EQ(SchemaError::io("x").message(), "I/O error: x");
  EXPECT_EQ(SchemaError::malformed("x").message(), "Malformed schema: x");
  EXPECT_EQ(SchemaError::resolution("x").message(), "Resolution error: x");
}

}  // namespace
}  // namespace quorbin::core
