/*
 * Tests for `Value` and `CoreError`: which `Kind` each factory yields, equality of scalars, lists,
 * objects and records in both directions, how objects compare against records, deep copies of
 * records, and the exact text and kind code of each error. Two helpers build the shared inputs: a
 * two-field schema for records, and objects from key/value lists. Most cases sit in local tables,
 * so a new case is one more row.
 */
#include "core/base/value.h"
#include "core/schema/schema.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/core_error.h"

namespace quorbin::core {
namespace {

// Both fields use the same name and XML name, so a record of this type has two slots: slot 0 for
// "a" and slot 1 for "b". Each call builds a separate schema, even for an equal name, which the
// record tests rely on.
SchemaRef two_field_type(std::string type_name) {
  SchemaBuilder b{.type_name = std::move(type_name)};
  for (const char* name : {"a", "b"}) {
    Field f;
    f.name = name;
    f.xml_name = name;
    b.fields.push_back(std::move(f));
  }
  return Schema::build(std::move(b));
}

// Entries go in in the order given. As the object test shows, a repeated key replaces the earlier
// value instead of adding an entry.
Object object_of(std::initializer_list<std::pair<const char*, Value>> entries) {
  Object o;
  for (const auto& [k, v] : entries) o.insert(k, v);
  return o;
}

// The numbers 1 to 7 are pinned in this order, so reordering `Kind` fails here. Null is checked
// only by name.
TEST(ValueTest, KindsFollowTagOrder) {
  EXPECT_EQ(Value().kind(), Value::Kind::Null);
  EXPECT_EQ(static_cast<int>(Value::boolean(true).kind()), 1);
  EXPECT_EQ(static_cast<int>(Value::integer(1).kind()), 2);
  EXPECT_EQ(static_cast<int>(Value::floating(1).kind()), 3);
  EXPECT_EQ(static_cast<int>(Value::string("x").kind()), 4);
  EXPECT_EQ(static_cast<int>(Value::list().kind()), 5);
  EXPECT_EQ(static_cast<int>(Value::object().kind()), 6);
  EXPECT_EQ(static_cast<int>(Value::record(Record(two_field_type("T"))).kind()), 7);
}

TEST(ValueTest, ScalarEquality) {
  // Equality is strict by kind and follows IEEE for doubles. Integer 3 differs from floating 3.0,
  // 0.0 equals -0.0, and NaN never equals itself.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Value a, b;
    bool equal;
  } cases[] = {
      {Value::null(), Value::null(), true},
      {Value::boolean(true), Value::boolean(true), true},
      {Value::boolean(true), Value::boolean(false), false},
      {Value::integer(3), Value::integer(3), true},
      {Value::integer(3), Value::floating(3.0), false},
      {Value::floating(0.0), Value::floating(-0.0), true},
      {Value::floating(nan), Value::floating(nan), false},
      {Value::string("ab"), Value::string("ab"), true},
      {Value::string("ab"), Value::string("ab "), false},
      {Value::null(), Value::string(""), false},
      {Value::list({Value::integer(1), Value::integer(2)}),
       Value::list({Value::integer(1), Value::integer(2)}), true},
      {Value::list({Value::integer(1), Value::integer(2)}),
       Value::list({Value::integer(2), Value::integer(1)}), false},
      {Value::list({Value::integer(1)}), Value::list({Value::integer(1), Value::integer(1)}),
       false},
  };
  // Each case is checked both ways round, so `==` must stay symmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(ValueTest, ObjectsCompareRegardlessOfOrderAndInsertReplaces) {
  Object a = object_of({{"x", Value::integer(1)}, {"y", Value::string("s")}});
  Object b = object_of({{"y", Value::string("s")}, {"x", Value::integer(1)}});
  EXPECT_TRUE(Value::object(a) == Value::object(b));
  // "x" already exists, so the insert replaces 1 with 2 and the size stays 2.
  b.insert("x", Value::integer(2));
  EXPECT_EQ(b.size(), 2u);
  EXPECT_FALSE(Value::object(a) == Value::object(b));
  // An added key makes the objects differ even when its value is null.
  b.insert("z", Value::null());
  EXPECT_FALSE(Value::object(a) == Value::object(b));
}

// Two schemas built separately but with the same type name count as the same type. Slots then
// compare one by one; `std::nullopt` marks an absent slot.
TEST(ValueTest, RecordsCompareByTypeNameAndSlots) {
  SchemaRef t = two_field_type("T");
  SchemaRef same_name = two_field_type("T");
  SchemaRef other = two_field_type("U");
  Record r1(t, {Value::integer(1), std::nullopt});
  Record r2(same_name, {Value::integer(1), std::nullopt});
  Record r3(other, {Value::integer(1), std::nullopt});
  Record nil_slot(t, {Value::integer(1), Value::null()});
  EXPECT_TRUE(Value::record(r1) == Value::record(r2));
  EXPECT_FALSE(Value::record(r1) == Value::record(r3));
  // Absent and nil stay distinct.
  EXPECT_FALSE(Value::record(r1) == Value::record(nil_slot));
}

// Only keys that match field names are compared. "extra" is ignored, but "b": null differs from an
// absent "b". The empty object fails because "a" is 1 in the record.
TEST(ValueTest, ObjectAgainstRecordLooksOnlyAtFieldNames) {
  SchemaRef t = two_field_type("T");
  Value record = Value::record(Record(t, {Value::integer(1), std::nullopt}));
  struct Case {
    Object object;
    bool equal;
  } cases[] = {
      {object_of({{"a", Value::integer(1)}}), true},
      {object_of({{"a", Value::integer(1)}, {"extra", Value::null()}}), true},
      {object_of({{"a", Value::integer(1)}, {"b", Value::null()}}), false},
      {object_of({{"a", Value::integer(2)}}), false},
      {object_of({}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Value::object(c.object) == record, c.equal);
    EXPECT_EQ(record == Value::object(c.object), c.equal);
  }
}

// Pushing onto the copy's list leaves the original at one element, so nested values are copied.
// The record type is still the very object held by `t`, and `Record(t)` has one slot per field, 2
// here.
TEST(ValueTest, CopyIsDeepAndSharesTheType) {
  SchemaRef t = two_field_type("T");
  Value original = Value::record(Record(t, {Value::list({Value::string("x")}), std::nullopt}));
  Value copy = original;
  copy.as_record().slot(0)->as_list().push_back(Value::string("y"));
  EXPECT_EQ(original.as_record().slot(0)->as_list().size(), 1u);
  EXPECT_EQ(&copy.as_record().type(), t.get());
  EXPECT_EQ(Record(t).size(), 2u);
}

TEST(CoreErrorTest, MessagesAreExact) {
  struct Case {
    CoreError error;
    const char* message;
  } cases[] = {
      {CoreError::reader("mismatched tag", 17), "XML reader error at position 17: mismatched tag"},
      {CoreError::invalid_utf8("bad byte"), "Invalid UTF-8 in XML document: bad byte"},
      {CoreError::scalar_parse("age", " x ", "integer"),
       "Scalar parse error for field 'age': expected integer, got ' x '"},
      {CoreError::schema_violation("Unexpected end of XML stream"),
       "Schema error: Unexpected end of XML stream"},
      {CoreError::unexpected_root("want", "got"), "Unexpected root element 'got', expected 'want'"},
      {CoreError::facet_violation("f", "x", "y"),
       "Facet violation for field 'f': expected x, got 'y'"},
      {CoreError::serialization("Expected typed list value"),
       "Serialization error: Expected typed list value"},
      {CoreError::max_depth_exceeded(256, 257),
       "Maximum XML recursion depth exceeded: current 257 >= limit 256"},
      {CoreError::xml_parse("e"), "XML parsing error: e"},
      {CoreError::xml_attribute("e"), "XML attribute error: e"},
      {CoreError::xml_unescape("e"), "XML unescape error: e"},
      {CoreError::io("e"), "I/O error: e"},
      {CoreError::json("e"), "JSON error: e"},
  };
  // The code rises by one per row, starting at 0, so the table must follow the order of the error
  // kinds. A new kind needs its row at its own position.
  int code = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(static_cast<int>(c.error.kind()), code++);
  }
}

}  // namespace
}  // namespace quorbin::core
