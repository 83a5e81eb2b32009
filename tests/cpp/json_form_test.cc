/*
 * Tests write_json and read_json, which turn Values into JSON text and back, both under a record
 * schema and in the generic form that a null schema selects. The helpers at the top build schemas,
 * positional records and Objects, and the write and read wrappers turn result types into strings
 * or test failures, so each case can be one EXPECT_EQ. Writing sorts keys bytewise and names
 * members by xml_name when by_alias is set. Reading maps members back to field names in an Object
 * and converts scalars by the field's kind. An ObjectRecorder shows which RecordListener callbacks
 * reading makes.
 */
#include "core/transcoder/json_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorbin::core {
namespace {

using Kind = SimpleType::Kind;
using Slots = std::vector<std::optional<Value>>;

FieldType simple(Kind kind) { return FieldType::simple(SimpleType::of(kind)); }

Field field(std::string name, FieldType type, std::string xml_name = "") {
  Field f;
  // xml_name is set before name is moved from on the next line; swapping the two would read a
  // moved-from string.
  f.xml_name = xml_name.empty() ? name : std::move(xml_name);
  f.name = std::move(name);
  f.type = std::move(type);
  return f;
}

SchemaRef schema(std::string type_name, std::vector<Field> fields) {
  SchemaBuilder b{.type_name = std::move(type_name)};
  b.fields = std::move(fields);
  return Schema::build(std::move(b));
}

// Slots are positional, in the schema's field order; std::nullopt marks an absent field, while
// Value::null() is a present null that is written as null.
Value rec(const SchemaRef& type, Slots slots) {
  return Value::record(Record(type, std::move(slots)));
}
Value str(std::string_view s) { return Value::string(s); }
Value list(std::vector<Value> items) { return Value::list(std::move(items)); }
Value obj(std::vector<std::pair<std::string, Value>> entries) {
  Object o;
  for (auto& [k, v] : entries) o.insert(k, std::move(v));
  return Value::object(std::move(o));
}

// The text, or the error's message.
std::string write(const Value& v, const SchemaRef& s, std::optional<uint64_t> indent = {},
                  bool by_alias = true) {
  // Failures come back as the message text, so error cases compare as plain strings in EXPECT_EQ.
  auto r = write_json(v, s, indent, by_alias);
  return r ? *r : r.error().message();
}

// A null schema reads in generic form. On failure this records a non-fatal test failure with the
// input, then returns a placeholder string so the caller's comparison fails as well instead of
// dereferencing an error.
Value read(std::string_view json, const SchemaRef& s = nullptr) {
  auto r = read_json(json, s);
  EXPECT_TRUE(r.has_value()) << json << ": " << r.error().message();
  return r ? std::move(*r) : Value::string("<error>");
}

// "<no error>" is the sentinel for input that parsed, so EXPECT_NE against it asserts a failure;
// every failure must also be of kind Json.
std::string read_error(std::string_view json, const SchemaRef& s = nullptr) {
  auto r = read_json(json, s);
  if (r) return "<no error>";
  EXPECT_EQ(r.error().kind(), CoreErrorKind::Json);
  return r.error().message();
}

// A person type whose field order, names and xml_names all differ.
class JsonFormTest : public ::testing::Test {
 protected:
  // address_ is declared, and so initialized, before person_, whose home and homes fields refer to
  // it.
  SchemaRef address_ = schema("Address", {field("city", simple(Kind::String), "City")});
  SchemaRef person_ = schema(
      "Person", {
                    field("zname", simple(Kind::String), "Name"),
                    field("age", simple(Kind::Int), "Age"),
                    field("score", simple(Kind::Float), "score"),
                    field("tags", FieldType::repeated(simple(Kind::Int)), "Tag"),
                    field("home", FieldType::complex(address_), "Home"),
                    field("homes", FieldType::repeated(FieldType::complex(address_)), "Homes"),
                });
  Value home_ = rec(address_, {str("Oslo")});
};

// Keys are sorted bytewise, so uppercase aliases come before "score", and "zname", whose alias is
// "Name", lands between "Homes" and "Tag". The Tag strings stay strings, because writing does not
// convert to the item type.
TEST_F(JsonFormTest, WritesMembersInKeyOrderUnderAliasesOrNames) {
  const Value v = rec(person_, {str("Ann"), Value::integer(41), Value::floating(1.5),
                                list({str("1"), str("2")}), home_, list({home_})});
  EXPECT_EQ(write(v, person_),
            R"({"Age":41,"Home":{"City":"Oslo"},"Homes":[{"City":"Oslo"}],"Name":"Ann",)"
            R"("Tag":["1","2"],"score":1.5})");
  // Without aliases the field names are used at every level, nested Address records included.
  EXPECT_EQ(write(v, person_, {}, false),
            R"({"age":41,"home":{"city":"Oslo"},"homes":[{"city":"Oslo"}],"score":1.5,)"
            R"("tags":["1","2"],"zname":"Ann"})");
  // An Object given by field name writes the same; keys that are no field are dropped.
  const Value o = obj({{"zname", str("Ann")}, {"age", Value::integer(41)}, {"other", str("x")}});
  // Object keys are matched as field names but written under their aliases.
  EXPECT_EQ(write(o, person_), R"({"Age":41,"Name":"Ann"})");
}

TEST_F(JsonFormTest, NullIsWrittenAbsentIsNot) {
  const Value v = rec(person_, {Value::null(), std::nullopt, Value::floating(NAN), Value::null(),
                                Value::null(), std::nullopt});
  // Age and Homes are absent slots and are omitted; the NaN score is written as null, like the
  // explicit nulls.
  EXPECT_EQ(write(v, person_), R"({"Home":null,"Name":null,"Tag":null,"score":null})");
  const Value infinite = rec(person_, {std::nullopt, std::nullopt, Value::floating(-INFINITY),
                                       std::nullopt, std::nullopt, std::nullopt});
  // Infinities have no JSON form either and are written as null.
  EXPECT_EQ(write(infinite, person_), R"({"score":null})");
}

TEST_F(JsonFormTest, IndentZeroIsCompactAndWidthIndentsPerLevel) {
  const Value v = rec(person_, {str("Ann"), std::nullopt, std::nullopt, list({str("1")}),
                                rec(address_, {std::nullopt}), list({})});
  // An indent of 0 gives the same compact text as no indent; a record whose slots are all absent
  // writes {}.
  EXPECT_EQ(write(v, person_, 0), R"({"Home":{},"Homes":[],"Name":"Ann","Tag":["1"]})");
  // Each level adds the indent width, ": " follows a key, and empty containers stay on one line.
  EXPECT_EQ(write(v, person_, 2),
            "{\n  \"Home\": {},\n  \"Homes\": [],\n  \"Name\": \"Ann\",\n  \"Tag\": [\n"
            "    \"1\"\n  ]\n}");
  // Generic values follow the same layout, here with 3 spaces per level.
  EXPECT_EQ(write(list({obj({{"a", list({})}}), Value::integer(1)}), nullptr, 3),
            "[\n   {\n      \"a\": []\n   },\n   1\n]");
  // A scalar root has nothing to indent, so the width is ignored.
  EXPECT_EQ(write(Value::integer(7), person_, 2), "7");
}

TEST_F(JsonFormTest, RepeatedSingleValuesAndNonComplexValues) {
  // A repeated field holding one bare value writes a one-element array of its generic form (a
  // record keyed by names); a Complex field that holds a scalar writes the scalar.
  const Value v = rec(person_, {std::nullopt, std::nullopt, std::nullopt, Value::integer(5),
                                str("nowhere"), home_});
  // Tag wraps the bare 5 as [5]. Homes holds a single record rather than a list, so it becomes a
  // one-element array keyed by field name ("city"), not by alias.
  EXPECT_EQ(write(v, person_), R"({"Home":"nowhere","Homes":[{"city":"Oslo"}],"Tag":[5]})");
}

// The record's own schema decides its keys, not the field's declared type, so Circle's alias "r"
// appears under a Shape field.
TEST_F(JsonFormTest, RecordOfDerivedTypeWritesItsOwnFields) {
  const SchemaRef base = schema("Shape", {field("id", simple(Kind::String))});
  const SchemaRef circle = schema("Circle", {field("id", simple(Kind::String)),
                                             field("radius", simple(Kind::Float), "r")});
  const SchemaRef holder = schema("Holder", {field("shape", FieldType::complex(base))});
  const Value v = rec(holder, {rec(circle, {str("c1"), Value::floating(2.0)})});
  EXPECT_EQ(write(v, holder), R"({"shape":{"id":"c1","r":2.0}})");
}

TEST(JsonFormWrite, GenericForms) {
  const SchemaRef t =
      schema("T", {field("b", simple(Kind::Int), "B"), field("a", simple(Kind::Int))});
  struct Case {
    Value value;
    std::string json;
  };
  // Floats always keep a fraction or an exponent ("1.0", "-0.0") so that they read back as Float.
  // Strings escape quote, backslash and control bytes, but not '/' or 0x7f. Object keys sort
  // bytewise: "B" before "b", and the multi-byte key last.
  const Case cases[] = {
      {Value::null(), "null"},
      {Value::boolean(false), "false"},
      {Value::integer(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Value::floating(1.0), "1.0"},
      {Value::floating(-0.0), "-0.0"},
      {Value::floating(0.1), "0.1"},
      {Value::floating(1e300), "1e+300"},
      {Value::floating(5e-324), "5e-324"},
      {str("q\"\\/\n\t\x01\x7f"), R"("q\"\\/\n\t\u0001)" "\x7f\""},
      {str("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      // Bad bytes: a lone continuation, a truncated sequence, an encoded surrogate, an overlong.
      {str("a\x80" "b\xE2\x82" "c\xED\xA0\x80" "d\xC0\xAF"),
       "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "d\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {obj({{"b", Value::integer(1)}, {"B", Value::integer(2)}, {"\xC3\xA9", list({})}}),
       "{\"B\":2,\"b\":1,\"\xC3\xA9\":[]}"},
      // A Record in generic form is keyed by field names, in key order.
      {list({rec(t, {Value::integer(1), Value::integer(2)})}), R"([{"a":2,"b":1}])"},
  };
  // A null schema selects the generic form for every case.
  for (const Case& c : cases) EXPECT_EQ(write(c.value, nullptr), c.json);
}

// Long strings are scanned several bytes at a time: every byte that needs escaping or checking
// is still seen, wherever it falls in a block.
TEST(JsonFormWrite, EscapesAnyPositionInLongStrings) {
  // 0x1f, the highest control byte, is escaped; 0x7f is not; 0xFF is invalid and replaced; a valid
  // two-byte sequence passes through unchanged.
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\x1f'), "\\u001f"},
      {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"}, {"\x7f", "\x7f"}};
  for (const auto& [raw, escaped] : specials) {
    // The two pads always total 19 bytes, so the special sequence moves from the first position to
    // the last of a string of about 20 bytes.
    for (size_t at = 0; at < 20; ++at) {
      const std::string pad_a(at, 'a');
      const std::string pad_b(19 - at, 'b');
      EXPECT_EQ(write(str(pad_a + raw + pad_b), nullptr), "\"" + pad_a + escaped + pad_b + "\"")
          << at;
    }
  }
}

TEST(JsonFormWrite, FieldsSharingAKeyWriteTheLastPresentOne) {
  const SchemaRef t = schema("T", {field("x", simple(Kind::Int), "id"),
                                   field("y", simple(Kind::Int), "id")});
  // Both fields write under "id", and the later present one wins; when y is absent, x's 1 is
  // written.
  EXPECT_EQ(write(rec(t, {Value::integer(1), Value::integer(2)}), t), R"({"id":2})");
  EXPECT_EQ(write(rec(t, {Value::integer(1), std::nullopt}), t), R"({"id":1})");
  // By names there is no clash, so both are written.
  EXPECT_EQ(write(rec(t, {Value::integer(1), Value::integer(2)}), t, {}, false),
            R"({"x":1,"y":2})");
}

TEST(JsonFormWrite, LargeObjectUnderSchemaFindsEveryField) {
  std::vector<Field> fields;
  Object o;
  // Builds 40 fields, f0 to f39, with values equal to their index.
  for (int i = 0; i < 40; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');
    fields.push_back(field(name, simple(Kind::Int)));
    o.insert(name, Value::integer(i));
  }
  const SchemaRef t = schema("T", std::move(fields));
  const std::string json = write(Value::object(std::move(o)), t);
  // String order puts "f10" right after "f1", and "f9" last, after "f39".
  EXPECT_EQ(json.substr(0, 22), R"({"f0":0,"f1":1,"f10":1)");
  EXPECT_EQ(json.substr(json.size() - 15), R"(,"f8":8,"f9":9})");
}

// One list inside the other, `depth` deep.
Value nested(size_t depth) {
  // nested(1) is [], and nested(3) is [[[]]]; a depth of 0 also gives [], because the loop never
  // runs.
  Value v = list({});
  for (size_t i = 1; i < depth; ++i) {
    ValueList outer;
    outer.push_back(std::move(v));
    v = Value::list(std::move(outer));
  }
  return v;
}

TEST(JsonFormWrite, DeepValuesFailCleanly) {
  // Exactly kJsonMaxDepth levels are accepted, and one more is refused with an error rather than a
  // crash.
  ASSERT_TRUE(write_json(nested(kJsonMaxDepth), nullptr, {}, true).has_value());
  const Value v = nested(kJsonMaxDepth + 1);
  EXPECT_EQ(write(v, nullptr), "JSON error: maximum nesting depth exceeded");
  // An empty list needs no indentation, so even the largest width writes "[]"; one element would
  // need that width of spaces, and the write is refused.
  EXPECT_EQ(write(Value::list({}), nullptr, std::numeric_limits<uint64_t>::max()), "[]");
  EXPECT_EQ(write(list({Value::null()}), nullptr, std::numeric_limits<uint64_t>::max()),
            "JSON error: output too large for memory");
}

TEST_F(JsonFormTest, ReadsUnderSchemaByXmlNameElseName) {
  // "Name" fills zname by alias, and the "zname" member is ignored; "age" is found by name because
  // "Age" is absent. "Tag":"7" becomes [7] under the repeated Int type. Nested "city" falls back
  // to the field name, the null and 5 items of Homes stay as read, and "unknown" is dropped.
  const Value v = read(
      R"({"Name":"Ann","zname":"ignored","age":41,"Tag":"7","Home":{"city":"Oslo"},)"
      R"("Homes":[{"City":"Rome"},null,5],"unknown":1})",
      person_);
  const Value expected = obj({
      {"zname", str("Ann")},
      {"age", Value::integer(41)},
      {"tags", list({Value::integer(7)})},
      {"home", obj({{"city", str("Oslo")}})},
      {"homes", list({obj({{"city", str("Rome")}}), Value::null(), Value::integer(5)})},
  });
  EXPECT_EQ(v, expected);
  // score is absent, so five of the six fields are present.
  EXPECT_EQ(v.as_object().size(), 5u);
  // Explicit nulls stay, absent members stay absent.
  EXPECT_EQ(read(R"({"Age":null,"Home":null,"Tag":null})", person_),
            obj({{"age", Value::null()}, {"home", Value::null()}, {"tags", Value::null()}}));
}

TEST_F(JsonFormTest, LaterDuplicateMemberWins) {
  // Of the two "Age" members the later one wins, and "age" is ignored because the alias is
  // present. In generic form "a" takes 3 and keeps its place before "b".
  EXPECT_EQ(read(R"({"Age":1,"Age":2,"age":3})", person_), obj({{"age", Value::integer(2)}}));
  EXPECT_EQ(read(R"({"a":1,"b":2,"a":3})"),
            obj({{"a", Value::integer(3)}, {"b", Value::integer(2)}}));
}

TEST(JsonFormRead, OneMemberReadUnderEveryFieldThatNamesIt) {
  const SchemaRef t = schema("T", {field("n", simple(Kind::Int), "x"),
                                   field("s", simple(Kind::String), "x")});
  // The same member feeds both fields: the Int field gets 12, and the String field gets the
  // number's text.
  EXPECT_EQ(read(R"({"x":12})", t), obj({{"n", Value::integer(12)}, {"s", str("12")}}));
}

TEST(JsonFormRead, ScalarRules) {
  struct Case {
    Kind kind;
    std::string_view json;
    Value expected;
  };
  const Value kMax = Value::integer(std::numeric_limits<int64_t>::max());
  const Value kMin = Value::integer(std::numeric_limits<int64_t>::min());
  const Case cases[] = {
      {Kind::Int, "42", Value::integer(42)},
      {Kind::Int, "-42", Value::integer(-42)},
      {Kind::Int, "3.9", Value::integer(3)},
      {Kind::Int, "-3.9", Value::integer(-3)},
      {Kind::Int, "1e2", Value::integer(100)},
      {Kind::Int, "18446744073709551615", kMax},
      {Kind::Int, "1e30", kMax},
      {Kind::Int, "-1e30", kMin},
      {Kind::Int, "-9223372036854775808", kMin},
      {Kind::Int, R"(" 42 ")", Value::integer(42)},
      {Kind::Int, R"("+7")", Value::integer(7)},
      {Kind::Int, R"("\u00a042\n")", Value::integer(42)},
      {Kind::Int, R"("4x")", str("4x")},
      {Kind::Int, R"(" 9223372036854775808")", str(" 9223372036854775808")},
      {Kind::Int, R"("")", str("")},
      {Kind::Int, "true", Value::boolean(true)},
      {Kind::Int, "[1,\"2\"]", list({Value::integer(1), str("2")})},
      {Kind::Float, "3", Value::floating(3.0)},
      {Kind::Float, "0.1", Value::floating(0.1)},
      {Kind::Float, "1e-400", Value::floating(0.0)},
      {Kind::Float, R"(" 2.5 ")", Value::floating(2.5)},
      {Kind::Float, R"("1e3")", Value::floating(1000.0)},
      {Kind::Float, R"("abc")", str("abc")},
      {Kind::Bool, R"(" TRUE ")", Value::boolean(true)},
      {Kind::Bool, R"("0")", Value::boolean(false)},
      {Kind::Bool, R"("False")", Value::boolean(false)},
      {Kind::Bool, R"("yes")", str("yes")},
      {Kind::Bool, "1", Value::integer(1)},
      {Kind::Bool, "false", Value::boolean(false)},
      {Kind::String, "1.50", str("1.50")},
      {Kind::String, "-0", str("-0")},
      {Kind::Decimal, "1E+2", str("1E+2")},
      {Kind::Decimal, R"(" 1 ")", str(" 1 ")},
      {Kind::Integer, "9223372036854775807", kMax},
      {Kind::Integer, "9223372036854775808", Value::floating(9223372036854775808.0)},
      {Kind::Integer, "2.0", Value::floating(2.0)},
      {Kind::Integer, R"("12")", str("12")},
      {Kind::Date, "{\"a\":null}", obj({{"a", Value::null()}})},
  };
  // Each case is one field {"v":...} under a schema of that kind; the kind is compared as well as
  // the value.
  for (const Case& c : cases) {
    const SchemaRef t = schema("T", {field("v", simple(c.kind))});
    const std::string json = "{\"v\":" + std::string(c.json) + "}";
    const Value v = read(json, t);
    const Value* got = v.as_object().find("v");
    ASSERT_NE(got, nullptr) << json;
    EXPECT_EQ(*got, c.expected) << json;
    EXPECT_EQ(got->kind(), c.expected.kind()) << json;
  }
}

TEST(JsonFormRead, WrappedSimpleTypesAreNotLookedThrough) {
  // A pattern type is not looked through to its Int base, so "12" stays a string.
  const SimpleType digits = SimpleType::pattern({"[0-9]+"}, SimpleType::of(Kind::Int));
  const SchemaRef t = schema("T", {field("v", FieldType::simple(digits))});
  EXPECT_EQ(read(R"({"v":"12"})", t), obj({{"v", str("12")}}));
}

TEST(JsonFormRead, RepeatedFields) {
  const SchemaRef t = schema(
      "T", {field("ints", FieldType::repeated(simple(Kind::Int))),
            field("nested", FieldType::repeated(FieldType::repeated(simple(Kind::Int))))});
  // The single "5" is wrapped and converted. Under the doubly repeated type, the inner ["1"] keeps
  // its string item and the bare "2" is not wrapped.
  EXPECT_EQ(read(R"({"ints":"5","nested":[["1"],"2"]})", t),
            obj({{"ints", list({Value::integer(5)})},
                 {"nested", list({list({str("1")}), str("2")})}}));
  // An empty array stays an empty list.
  EXPECT_EQ(read(R"({"ints":[]})", t), obj({{"ints", list({})}}));
}

// Keeps the schema and Object pointers passed to on_object, so the test can compare them with
// addresses in the read result, and counts on_record and on_end calls.
class ObjectRecorder final : public RecordListener {
 public:
  size_t depth() const override { return 1; }
  void on_record(const Schema&, const std::optional<Value>*, size_t) override { ++records; }
  void on_object(const Schema& type, const Object& object) override {
    reported.emplace_back(&type, &object);
  }
  void on_end() noexcept override { ++ends; }

  std::vector<std::pair<const Schema*, const Object*>> reported;
  int records = 0;
  int ends = 0;
};

// The items of a list that is a field of the root are reported where the result holds them;
// deeper objects and a single object field are not.
TEST(JsonFormRead, ListenerHearsOfTheRootsListItems) {
  const SchemaRef leaf = schema("Leaf", {field("v", simple(Kind::Int))});
  const SchemaRef item = schema("Item", {field("v", simple(Kind::Int)),
                                         field("leaves", FieldType::repeated(
                                                             FieldType::complex(leaf)))});
  const SchemaRef root = schema("Root", {field("one", FieldType::complex(leaf)),
                                         field("items", FieldType::repeated(
                                                            FieldType::complex(item)))});
  ObjectRecorder recorder;
  // The nested "one" object and the leaves inside items are not reported.
  auto v = read_json(R"({"one":{"v":0},"items":[{"v":1,"leaves":[{"v":9}]},{"v":2}]})", root,
                     &recorder);
  ASSERT_TRUE(v.has_value()) << v.error().message();
  EXPECT_EQ(recorder.ends, 1);
  // on_record is never called while reading here.
  EXPECT_EQ(recorder.records, 0);
  const ValueList& items = v->as_object().find("items")->as_list();
  ASSERT_EQ(recorder.reported.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(recorder.reported[i].first, item.get());
    // The reported pointers equal the addresses of the items inside the returned Value.
    EXPECT_EQ(recorder.reported[i].second, &items[i].as_object());
  }
  // The end is heard once on every way out.
  for (std::string_view bad : {"", R"({"items":[{"v":1},)", R"({"items":[{"v":1}]} x)"}) {
    ObjectRecorder failing;
    EXPECT_FALSE(read_json(bad, root, &failing).has_value());
    EXPECT_EQ(failing.ends, 1) << bad;
  }
}

TEST(JsonFormRead, GenericForm) {
  // Integers read as Int and numbers with a fraction as Float.
  EXPECT_EQ(read(R"([1,-2,2.5,"s",true,null,{"k":[]}])", nullptr),
            list({Value::integer(1), Value::integer(-2), Value::floating(2.5), str("s"),
                  Value::boolean(true), Value::null(), obj({{"k", list({})}})}));
  // A top-level array under a schema is a generic List.
  const SchemaRef t = schema("T", {field("a", simple(Kind::Int))});
  // A top-level array is generic even under a schema, so its "1" is not converted.
  EXPECT_EQ(read(R"([{"a":"1"}])", t), list({obj({{"a", str("1")}})}));
  // The largest unsigned 64-bit number reads as Int -1, and 2^63 reads as the int64 minimum. 2^64
  // does not fit in 64 bits and becomes a Float.
  EXPECT_EQ(read("18446744073709551615"), Value::integer(-1));
  EXPECT_EQ(read("9223372036854775808"), Value::integer(std::numeric_limits<int64_t>::min()));
  EXPECT_EQ(read("18446744073709551616"), Value::floating(18446744073709551616.0));
  EXPECT_EQ(read("-0").kind(), Value::Kind::Int);
  EXPECT_EQ(read(" \"\\u00e9\\ud83d\\ude00\\u0000\" "),
            str(std::string("\xC3\xA9\xF0\x9F\x98\x80\0", 7)));
}

TEST(JsonFormRead, StringsReadAlikeWhereverTheirSpecialBytesFall) {
  struct Special {
    std::string_view json;
    std::string_view text;
  };
  const Special specials[] = {{"\\n", "\n"},         {"\\\"", "\""},
                              {"\\u00e9", "\xC3\xA9"}, {"\xC3\xA9", "\xC3\xA9"},
                              {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"}, {"\\/", "/"}};
  for (const Special& sp : specials) {
    // The 17 pad bytes move the special sequence through every offset from 0 to 17.
    for (size_t before = 0; before <= 17; ++before) {
      const std::string text =
          std::string(before, 'a') + std::string(sp.text) + std::string(17 - before, 'b');
      const std::string json =
          "[\"" + std::string(before, 'a') + std::string(sp.json) + std::string(17 - before, 'b') +
          "\"]";
      EXPECT_EQ(read(json), list({str(text)})) << json;
      // A raw control byte in the same place is refused.
      std::string bad = json;
      // Index 2 + before skips the opening [" and lands on the first byte of the special sequence.
      bad[2 + before] = '\x01';
      EXPECT_NE(read_error(bad), "<no error>") << bad;
    }
  }
}

TEST(JsonFormRead, NumbersOfEveryLength) {
  EXPECT_EQ(read("1e99"), Value::floating(1e99));
  // Leading zeros in the exponent are allowed.
  EXPECT_EQ(read("1E+0099"), Value::floating(1e99));
  EXPECT_EQ(read("-1e-999").as_float(), 0.0);
  // The underflow keeps its sign: the result is negative zero.
  EXPECT_TRUE(std::signbit(read("-1e-999").as_float()));
  // 251 digits overflow int64 and read as the Float 1e250.
  EXPECT_EQ(read("1" + std::string(250, '0')), Value::floating(1e250));
  EXPECT_EQ(read_error("1e0400"),
            "JSON error: Number too big to be stored in double at line 1 column 1");
  // The column is that of the number's first character, which is 2 inside the array.
  EXPECT_EQ(read_error("[1" + std::string(400, '0') + "]"),
            "JSON error: Number too big to be stored in double at line 1 column 2");
}

TEST(JsonFormRead, MalformedInputFailsWithLineAndColumn) {
  struct Case {
    std::string_view json;
    std::string message;
  };
  const std::string kNotSingular =
      "JSON error: The document root must not be followed by other values ";
  const std::string kSurrogate = "JSON error: The surrogate pair in string is invalid ";
  const Case cases[] = {
      {"", "JSON error: The document is empty at line 1 column 1"},
      {"{} x", kNotSingular + "at line 1 column 4"},
      {std::string_view("[1]\0[2]", 7), kNotSingular + "at line 1 column 4"},
      {"{\n  \"a\": [1,\n  2,]}", "JSON error: Invalid value at line 3 column 5"},
      {"{\"a\" 1}", "JSON error: Missing a colon after a name of object member at line 1 column 6"},
      {"[\"\xC3\"]", "JSON error: Invalid encoding in string at line 1 column 3"},
      {"[1, \"\\udc00\"]", kSurrogate + "at line 1 column 5"},
      {"{\"\\udc00\":1}", kSurrogate + "at line 1 column 2"},
      {"1e400", "JSON error: Number too big to be stored in double at line 1 column 1"},
      {"NaN", "JSON error: Invalid value at line 1 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;
}

TEST(JsonFormRead, DeepNestingFailsCleanly) {
  // The error column is that of the first bracket past the limit.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  EXPECT_EQ(read_error(deep),
            "JSON error: maximum nesting depth exceeded at line 1 column " +
                std::to_string(kJsonMaxDepth + 1));
  const std::string objects = [] {
    std::string s;
    for (size_t i = 0; i < 1'000'000; ++i) s += "{\"a\":";
    // The input is also unterminated, yet the depth limit is reported first.
    return s;  // unterminated as well: the depth limit comes first
  }();
  EXPECT_NE(read_error(objects).find("maximum nesting depth exceeded"), std::string::npos);
  // The deepest admitted value reads, writes back and is dropped without trouble.
  const std::string limit =
      std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  // The deepest admitted nesting reads and writes back as the same compact text.
  const Value v = read(limit);
  EXPECT_EQ(write(v, nullptr), limit);
}

TEST_F(JsonFormTest, WriteThenReadRoundTrips) {
  // Home is a present null, and the second Homes record has no fields, so it reads back as an
  // empty object.
  const Value v = rec(person_, {str("A\"nn\n"), Value::integer(-41), Value::floating(0.1),
                                list({str("1"), str("2")}), Value::null(),
                                list({home_, rec(address_, {std::nullopt})})});
  // Both compact text and an indent of 4 must read back to the same value.
  for (std::optional<uint64_t> indent : {std::optional<uint64_t>{}, std::optional<uint64_t>{4}}) {
    const auto json = write_json(v, person_, indent, true);
    ASSERT_TRUE(json.has_value());
    const Value back = read(*json, person_);
    // Int items written as strings come back as Ints under the Int item type.
    EXPECT_EQ(back, obj({{"zname", str("A\"nn\n")},
                         {"age", Value::integer(-41)},
                         {"score", Value::floating(0.1)},
                         {"tags", list({Value::integer(1), Value::integer(2)})},
                         {"home", Value::null()},
                         {"homes", list({obj({{"city", str("Oslo")}}), obj({})})}}));
  }
  // By names, reading falls back to the field names.
  const auto by_name = write_json(v, person_, {}, false);
  ASSERT_TRUE(by_name.has_value());
  // Reading falls back to field names, so all six fields, the null home included, come back.
  EXPECT_EQ(read(*by_name, person_).as_object().size(), 6u);
  // Floats keep their exact value and stay floats.
  for (double d : {1.0, 0.1, 1e300, -2.5e-308, 123456789012345680.0, 5e-324}) {
    const auto json = write_json(Value::floating(d), nullptr, {}, true);
    ASSERT_TRUE(json.has_value());
    const Value back = read(*json);
    ASSERT_EQ(back.kind(), Value::Kind::Float) << *json;
    EXPECT_EQ(back.as_float(), d) << *json;
  }
}

}  // namespace
}  // namespace quorbin::core
