// The typed JSON writer: keys written out once per type, records of many types in one call,
// and text that outgrows the room asked for at the start.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/transcoder/json_form.h"

namespace quorbin::core {
namespace {

Field field(std::string name, std::string xml_name, FieldType type) {
  Field f;
  f.name = std::move(name);
  f.xml_name = std::move(xml_name);
  f.type = std::move(type);
  return f;
}

Field int_field(std::string name, std::string xml_name) {
  return field(std::move(name), std::move(xml_name),
               FieldType::simple(SimpleType::of(SimpleType::Kind::Int)));
}

SchemaRef schema(std::string type_name, std::vector<Field> fields) {
  SchemaBuilder b{.type_name = std::move(type_name)};
  b.fields = std::move(fields);
  return Schema::build(std::move(b));
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string write(const Value& v, const SchemaRef& s, std::optional<uint64_t> indent,
                  bool by_alias, size_t expected_size = 0) {
  auto r = write_json(v, s, indent, by_alias, expected_size);
  return r ? *r : r.error().message();
}

// Keys are escaped as any string is, whatever their length (they are copied in blocks), and
// the space after the colon comes only with indentation.
TEST(JsonFormWrite, KeysAreEscapedUnderAliasOrName) {
  struct Case {
    std::string key;
    std::string written;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\c\n", R"("a\"b\\c\n")"},
      {"\x01\xC3\xA9\xFF", "\"\\u0001\xC3\xA9\xEF\xBF\xBD\""},
      {repeat("k", 13), '"' + repeat("k", 13) + '"'},  // 16 bytes with quotes and colon
      {repeat("k", 14), '"' + repeat("k", 14) + '"'},
      {repeat("k", 30), '"' + repeat("k", 30) + '"'},
      {repeat("\"", 300), '"' + repeat("\\\"", 300) + '"'},
  };
  for (const Case& c : cases) {
    const SchemaRef t = schema("T", {int_field(c.key, c.key)});
    const Value v = Value::record(Record(t, {Value::integer(1)}));
    for (bool alias : {true, false}) {
      EXPECT_EQ(write(v, t, {}, alias), "{" + c.written + ":1}") << c.key.size();
      EXPECT_EQ(write(v, t, 2, alias), "{\n  " + c.written + ": 1\n}") << c.key.size();
    }
  }
}

// Records of more types than are remembered at once, coming back in turn, each keep their own
// keys.
TEST(JsonFormWrite, RecordsOfManyTypesInOneCall) {
  constexpr int kTypes = 40;
  std::vector<SchemaRef> types;
  for (int i = 0; i < kTypes; ++i) {
    const std::string n = std::to_string(i);
    types.push_back(schema("T" + n, {int_field("k" + n, "K" + n), int_field("z", "Z")}));
  }
  const SchemaRef holder = schema(
      "Holder", {field("items", "item", FieldType::repeated(FieldType::complex(types[0])))});
  ValueList items;
  std::string by_alias;
  std::string by_name;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < kTypes; ++k) {
      const int i = round == 1 ? kTypes - 1 - k : (k * 7 + round) % kTypes;
      items.push_back(Value::record(Record(types[i], {Value::integer(i), Value::integer(-1)})));
      const std::string n = std::to_string(i);
      const std::string sep = items.size() == 1 ? "" : ",";
      by_alias += sep + "{\"K" + n + "\":" + n + ",\"Z\":-1}";
      by_name += sep + "{\"k" + n + "\":" + n + ",\"z\":-1}";
    }
  }
  const Value v = Value::record(Record(holder, {Value::list(std::move(items))}));
  EXPECT_EQ(write(v, holder, {}, true), "{\"item\":[" + by_alias + "]}");
  EXPECT_EQ(write(v, holder, {}, false), "{\"items\":[" + by_name + "]}");
}

// Escapes grow a text past the room its bytes asked for; the room asked for up front, too
// small or too large, changes nothing.
TEST(JsonFormWrite, TextOutgrowsTheRoomAskedFor) {
  const std::string controls(5000, '\x01');
  const Value v = Value::list({Value::string(controls), Value::string(std::string(3, '\xFF')),
                               Value::floating(2.0), Value::integer(INT64_MIN)});
  const std::string expected = "[\"" + repeat("\\u0001", 5000) + "\",\"" +
                               repeat("\xEF\xBF\xBD", 3) + "\",2.0,-9223372036854775808]";
  for (size_t expected_size : {size_t{0}, size_t{1}, size_t{7}, size_t{1} << 20}) {
    EXPECT_EQ(write(v, nullptr, {}, true, expected_size), expected) << expected_size;
  }
}

}  // namespace
}  // namespace quorbin::core
