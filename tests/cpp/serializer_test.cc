/*
 * Tests the XML serializer by building small schemas with local helpers, filling them with records
 * (slots in field order) or objects keyed by field name, and comparing what `serialize_value`
 * writes, or the message of its error, with expected text. The cases cover field order and null
 * omission, indentation, prefix tables and namespace collection, `xsi:type` on derived records,
 * checks done before any text is returned, wildcard captures, and mixed content with its branch
 * lookup. Deep chains and round trips through `read_document` are also covered. Recursive schemas
 * need their `SchemaBackRef` target set after `Schema::build`, because the schema does not exist
 * before that call.
 */
#include "core/serializer/serializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/parser/driver.h"
#include "core/schema/content_pattern.h"
#include "core/serializer/branch_lookup.h"

namespace quorbin::core {
namespace {

using Kind = SimpleType::Kind;
using Slots = std::vector<std::optional<Value>>;

// Foreign namespaces for the namespace tests. The prefix-map case relies on the "://" in `kTwo` to
// tell a namespace-to-prefix pair from a prefix-to-namespace pair.
constexpr std::string_view kOne = "http://example.com/one";
constexpr std::string_view kTwo = "http://example.com/two";
// Declared on the root once any record may carry `xsi:type`, so several expected documents contain
// it.
constexpr std::string_view kXsi = "http://www.w3.org/2001/XMLSchema-instance";

FieldType simple(Kind kind) { return FieldType::simple(SimpleType::of(kind)); }

// Passing `ns` sets the field's namespace explicitly. An empty string is a real value here, used
// to mark unqualified local names, while nullopt leaves the field's namespace unset.
Field field(std::string name, FieldType type, FieldKind kind = FieldKind::Element,
            std::optional<std::string_view> ns = std::nullopt) {
  Field f;
  // Copied before the next line moves from `name`, which leaves `name` in an unspecified state.
  f.xml_name = name;
  f.name = std::move(name);
  f.type = std::move(type);
  f.kind = kind;
  if (ns) f.namespace_uri = std::string(*ns);
  return f;
}

// The schema namespace is set only when `ns` is given, so schemas built without it have no target
// namespace.
SchemaRef schema(std::string type_name, std::vector<Field> fields,
                 std::optional<std::string_view> ns = std::nullopt) {
  SchemaBuilder b{.type_name = std::move(type_name)};
  if (ns) b.namespace_uri = std::string(*ns);
  b.fields = std::move(fields);
  return Schema::build(std::move(b));
}

// Slots follow the schema's field order. `std::nullopt` marks an absent slot, which the serializer
// writes like a null value.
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

// Mirrors the last three parameters of `serialize_value`, so tests can name only the option they
// change with designated initializers. An unset `indent` writes the whole document on one line.
struct Options {
  std::optional<uint64_t> indent;
  bool namespaces = true;
  NamespaceMap ns_map;
};

// The document, or the error's message.
std::string ser(const Value& value, const SchemaRef& type, const Options& o = {}) {
  // The root element takes the schema's own type name.
  auto out = serialize_value(type->name(), value, type, o.indent, o.namespaces, o.ns_map);
  // Both outcomes become strings, so a wrong success and a wrong error show up in the same
  // `EXPECT_EQ`.
  return out ? *out : "error: " + out.error().message();
}

// `sku` is written as an attribute and `qty` as a child element, so an item with only `sku` has no
// child elements.
SchemaRef item_type() {
  return schema("Item", {field("sku", simple(Kind::String), FieldKind::Attribute),
                         field("qty", simple(Kind::Int))});
}

// Covers one field of each shape the serializer handles: attributes, plain and empty strings, a
// float, a repeated scalar, a complex field, a repeated complex field, and a complex field whose
// record is entirely empty.
SchemaRef order_type(const SchemaRef& item) {
  return schema("Order", {field("id", simple(Kind::Int), FieldKind::Attribute),
                          field("note", simple(Kind::String), FieldKind::Attribute),
                          field("name", simple(Kind::String)),
                          field("empty", simple(Kind::String)),
                          field("gone", simple(Kind::String)),
                          field("price", simple(Kind::Float)),
                          field("flags", FieldType::repeated(simple(Kind::Bool))),
                          field("item", FieldType::complex(item)),
                          field("items", FieldType::repeated(FieldType::complex(item))),
                          field("bare", FieldType::complex(item))});
}

// Slots in order: id 7, note null (the attribute is left out), name escaped to `&amp;`, an empty
// string still written as an element pair, gone null (left out), and 1e10 written as "1.0e10". The
// null inside `flags` is skipped while its neighbours are written. `items` mixes a record with an
// object, and `bare` has every slot absent yet still writes `<bare></bare>`.
TEST(SerializerTest, WritesFieldsInOrderAndLeavesNullOut) {
  auto item = item_type();
  auto order = order_type(item);
  Value v = rec(order, {Value::integer(7), Value::null(), str("a & b"), str(""), Value::null(),
                        Value::floating(1e10),
                        list({Value::boolean(true), Value::null(), Value::boolean(false)}),
                        rec(item, {str("x"), Value::integer(1)}),
                        list({rec(item, {str("y"), Value::integer(2)}),
                              obj({{"sku", str("z")}})}),
                        rec(item, {std::nullopt, std::nullopt})});
  EXPECT_EQ(ser(v, order),
            "<Order id=\"7\"><name>a &amp; b</name><empty></empty><price>1.0e10</price>"
            "<flags>true</flags><flags>false</flags><item sku=\"x\"><qty>1</qty></item>"
            "<items sku=\"y\"><qty>2</qty></items><items sku=\"z\"></items><bare></bare></Order>");
  // With indent 2 each child starts on its own line at depth times two spaces. An element holding
  // only text stays on one line. An element with no text, such as `items` with sku z or `bare`,
  // puts its closing tag on the next line even though it has no children.
  EXPECT_EQ(ser(v, order, {.indent = 2}),
            "<Order id=\"7\">\n"
            "  <name>a &amp; b</name>\n"
            "  <empty></empty>\n"
            "  <price>1.0e10</price>\n"
            "  <flags>true</flags>\n"
            "  <flags>false</flags>\n"
            "  <item sku=\"x\">\n"
            "    <qty>1</qty>\n"
            "  </item>\n"
            "  <items sku=\"y\">\n"
            "    <qty>2</qty>\n"
            "  </items>\n"
            "  <items sku=\"z\">\n"
            "  </items>\n"
            "  <bare>\n"
            "  </bare>\n"
            "</Order>");

  // The same value keyed by field name writes the same bytes.
  Value by_name = obj({{"id", Value::integer(7)}, {"note", Value::null()}, {"name", str("a & b")},
                       {"empty", str("")}, {"price", Value::floating(1e10)},
                       {"flags", list({Value::boolean(true), Value::boolean(false)})},
                       {"item", obj({{"sku", str("x")}, {"qty", Value::integer(1)}})},
                       {"items", list({obj({{"sku", str("y")}, {"qty", Value::integer(2)}}),
                                       obj({{"sku", str("z")}})})},
                       {"bare", obj({})},
                       {"unknown", str("ignored")}});
  // Missing keys ("gone"), null values ("note") and unknown keys ("unknown") all produce no
  // output, so the object form must match the record form byte for byte.
  EXPECT_EQ(ser(by_name, order), ser(v, order));
}

// The `Attributes` field expands in place between `before` and `after`. The `Text` field becomes
// the element's character content rather than a child element.
TEST(SerializerTest, TextFieldAndWildcardAttributes) {
  auto price = schema("Price", {field("before", simple(Kind::String), FieldKind::Attribute),
                                field("rest", simple(Kind::Untyped), FieldKind::Attributes),
                                field("value", simple(Kind::Float), FieldKind::Text),
                                field("after", simple(Kind::String), FieldKind::Attribute)});
  Value rest = obj({{"z", str("1")}, {"a", str("<2>")}, {"m", Value::integer(3)},
                    {"n", Value::null()}, {"B", str("4")}});
  // Wildcard attribute keys come out in byte order ("B" before "a"), the null entry is dropped,
  // the integer is written as 3 and "<2>" is escaped. The tab in `after` becomes `&#9;`, so it is
  // not lost to attribute value normalization on reading.
  EXPECT_EQ(ser(rec(price, {str("b"), rest, Value::floating(12.5), str("\t")}), price),
            "<Price before=\"b\" B=\"4\" a=\"&lt;2&gt;\" m=\"3\" z=\"1\" after=\"&#9;\">"
            "12.5</Price>");
  // A list in a text field: joined when it has a text form, else item by item.
  EXPECT_EQ(ser(rec(price, {std::nullopt, std::nullopt,
                            list({Value::integer(1), Value::null(), str("x")}), std::nullopt}),
                price),
            "<Price>1x</Price>");
}

// Foreign namespaces: the root's type in kOne, a nested element and an attribute in kTwo.
struct NamespaceFixture {
  // The stored name "p:x" carries its own prefix. With namespaces on, the table's prefix replaces
  // it (ns1:x). With namespaces off, it is written as stored.
  SchemaRef inner = schema("Inner", {field("p:x", simple(Kind::String))}, kTwo);
  SchemaRef root = schema("Root", {field("at", simple(Kind::String), FieldKind::Attribute, kTwo),
                                   field("plain", simple(Kind::String), FieldKind::Attribute),
                                   field("inner", FieldType::complex(inner)),
                                   field("y", simple(Kind::String))},
                          kOne);
  // Slots: attribute `at` in kTwo, attribute `plain` with no namespace, a nested Inner record, and
  // element `y`.
  Value value = rec(root, {str("v"), str("w"), rec(inner, {str("1")}), str("2")});
};

TEST(SerializerTest, NamespacePrefixes) {
  NamespaceFixture f;
  struct Case {
    NamespaceMap map;
    bool namespaces;
    std::string expected;
  };
  const std::string one(kOne), two(kTwo);
  // Prefixes are numbered in the order namespaces are first met: the root's kOne, then kTwo. The
  // unqualified attribute `plain` gets no prefix, while element `y`, which has no namespace of its
  // own, is written in the root type's kOne.
  const Case cases[] = {
      {{}, true,
       "<ns0:Root xmlns:ns0=\"" + one + "\" xmlns:ns1=\"" + two +
           "\" ns1:at=\"v\" plain=\"w\"><ns1:inner><ns1:x>1</ns1:x></ns1:inner><ns0:y>2</ns0:y>"
           "</ns0:Root>"},
      // A caller's ns0 pushes the collected namespaces on to ns1 and ns2.
      {{{"ns0", "urn:other"}}, true,
       "<ns1:Root xmlns:ns0=\"urn:other\" xmlns:ns1=\"" + one + "\" xmlns:ns2=\"" + two +
           "\" ns2:at=\"v\" plain=\"w\"><ns2:inner><ns2:x>1</ns2:x></ns2:inner><ns1:y>2</ns1:y>"
           "</ns1:Root>"},
      // Namespace -> prefix is recognised by the "://"; a second pair for it and a pair without
      // a namespace are skipped.
      {{{two, "t"}, {"u", two}, {"e", ""}}, true,
       "<ns0:Root xmlns:t=\"" + two + "\" xmlns:ns0=\"" + one +
           "\" t:at=\"v\" plain=\"w\"><t:inner><t:x>1</t:x></t:inner><ns0:y>2</ns0:y></ns0:Root>"},
      // The empty prefix is the default namespace.
      {{{"", one}}, true,
       "<Root xmlns=\"" + one + "\" xmlns:ns0=\"" + two +
           "\" ns0:at=\"v\" plain=\"w\"><ns0:inner><ns0:x>1</ns0:x></ns0:inner><y>2</y></Root>"},
      // Without namespaces every name is written as stored.
      {{}, false, "<Root at=\"v\" plain=\"w\"><inner><p:x>1</p:x></inner><y>2</y></Root>"},
  };
  // Each case differs only in the prefix map and the namespaces flag.
  for (const Case& c : cases)
    EXPECT_EQ(ser(f.value, f.root, {.namespaces = c.namespaces, .ns_map = c.map}), c.expected);

  // The default-namespace document reads back as the value it came from.
  auto text = serialize_value("Root", f.value, f.root, std::nullopt, true, {{"", one}});
  ASSERT_TRUE(text);
  auto back = read_document(*text, f.root);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, f.value);
}

// Namespaces are collected depth first from the node's own namespace, then its fields in order.
// Each namespace is kept once, so the back link to `node` and the repeated use of `shared` add
// nothing new. The schema-instance namespace is added because `node` has derivations, followed by
// the derivations' own namespaces. The `loop` derivation leads back to `node` and ends the walk
// because `node` was already visited.
TEST(SerializerTest, CollectsNamespacesOnceInFirstOccurrenceOrder) {
  auto shared = schema("Shared", {field("s", simple(Kind::String), FieldKind::Element, "urn:s")},
                       "urn:shared");
  auto derived = schema("Derived", {field("d", FieldType::complex(shared))}, "urn:derived");
  // The `self` field must point at `node` before `node` exists. The link is filled in through
  // `back->target` after the build.
  auto back = std::make_shared<SchemaBackRef>();
  SchemaBuilder b{.type_name = "Node", .namespace_uri = "urn:node"};
  b.fields = {field("lang", simple(Kind::String), FieldKind::Attribute,
                    "http://www.w3.org/XML/1998/namespace"),
              field("first", FieldType::complex(shared)),
              field("self", FieldType::repeated(FieldType::complex(SchemaLink::back(back)))),
              field("second", FieldType::complex(shared), FieldKind::Element, "urn:late"),
              field("xs", simple(Kind::String), FieldKind::Element,
                    "http://www.w3.org/2001/XMLSchema")};
  SchemaRef node = Schema::build(std::move(b));
  back->target = node;
  // Together with the derivation set on `derived` below, this makes a cycle of shared references,
  // which is broken again at the end of the test.
  node->replace_derivations({derived});
  // Derivations may lead back to their base: the walk still ends.
  auto loop = schema("Loop", {field("n", FieldType::complex(node))}, "urn:loop");
  derived->replace_derivations({loop});

  EXPECT_EQ(collect_namespaces(*node),
            (std::vector<std::string>{"urn:node", "http://www.w3.org/XML/1998/namespace",
                                      "urn:shared", "urn:s", "urn:late",
                                      "http://www.w3.org/2001/XMLSchema", std::string(kXsi),
                                      "urn:derived", "urn:loop"}));
  // `table && *table` checks both that building succeeded and that a table was made. Well-known
  // namespaces get their fixed prefixes (xml, xs, xsi) in place, and the others are numbered ns0
  // to ns5 in collection order.
  auto table = PrefixTable::build(*node, {});
  ASSERT_TRUE(table && *table);
  std::vector<std::string> prefixes;
  for (const auto& [prefix, uri] : (*table)->declarations()) prefixes.push_back(prefix);
  EXPECT_EQ(prefixes,
            (std::vector<std::string>{"ns0", "xml", "ns1", "ns2", "ns3", "xs", "xsi", "ns4",
                                      "ns5"}));

  // Only `lang` is set, yet the root still declares every collected namespace, beginning with the
  // xml one.
  Value v = rec(node, {str("en"), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  const std::string text = ser(v, node);
  EXPECT_TRUE(text.starts_with("<ns0:Node xmlns:ns0=\"urn:node\" xmlns:xml=\"")) << text;
  EXPECT_TRUE(text.ends_with(" xml:lang=\"en\"></ns0:Node>")) << text;
  derived->replace_derivations({});  // breaks the ownership cycle made above
  // No namespace anywhere and no map: no table, no declarations.
  auto bare = schema("Bare", {field("a", simple(Kind::String))});
  // A schema with no namespace anywhere and an empty map yields an empty result rather than a
  // table. The document then carries no `xmlns` declarations at all.
  EXPECT_FALSE(*PrefixTable::build(*bare, {}));
  EXPECT_EQ(ser(rec(bare, {str("1")}), bare), "<Bare><a>1</a></Bare>");
}

// `item` holds a `Derived` record where `Base` is declared, so it is written with an `xsi:type`
// naming the prefixed derived type. `plain` holds `Base` itself and gets no `xsi:type`.
TEST(SerializerTest, SubstitutedRecordsCarryXsiType) {
  auto base = schema("Base", {field("a", simple(Kind::String))}, "urn:t");
  auto derived = schema("Derived", {field("a", simple(Kind::String)),
                                    field("b", simple(Kind::String))},
                        "urn:t");
  base->replace_derivations({derived});
  auto holder = schema("Holder", {field("item", FieldType::complex(base)),
                                  field("plain", FieldType::complex(base))});
  Value v = rec(holder, {rec(derived, {str("1"), str("2")}), rec(base, {str("3")})});
  const std::string expected =
      "<Holder xmlns:ns0=\"urn:t\" xmlns:xsi=\"" + std::string(kXsi) +
      "\"><ns0:item xsi:type=\"ns0:Derived\"><ns0:a>1</ns0:a><ns0:b>2</ns0:b></ns0:item>"
      "<ns0:plain><ns0:a>3</ns0:a></ns0:plain></Holder>";
  // All fields of `Derived` are written, including `b`, which `Base` lacks.
  EXPECT_EQ(ser(v, holder), expected);
  auto back = read_document(expected, holder);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, v);
  // Equality alone would not prove the derived schema was chosen on reading, so the record's type
  // is compared by address.
  EXPECT_EQ(&back->as_record().slot(0)->as_record().type(), derived.get());

  // `xsi:type` cannot be written without namespace handling, so the serializer refuses rather than
  // dropping the type.
  EXPECT_EQ(ser(v, holder, {.namespaces = false}),
            "error: Serialization error: xsi:type requires namespaces to be enabled");
  // Binding the schema-instance namespace to the empty prefix leaves no prefix for the `xsi:type`
  // attribute, since attributes never take the default namespace.
  EXPECT_EQ(ser(v, holder, {.ns_map = {{"", std::string(kXsi)}}}),
            "error: Serialization error: xsi:type requires a namespace prefix");
  // Without a namespace of its own the derived type's name goes unprefixed.
  auto local = schema("Local", {});
  auto local_base = schema("LocalBase", {});
  local_base->replace_derivations({local});
  auto holder2 = schema("H", {field("x", FieldType::complex(local_base))});
  EXPECT_EQ(ser(rec(holder2, {rec(local, {})}), holder2),
            "<H xmlns:xsi=\"" + std::string(kXsi) + "\"><x xsi:type=\"Local\"></x></H>");
}

// Schema "T" with a single field, for the one-field check cases.
SchemaRef one_field(Field f) { return schema("T", {std::move(f)}); }

// Each failing case returns an error instead of partial text. The error's kind and message are
// part of the expected string.
TEST(SerializerTest, ChecksBeforeWriting) {
  auto item = item_type();
  Field fixed_field = field("v", simple(Kind::String));
  fixed_field.fixed_value = "A";
  auto fixed = one_field(fixed_field);
  auto tokens = FieldType::simple(SimpleType::list_of(SimpleType::of(Kind::String)));
  auto content = [] {
    SchemaBuilder b{.type_name = "Seq"};
    b.fields = {field("a", simple(Kind::String)), field("b", simple(Kind::String))};
    b.content_pattern = *compile_anchored_content_pattern("a;b;");
    return Schema::build(std::move(b));
  }();
  struct Case {
    SchemaRef type;
    Value value;
    std::string expected;
  };
  // Cases, in order: fixed value matched, then violated. A token list is joined with spaces, with
  // 2 written as "2". A plain string is rejected even though it looks like a list, and so is an
  // item containing a newline, including inside a repeated list. The value "0" is rejected for
  // PositiveInteger, and "C" falls outside the enumeration. Complex fields, repeated complex items
  // (even a null one) and the top value must be objects or records. Malformed UTF-8 is rejected.
  // Finally, the content pattern passes with both elements and fails when `b` is missing.
  const Case cases[] = {
      {fixed, rec(fixed, {str("A")}), "<T><v>A</v></T>"},
      {fixed, obj({{"v", str("B")}}),
       "error: Schema error: Fixed value constraint violated for v"},
      {one_field(field("v", tokens)), obj({{"v", list({str("a"), Value::integer(2)})}}),
       "<T><v>a 2</v></T>"},
      {one_field(field("v", tokens)), obj({{"v", str("a b")}}),
       "error: Serialization error: Expected typed list value"},
      {one_field(field("v", tokens)), obj({{"v", list({str("a"), str("b\nc")})}}),
       "error: Serialization error: Invalid whitespace-separated list item"},
      {one_field(field("v", FieldType::repeated(tokens))),
       obj({{"v", list({list({str("a")}), list({str("b c")})})}}),
       "error: Serialization error: Invalid whitespace-separated list item"},
      {one_field(field("n", FieldType::simple(SimpleType::integer(BuiltinType::PositiveInteger)),
                       FieldKind::Attribute)),
       obj({{"n", str("0")}}),
       "error: Scalar parse error for field 'n': expected XML Schema integer, got '0'"},
      {one_field(field("e", FieldType::simple(SimpleType::enumeration({"A", "B"})))),
       obj({{"e", str("C")}}),
       "error: Scalar parse error for field 'e': expected enumeration, got 'C'"},
      {one_field(field("c", FieldType::complex(item))), obj({{"c", Value::integer(1)}}),
       "error: Serialization error: Expected Object or Record value for model"},
      {one_field(field("c", FieldType::repeated(FieldType::complex(item)))),
       obj({{"c", list({obj({}), Value::null()})}}),
       "error: Serialization error: Expected Object or Record value for model"},
      {one_field(field("s", simple(Kind::String))), str("not a record"),
       "error: Serialization error: Expected Object or Record value for model"},
      {one_field(field("s", simple(Kind::String))), obj({{"s", str("\xc3(")}}),
       "error: Invalid UTF-8 in XML document: invalid UTF-8 sequence at byte 0"},
      {content, obj({{"a", str("1")}, {"b", str("2")}}), "<Seq><a>1</a><b>2</b></Seq>"},
      {content, obj({{"a", str("1")}, {"b", Value::null()}}),
       "error: Schema error: Content model constraint violated for Seq"},
  };
  // Streaming the expected text labels which case failed.
  for (const Case& c : cases) EXPECT_EQ(ser(c.value, c.type), c.expected) << c.expected;
}

// Each capture is an object with `qname` (as "{uri}local" or a bare local name), `attributes`,
// `text` and `children`. Entries with no qname, or that are not objects at all, write nothing.
TEST(SerializerTest, CapturedWildcardElements) {
  auto type = schema("W", {field("any", FieldType::repeated(simple(Kind::Untyped)),
                                 FieldKind::Wildcard)},
                     kOne);
  auto capture = [](std::string qname, Value attributes, std::string text,
                    std::vector<Value> children) {
    return obj({{"qname", str(qname)}, {"attributes", std::move(attributes)},
                {"text", str(text)}, {"children", list(std::move(children))}});
  };
  Value any = list({capture("{urn:w}item", obj({{"b", str("2")}, {"a", str("1\n")}}), "t<",
                            {capture("leaf", obj({}), "", {})}),
                    capture("{" + std::string(kOne) + "}known", obj({}), "", {}),
                    obj({{"text", str("no qname: nothing")}}), str("not an object")});
  // A capture in a namespace with no prefix in the table declares it as the default
  // (`xmlns="urn:w"`), and its namespace-less child undeclares it with `xmlns=""`. A capture in
  // kOne reuses the table's ns0 prefix. Attributes come out sorted, with a newline written as
  // `&#10;`, and the text is escaped.
  EXPECT_EQ(ser(rec(type, {any}), type),
            "<ns0:W xmlns:ns0=\"" + std::string(kOne) +
                "\"><item xmlns=\"urn:w\" a=\"1&#10;\" b=\"2\">t&lt;<leaf xmlns=\"\"></leaf></item>"
                "<ns0:known></ns0:known></ns0:W>");
  // With namespaces off, kOne is declared on `known` as a default namespace instead of using a
  // prefix. Under indent 1, a child that follows text starts on the same line, but closing tags
  // still go on their own lines.
  EXPECT_EQ(ser(rec(type, {any}), type, {.indent = 1, .namespaces = false}),
            "<W>\n <item xmlns=\"urn:w\" a=\"1&#10;\" b=\"2\">t&lt;<leaf xmlns=\"\">\n  </leaf>\n"
            " </item>\n"
            " <known xmlns=\"" + std::string(kOne) + "\">\n </known>\n</W>");
  // Under a default namespace from the map, a capture without namespace undeclares it.
  Value bare = list({capture("plain", obj({}), "", {capture("{" + std::string(kOne) + "}in",
                                                            obj({}), "", {})})});
  // The nested capture in kOne must declare the default namespace again, because its parent
  // undeclared it.
  EXPECT_EQ(ser(rec(type, {bare}), type, {.ns_map = {{"", std::string(kOne)}}}),
            "<W xmlns=\"" + std::string(kOne) + "\"><plain xmlns=\"\"><in xmlns=\"" +
                std::string(kOne) + "\"></in></plain></W>");
}

// Wildcard constraints such as "##other", "##any", a list of URIs or "##targetNamespace" restrict
// what may appear there, but they name no namespace to declare. Only the schema's own kOne is
// collected, and the captured element declares its namespace locally.
TEST(SerializerTest, WildcardConstraintsAreNoNamespaces) {
  for (std::string_view constraint : {"##other", "##any", "urn:a urn:b", "##targetNamespace"}) {
    auto type = schema("W", {field("any", FieldType::repeated(simple(Kind::Untyped)),
                                   FieldKind::Wildcard, constraint),
                             field("attrs", simple(Kind::Untyped), FieldKind::Attributes,
                                   constraint)},
                       kOne);
    EXPECT_EQ(collect_namespaces(*type), (std::vector<std::string>{std::string(kOne)}));
    Value any = list({obj({{"qname", str("{urn:w}x")}})});
    EXPECT_EQ(ser(rec(type, {any, std::nullopt}), type),
              "<ns0:W xmlns:ns0=\"" + std::string(kOne) + "\"><x xmlns=\"urn:w\"></x></ns0:W>");
  }
}

// Children in the empty namespace (unqualified local elements) must not fall into a default
// namespace: with such children the caller's default namespace becomes a prefixed one. A
// qualified attribute never takes the default namespace, so its namespace gets a prefix too.
TEST(SerializerTest, DefaultNamespaceAndUnqualifiedNames) {
  const std::string one(kOne);
  // The empty namespace makes `v` an unqualified local element, written with no prefix.
  auto inner = schema("Inner", {field("v", simple(Kind::Int), FieldKind::Element, "")}, kOne);
  auto outer = schema("Outer", {field("a", simple(Kind::Int), FieldKind::Element, ""),
                                field("b", simple(Kind::Int)),
                                field("in", FieldType::complex(inner), FieldKind::Element, ""),
                                field("at", simple(Kind::Int), FieldKind::Attribute, "")},
                      kOne);
  Value v = rec(outer, {Value::integer(1), Value::integer(2),
                        rec(inner, {Value::integer(3)}), Value::integer(4)});
  // Because `a`, `in` and `v` are unqualified, a default kOne would wrongly pull them into kOne.
  // The map's default binding is therefore turned into the prefix ns0, giving the same text as no
  // map at all.
  const std::string prefixed = "<ns0:Outer xmlns:ns0=\"" + one +
                               "\" at=\"4\"><a>1</a><ns0:b>2</ns0:b><in><v>3</v></in></ns0:Outer>";
  EXPECT_EQ(ser(v, outer, {.ns_map = {{"", one}}}), prefixed);
  EXPECT_EQ(ser(v, outer), prefixed);

  // `Q` has no unqualified children, so the map's default namespace stays in use for `b`. The
  // qualified attribute `q` still needs a prefix, which is why kOne is declared twice.
  auto qualified = schema("Q", {field("b", simple(Kind::Int)),
                                field("q", simple(Kind::Int), FieldKind::Attribute, kOne)},
                          kOne);
  EXPECT_EQ(ser(rec(qualified, {Value::integer(2), Value::integer(5)}), qualified,
                {.ns_map = {{"", one}}}),
            "<Q xmlns=\"" + one + "\" xmlns:ns0=\"" + one + "\" ns0:q=\"5\"><b>2</b></Q>");
}

// A paragraph type: text, a simple branch, a complex branch, a nested-list branch.
struct MixedFixture {
  SchemaRef inner = schema("Inner", {field("v", simple(Kind::Int), FieldKind::Attribute)});
  // The branch list replaces field-by-field writing. Only the `items` list is written, so the
  // `other` slot's text never appears in the output.
  SchemaRef para = [this] {
    SchemaBuilder b{.type_name = "Para"};
    b.fields = {field("items", FieldType::repeated(simple(Kind::Untyped))),
                field("other", simple(Kind::String))};
    auto built = Schema::build(std::move(b));
    built->set_mixed_content(
        {MixedBranch{"#text", "#text", std::nullopt, simple(Kind::String)},
         MixedBranch{"b", "bold", std::nullopt, simple(Kind::String)},
         MixedBranch{"i", "inner", std::nullopt, FieldType::complex(inner)},
         MixedBranch{"l", "list", std::nullopt, FieldType::repeated(simple(Kind::String))},
         MixedBranch{"n", "num", std::nullopt,
                     FieldType::simple(SimpleType::integer(BuiltinType::Integer))}},
        0);
    return SchemaRef(built);
  }();

  // Wraps the given items as the `items` list and fills the other slot with text that must never
  // show up.
  Value with(std::vector<Value> items) const {
    return rec(para, {list(std::move(items)), str("never written")});
  }
};

// A mixed-content item: `kind` selects a branch and `value` is written through that branch's type.
Value item(std::string_view kind, Value value) {
  return obj({{"kind", str(kind)}, {"value", std::move(value)}});
}

TEST(SerializerTest, MixedContent) {
  MixedFixture f;
  // "bold" has no matching kind but matches branch b's element name, so it is written as `<bold>`.
  // A null value writes the self-closing `<bold/>`. Text items are escaped and written with no
  // element around them.
  Value v = f.with({item("#text", str("Hello ")), item("b", str("w<")),
                    item("i", rec(f.inner, {Value::integer(5)})),
                    item("bold", str("by name")), item("b", Value::null()),
                    item("#text", str("!"))});
  EXPECT_EQ(ser(v, f.para),
            "<Para>Hello <bold>w&lt;</bold><inner v=\"5\"></inner><bold>by name</bold><bold/>!"
            "</Para>");
  // An empty item list still writes both tags.
  EXPECT_EQ(ser(f.with({}), f.para), "<Para></Para>");

  struct Case {
    Value item;
    std::string_view message;
  };
  // Each bad item follows a valid text item, so the error must come from inside the list and not
  // only from its first entry. A non-string kind counts as having no kind. Branch b expects a
  // string, so an object is rejected under both its kind and its name. A repeated branch cannot be
  // used as mixed content.
  const Case cases[] = {
      {Value::integer(5), "Mixed content item has no kind"},
      {obj({{"value", str("x")}}), "Mixed content item has no kind"},
      {obj({{"kind", Value::integer(1)}, {"value", str("x")}}), "Mixed content item has no kind"},
      {obj({{"kind", str("b")}}), "Mixed content item has no value"},
      {item("#text", Value::integer(1)), "Mixed text item must be a string"},
      {item("zz", str("x")), "Unknown mixed content kind: zz"},
      {item("b", obj({})), "Invalid mixed content value for b"},
      {item("bold", obj({})), "Invalid mixed content value for bold"},
      {item("l", list({str("x")})), "Nested lists are invalid mixed content branches"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ser(f.with({item("#text", str("ok")), c.item}), f.para),
              "error: Serialization error: " + std::string(c.message));
  }
  // An integer branch is checked as a scalar, and the branch kind stands in as the field name in
  // the message.
  EXPECT_EQ(ser(f.with({item("n", str("x1"))}), f.para),
            "error: Scalar parse error for field 'n': expected XML Schema integer, got 'x1'");
}

TEST(SerializerTest, MixedContentModelCountsBranchItems) {
  auto mixed = [] {
    SchemaBuilder b{.type_name = "M"};
    b.fields = {field("items", FieldType::repeated(simple(Kind::Untyped)))};
    // Only branch elements are matched against the pattern, as "{uri}local;" pieces, while text
    // items are not counted. So `t a a` passes, and an item of branch c, which the pattern does
    // not allow, fails.
    b.content_pattern = *compile_anchored_content_pattern(R"((?:\{urn:x\}a;)*)");
    auto built = Schema::build(std::move(b));
    built->set_mixed_content({MixedBranch{"#text", "#text", std::nullopt, simple(Kind::String)},
                              MixedBranch{"a", "a", "urn:x", simple(Kind::String)},
                              MixedBranch{"c", "c", std::nullopt, simple(Kind::String)}},
                             0);
    return SchemaRef(built);
  }();
  Value ok =
      rec(mixed, {list({item("#text", str("t")), item("a", str("1")), item("a", str("2"))})});
  EXPECT_EQ(ser(ok, mixed), "<M xmlns:ns0=\"urn:x\">t<ns0:a>1</ns0:a><ns0:a>2</ns0:a></M>");
  Value bad = rec(mixed, {list({item("a", str("1")), item("c", str("2"))})});
  EXPECT_EQ(ser(bad, mixed), "error: Schema error: Content model constraint violated for M");
}

// 80 branches: kind kI, element name eI; branch 70 repeats kind k10 and branch 75 is named k3,
// so the first-by-kind rule and the name fallback both matter.
std::vector<MixedBranch> many_branches() {
  std::vector<MixedBranch> branches;
  for (int i = 0; i < 80; ++i) {
    // Branch 70 gets kind "k10" without a number appended, repeating branch 10's kind. Branch 75
    // gets name "k3", matching branch 3's kind.
    std::string kind = i == 70 ? "k10" : "k", name = i == 75 ? "k3" : "e";
    if (i != 70) kind += std::to_string(i);
    if (i != 75) name += std::to_string(i);
    branches.push_back(MixedBranch{kind, name, std::nullopt, simple(Kind::String)});
  }
  return branches;
}

TEST(SerializerTest, BranchSamplingMatchesLinearSearch) {
  const std::vector<MixedBranch> branches = many_branches();
  ValueList deep, shallow;
  for (int i = 0; i < 96; ++i) {
    // Branches far down the list, found by kind and every fifth by element name, versus
    // branches at the front. Branch 70 has no kind of its own and branch 75 no name of its own.
    const int j = 40 + i % 40;
    // `j` runs over 40 to 79 twice and then 40 to 55. Every fifth item uses the element name,
    // except at j = 75, whose name is "k3". j = 70 always uses its name, because the kind "k70"
    // exists on no branch. For example, i = 0 gives "e40", i = 30 gives "e70" and i = 35 gives
    // "k75".
    const bool by_name = (i % 5 == 0 && j != 75) || j == 70;
    std::string kind(by_name ? "e" : "k"), front("k");
    deep.push_back(item(kind.append(std::to_string(j)), str(std::to_string(i))));
    // `shallow` only uses kinds k0 to k3, all at the front of the branch list.
    shallow.push_back(item(front.append(std::to_string(i % 4)), str("x")));
  }
  BranchLookup lookup;
  // Neither front-heavy items nor the first 63 deep items switch the lookup to hashing. All 96
  // deep items do.
  lookup.reset(branches, shallow);
  EXPECT_FALSE(lookup.hashed());
  lookup.reset(branches, ValueList(deep.begin(), deep.begin() + 63));  // too few items
  EXPECT_FALSE(lookup.hashed());
  lookup.reset(branches, deep);
  ASSERT_TRUE(lookup.hashed());
  // The probes add a missing name, the empty string and "#text" to every kind and name, so the
  // hashed and linear results must agree on misses too.
  std::vector<std::string> probes = {"k10", "k3", "e70", "e75", "nope", "", "#text"};
  for (int i = 0; i < 80; ++i) {
    probes.push_back(std::string("k").append(std::to_string(i)));
    probes.push_back(std::string("e").append(std::to_string(i)));
  }
  for (const std::string& p : probes)
    EXPECT_EQ(lookup.find(p), find_branch_linear(branches, p)) << p;
  // "k10" resolves to branch 10 and not to branch 70, which repeats that kind. "k3" resolves to
  // branch 3 and not to branch 75, which is named "k3". "e75" matches no branch, because branch 75
  // is named "k3" instead.
  EXPECT_EQ(lookup.find("k10"), &branches[10]);
  EXPECT_EQ(lookup.find("k3"), &branches[3]);
  EXPECT_EQ(lookup.find("e75"), nullptr);

  // The serializer takes the hashed path for `deep` and writes what the linear rule gives.
  SchemaBuilder b{.type_name = "Big"};
  b.fields = {field("items", FieldType::repeated(simple(Kind::Untyped)))};
  auto big = Schema::build(std::move(b));
  big->set_mixed_content(branches, 0);
  SchemaRef big_ref = big;
  // The expected text is built from the linear rule, so the test catches any case where the hashed
  // path picks a different branch.
  std::string expected = "<Big>";
  for (const Value& it : deep) {
    const std::string& kind = it.as_object().find("kind")->as_string();
    const std::string& name = find_branch_linear(branches, kind)->name;
    expected += "<" + name + ">" + it.as_object().find("value")->as_string() + "</" + name + ">";
  }
  expected += "</Big>";
  EXPECT_EQ(ser(rec(big_ref, {list(deep)}), big_ref), expected);
}

TEST(SerializerTest, DeepRecursiveValues) {
  auto back = std::make_shared<SchemaBackRef>();
  SchemaBuilder b{.type_name = "Node", .namespace_uri = "urn:n"};
  b.fields = {field("v", simple(Kind::Int), FieldKind::Attribute),
              field("child", FieldType::complex(SchemaLink::back(back)))};
  SchemaRef node = Schema::build(std::move(b));
  back->target = node;

  auto chain = [&](int depth) {
    // The chain is built from the innermost node out. With depth 200 the innermost node has v =
    // 199 and no child, and the outermost has v = 0.
    Value v = rec(node, {Value::integer(depth - 1), std::nullopt});
    for (int i = depth - 2; i >= 0; --i) {
      Slots slots(2);  // not an initializer list: that would copy the whole chain each time
      slots[0] = Value::integer(i);
      slots[1] = std::move(v);
      v = rec(node, std::move(slots));
    }
    return v;
  };
  Value v200 = chain(200);
  // Depth 200 is small enough to read back and compare whole.
  auto text = serialize_value("Node", v200, node, std::nullopt, true, {});
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_TRUE(text->starts_with("<ns0:Node xmlns:ns0=\"urn:n\" v=\"0\"><ns0:child v=\"1\">"));
  EXPECT_NE(text->find("<ns0:child v=\"198\"><ns0:child v=\"199\"></ns0:child></ns0:child>"),
            std::string::npos);
  EXPECT_TRUE(text->ends_with("</ns0:child></ns0:Node>"));
  auto back_read = read_document(*text, node);
  ASSERT_TRUE(back_read) << back_read.error().message();
  EXPECT_EQ(*back_read, v200);

  // Far deeper than any C stack would allow for recursion per level.
  auto deep = serialize_value("Node", chain(10000), node, 0, false, {});
  ASSERT_TRUE(deep) << deep.error().message();
  EXPECT_EQ(std::count(deep->begin(), deep->end(), '\n'), 2 * 10000 - 1);
}

TEST(SerializerTest, RoundTripThroughTheParser) {
  auto item = item_type();
  auto type = schema("Doc", {field("when", FieldType::simple(SimpleType::of(Kind::Date)),
                                   FieldKind::Attribute, kTwo),
                             field("rest", simple(Kind::Untyped), FieldKind::Attributes),
                             field("ratio", simple(Kind::Float)),
                             field("tags", FieldType::simple(SimpleType::list_of(
                                               SimpleType::of(Kind::Int)))),
                             field("items", FieldType::repeated(FieldType::complex(item))),
                             field("nil", simple(Kind::Int)),
                             field("any", simple(Kind::Untyped), FieldKind::Wildcard)},
                     kOne);
  // The values are chosen to stress reading back: a date attribute in kTwo, a wildcard attribute
  // holding tab, CR and LF that must be escaped to survive attribute normalization, the float 0.1,
  // an integer list with a negative entry, an item with sku "&" and one with no sku, an absent
  // `nil`, and a wildcard capture.
  Value v = rec(type, {str("2024-02-29"), obj({{"k", str("a\tb\r\n")}}), Value::floating(0.1),
                       list({Value::integer(1), Value::integer(-2)}),
                       list({rec(item, {str("&"), Value::integer(3)}),
                             rec(item, {std::nullopt, Value::integer(4)})}),
                       std::nullopt,
                       obj({{"qname", str("{urn:w}w")}, {"attributes", obj({})},
                            {"text", str("t")}, {"children", list({})}})});
  // Both the compact and the indented form must read back to the same value, so indentation must
  // not add text that changes any field.
  for (std::optional<uint64_t> indent : {std::optional<uint64_t>(), std::optional<uint64_t>(3)}) {
    auto text = serialize_value("Doc", v, type, indent, true, {});
    ASSERT_TRUE(text) << text.error().message();
    auto back = read_document(*text, type);
    ASSERT_TRUE(back) << back.error().message() << "\n" << *text;
    EXPECT_EQ(*back, v) << *text;
  }
}

TEST(SerializerTest, AbsurdIndentationFailsCleanly) {
  auto item = item_type();
  Value v = rec(item, {std::nullopt, Value::integer(1)});
  // An indent of 2^62 spaces per level cannot be written. The call must return an error of kind
  // Serialization instead of text.
  auto out = serialize_value("Item", v, item, uint64_t{1} << 62, false, {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), CoreErrorKind::Serialization);
}

}  // namespace
}  // namespace quorbin::core
