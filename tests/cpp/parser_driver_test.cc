/*
 * Tests read_document and its helpers, which run an XML tokenizer over a document and fill Record
 * values by Schema. Fields map to slots in declaration order, repeated fields gather lists and
 * wildcard fields capture undeclared elements as objects. xsi:nil, xsi:type, defaults, fixed
 * values and content models are honoured under a depth limit. The helpers build schemas whose XML
 * names equal the field names, and error_of reduces a read to "<ok>" or its message. The last
 * tests read one element out of a caller's tokenizer, then attach a RecordListener that hears
 * finished records and a SlotStock that lends an old tree's slot vectors to the next read.
 */
#include "core/parser/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parser/slot_stock.h"
#include "core/schema/content_pattern.h"

namespace quorbin::core {
namespace {

using Kind = SimpleType::Kind;

FieldType simple(Kind kind) { return FieldType::simple(SimpleType::of(kind)); }

// xml_name copies name before name is moved from. Swapping these two lines would copy a moved-from
// string.
Field field(std::string name, FieldType type, FieldKind kind = FieldKind::Element) {
  Field f;
  f.xml_name = name;
  f.name = std::move(name);
  f.type = std::move(type);
  f.kind = kind;
  return f;
}

// strict_root is set only in ErrorsOfTheDocument, whose cases expect a root of another name or
// namespace to be refused.
SchemaRef schema(std::string type_name, std::vector<Field> fields,
                 std::optional<std::string> ns = std::nullopt, bool strict_root = false) {
  SchemaBuilder b{.type_name = std::move(type_name), .namespace_uri = std::move(ns)};
  b.fields = std::move(fields);
  b.strict_root = strict_root;
  return Schema::build(std::move(b));
}

// 256 is the depth limit every test here uses unless it passes its own.
std::string error_of(std::string_view xml, const SchemaRef& root, uint32_t limit = 256) {
  auto result = read_document(xml, root, limit);
  return result ? "<ok>" : result.error().message();
}

// Dereferences the slot's optional, so use it only where the slot must be present.
const Value& slot(const Value& record, size_t i) { return *record.as_record().slot(i); }

// Slots follow field order: id 0, name 1, qty 2, flag 3. The attribute ' 7 ' reads as 7 through
// Int's trimming, &amp; is decoded, and the unknown element is skipped with everything in it.
// Nothing after the root's end tag is read, so the trailing text and the unclosed <junk cause no
// error.
TEST(ParserDriverTest, ReadsScalarsAttributesAndRepeatedFields) {
  auto root = schema("Order", {field("id", simple(Kind::Int), FieldKind::Attribute),
                               field("name", simple(Kind::String)),
                               field("qty", FieldType::repeated(simple(Kind::Int))),
                               field("flag", simple(Kind::Bool))});
  auto v = read_document(
      "<?xml version='1.0'?><!-- c --><Order id=' 7 '><name>a &amp; b</name><qty>1</qty>"
      "<qty>2</qty><unknown><deep/>x</unknown></Order>trailing <junk",
      root);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(slot(*v, 0).as_int(), 7);
  EXPECT_EQ(slot(*v, 1).as_string(), "a & b");
  ASSERT_EQ(slot(*v, 2).as_list().size(), 2u);
  EXPECT_EQ(slot(*v, 2).as_list()[1].as_int(), 2);
  // flag never appears, so its slot stays empty rather than false.
  EXPECT_FALSE(v->as_record().slot(3).has_value());
}

TEST(ParserDriverTest, PlacementRules) {
  auto root = schema("a", {field("b", simple(Kind::Int))});
  auto v = read_document("<a><b>1</b><b>2</b></a>", root);
  ASSERT_TRUE(v);
  EXPECT_EQ(slot(*v, 0).as_int(), 2);  // a second occurrence replaces the first
  // The text on both sides of the ignored child joins into one scalar, so "12" and "3" read as
  // 123.
  v = read_document("<a><b>12<x>9</x>3</b></a>", root);
  ASSERT_TRUE(v);
  EXPECT_EQ(slot(*v, 0).as_int(), 123);  // child of a scalar ignored
}

TEST(ParserDriverTest, NilFormsAndFollowingSiblings) {
  auto inner = schema("Inner", {field("x", simple(Kind::Int))});
  auto root = schema("r", {field("v", simple(Kind::Int)), field("c", FieldType::complex(inner)),
                           field("after", simple(Kind::Int)),
                           field("items", FieldType::repeated(simple(Kind::Int)))});
  // nil is known by its local name alone: xsi:nil, an unprefixed nil and p:nil in another
  // namespace all null their element and drop its content. Only "true" and "1" count, so nil='yes'
  // and nil='TRUE' leave the content read as 4 and 6. The element after a nil one is still read.
  const char* doc =
      "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
      "<v xsi:nil='true'>5</v><c nil='1'><x>1</x></c><after>3</after>"
      "<items p:nil='true' xmlns:p='urn:p'/><items nil='yes'>4</items><items nil='TRUE'>6</items>"
      "</r>";
  auto v = read_document(doc, root);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_TRUE(slot(*v, 0).is_null());
  EXPECT_TRUE(slot(*v, 1).is_null());
  EXPECT_EQ(slot(*v, 2).as_int(), 3);
  const ValueList& items = slot(*v, 3).as_list();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].is_null());
  EXPECT_EQ(items[1].as_int(), 4);
  EXPECT_EQ(items[2].as_int(), 6);
}

TEST(ParserDriverTest, DepthLimitCountsOnlyComplexElements) {
  auto slot_ref = std::make_shared<SchemaBackRef>();
  SchemaBuilder b{.type_name = "n"};
  // Field n points back to node itself through a back link, so documents can nest n to any depth.
  b.fields.push_back(field("n", FieldType::complex(SchemaLink::back(slot_ref))));
  b.fields.push_back(field("s", simple(Kind::String)));
  SchemaRef node = Schema::build(std::move(b));
  // The link gets its target only after node is built, which closes the cycle.
  slot_ref->target = node;

  auto nested = [](int depth, const std::string& inner) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<n>";
    s += inner;
    for (int i = 0; i < depth; ++i) s += "</n>";
    return s;
  };
  // Simple and skipped elements open no frame, so any depth of them fits under the limit...
  EXPECT_EQ(error_of(nested(255, "<s>x</s><u><u><u><u/></u></u></u>"), node), "<ok>");
  EXPECT_EQ(error_of(nested(256, ""), node), "<ok>");
  // ...but any start tag inside the 256th complex element is refused.
  EXPECT_EQ(error_of(nested(257, ""), node),
            "Maximum XML recursion depth exceeded: current 257 >= limit 256");
  EXPECT_EQ(error_of(nested(256, "<s>x</s>"), node),
            "Maximum XML recursion depth exceeded: current 257 >= limit 256");
  // Under a limit of 2, three nested levels are refused, reported as current 3.
  EXPECT_EQ(error_of(nested(3, ""), node, 2),
            "Maximum XML recursion depth exceeded: current 3 >= limit 2");
  // An empty-element tag opens no frame that could exceed the limit.
  EXPECT_EQ(error_of(nested(256, "<n/>"), node), "<ok>");
}

// Errors the reader meets before, inside and around the root. An undeclared entity is refused even
// inside a skipped element, so skipping still reads what it skips. A wrong root is reported as
// {namespace}local, with empty braces when it has no namespace.
TEST(ParserDriverTest, ErrorsOfTheDocument) {
  auto root = schema("r", {field("i", simple(Kind::Int))}, std::nullopt, true);
  struct Case {
    const char* xml;
    const char* message;
  } cases[] = {
      {"", "Schema error: Unexpected end of XML stream"},
      {"<?xml version='1.0'?><!-- only -->", "Schema error: Unexpected end of XML stream"},
      {"<r><i>1</i>", "Schema error: Unexpected end of XML stream"},
      {"<r><i>x</i></r>", "Scalar parse error for field 'i': expected integer, got 'x'"},
      {"<r>&custom;</r>", "Schema error: Unsupported general entity reference: &custom;"},
      {"<r><skipped>&custom;</skipped></r>",
       "Schema error: Unsupported general entity reference: &custom;"},
      {"<r xmlns='urn:a'/>", "Schema error: Unexpected root element {urn:a}r"},
      {"<q/>", "Schema error: Unexpected root element {}q"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.xml, root), c.message) << c.xml;
  EXPECT_EQ(error_of("<r xmlns=''/>", root), "<ok>");  // empty and absent namespaces agree
}

TEST(ParserDriverTest, ReaderErrorsCarryByteOffsets) {
  auto root = schema("r", {});
  auto result = read_document("<r>\xc3\xa9\xc3\xa9</x>", root);
  ASSERT_FALSE(result);
  // Failures of the tokenizer itself are of kind Reader, and the position is also in the message.
  EXPECT_EQ(result.error().kind(), CoreErrorKind::Reader);
  // The mismatched end tag starts at byte 7, although only five characters precede it.
  EXPECT_EQ(result.error().position(), 7u);
  EXPECT_TRUE(result.error().message().starts_with("XML reader error at position 7: "));
}

// A missing attribute takes its default or fixed value, and an empty size element takes its
// default. A fixed attribute that is present is compared as a read value, so '02' matches 2 while
// '3' is refused.
TEST(ParserDriverTest, DefaultsAndFixedValues) {
  Field lang = field("lang", simple(Kind::String), FieldKind::Attribute);
  lang.default_value = "en";
  Field version = field("version", simple(Kind::Int), FieldKind::Attribute);
  version.fixed_value = "2";
  Field size = field("size", simple(Kind::Int));
  size.default_value = "10";
  auto root = schema("r", {lang, version, size});

  auto v = read_document("<r><size/></r>", root);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(slot(*v, 0).as_string(), "en");
  EXPECT_EQ(slot(*v, 1).as_int(), 2);
  EXPECT_EQ(slot(*v, 2).as_int(), 10);
  EXPECT_EQ(error_of("<r version='02'/>", root), "<ok>");
  EXPECT_EQ(error_of("<r version='3'/>", root),
            "Schema error: Fixed value constraint violated for version");
}

// The pattern asks for an unqualified a and then b in urn:x. It is checked at the end tag, so an
// unqualified b fails, and so does an empty r. Both errors name the type T, not the element r.
TEST(ParserDriverTest, ContentModelCheckedWhenTheElementEnds) {
  auto pattern = compile_anchored_content_pattern(
      compile_content_model(ContentModel::sequence({ContentModel::element({std::nullopt, "a"}),
                                                    ContentModel::element({"urn:x", "b"})})));
  ASSERT_TRUE(pattern);
  SchemaBuilder b{.type_name = "T", .name = "r"};
  b.content_pattern = *pattern;
  b.fields = {field("a", simple(Kind::String)), field("b", simple(Kind::String))};
  SchemaRef root = Schema::build(std::move(b));
  EXPECT_EQ(error_of("<r xmlns:x='urn:x'><a/><x:b/></r>", root), "<ok>");
  EXPECT_EQ(error_of("<r><a/><b/></r>", root),
            "Schema error: Content model constraint violated for T");
  EXPECT_EQ(error_of("<r/>", root), "Schema error: Content model constraint violated for T");
}

// The schema's namespace urn:t is what ##targetNamespace names. By the table, no constraint and
// ##any capture all three elements, ##other takes the unqualified and urn:o ones, and ##local
// takes only the unqualified one. A list joins its parts, whether spaces repeat or not. known is
// declared, so it is never captured. Captured names read {namespace}local, or just local when
// there is no namespace.
TEST(ParserDriverTest, WildcardCaptureFollowsTheNamespaceConstraint) {
  auto with_constraint = [](std::optional<std::string> constraint) {
    Field any = field("any", FieldType::repeated(simple(Kind::Untyped)), FieldKind::Wildcard);
    any.namespace_uri = std::move(constraint);
    return schema("r", {field("known", simple(Kind::String)), any}, "urn:t");
  };
  const char* doc =
      "<r xmlns:t='urn:t' xmlns:o='urn:o'><known/><plain/><t:mine/><o:theirs/></r>";
  struct Case {
    std::optional<std::string> constraint;
    std::vector<std::string> captured;
  } cases[] = {
      {std::nullopt, {"plain", "{urn:t}mine", "{urn:o}theirs"}},
      {"##any", {"plain", "{urn:t}mine", "{urn:o}theirs"}},
      {"##targetNamespace", {"{urn:t}mine"}},
      {"##other", {"plain", "{urn:o}theirs"}},
      {"##local", {"plain"}},
      {"urn:o", {"{urn:o}theirs"}},
      {"urn:x urn:t", {"{urn:t}mine"}},
      {"urn:o ##local", {"plain", "{urn:o}theirs"}},
      {"##targetNamespace  urn:o", {"{urn:t}mine", "{urn:o}theirs"}},
  };
  for (const Case& c : cases) {
    auto v = read_document(doc, with_constraint(c.constraint));
    ASSERT_TRUE(v) << v.error().message();
    std::vector<std::string> names;
    if (const auto& captured = v->as_record().slot(1))
      for (const Value& e : captured->as_list())
        names.push_back(e.as_object().find("qname")->as_string());
    EXPECT_EQ(names, c.captured) << c.constraint.value_or("(none)");
  }
}

// A captured element is an object of four entries: qname, text, attributes and children. Its text
// joins character data, decoded references and CDATA outside its children ("t1", "&", "c"). The
// xmlns declaration is not among its two attributes, and a prefixed attribute is keyed by
// {namespace}local. The empty child still has a text, "", and a children list.
TEST(ParserDriverTest, CapturedElementsKeepAttributesTextAndChildren) {
  auto root = schema("r", {field("any", simple(Kind::Untyped), FieldKind::Wildcard)});
  auto v = read_document(
      "<r><x:e xmlns:x='urn:x' a='1' x:b='&lt;'>t1<c/>&amp;<![CDATA[c]]></x:e></r>", root);
  ASSERT_TRUE(v) << v.error().message();
  const Object& e = slot(*v, 0).as_object();
  EXPECT_EQ(e.size(), 4u);
  EXPECT_EQ(e.find("qname")->as_string(), "{urn:x}e");
  EXPECT_EQ(e.find("text")->as_string(), "t1&c");
  const Object& attributes = e.find("attributes")->as_object();
  EXPECT_EQ(attributes.size(), 2u);
  ASSERT_NE(attributes.find("{urn:x}b"), nullptr) << "a prefixed name keeps its namespace";
  EXPECT_EQ(attributes.find("{urn:x}b")->as_string(), "<");
  const ValueList& children = e.find("children")->as_list();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].as_object().find("text")->as_string(), "");
  EXPECT_TRUE(children[0].as_object().find("children")->as_list().empty());
}

// Undeclared attributes go to the Attributes field under their name as written, "p:q" with p
// undeclared, unlike the {namespace} keys of captured elements. The declared attribute named type
// receives xsi:type's value. Neither xsi:type nor xmlns:xsi lands in rest. With no attributes at
// all, rest is still present, as an empty object.
TEST(ParserDriverTest, WildcardAttributesAndDeclaredAttributeNamedType) {
  auto root = schema("r", {field("type", simple(Kind::String), FieldKind::Attribute),
                           field("rest", simple(Kind::Untyped), FieldKind::Attributes)});
  auto v = read_document(
      "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='X' p:q='1 &amp; 2'/>",
      root);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(slot(*v, 0).as_string(), "X");
  const Object& rest = slot(*v, 1).as_object();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest.find("p:q")->as_string(), "1 & 2");
  v = read_document("<r/>", root);
  EXPECT_TRUE(slot(*v, 1).as_object().empty());
}

// Items are objects with a kind: "#text" for a run of text, or the branch name for a branch
// element, whose value is read by the branch's type. <other> matches no branch and yields no item,
// not even for its text z. The single space between </b> and <n> is an item of its own.
TEST(ParserDriverTest, MixedContentItemsAndTextFields) {
  auto bold = schema("Bold", {field("value", simple(Kind::String), FieldKind::Text)});
  SchemaRef mixed = Schema::build({.type_name = "p"});
  {
    SchemaBuilder b{.type_name = "p"};
    b.fields = {field("items", FieldType::repeated(simple(Kind::Untyped)))};
    auto built = Schema::build(std::move(b));
    built->set_mixed_content({MixedBranch{"b", "b", std::nullopt, FieldType::complex(bold)},
                              MixedBranch{"n", "n", std::nullopt, simple(Kind::Int)}},
                             0);
    mixed = built;
  }
  auto v = read_document("<p>x &lt; y <b>bold</b> <n>4</n><other>z</other></p>", mixed);
  ASSERT_TRUE(v) << v.error().message();
  std::vector<std::string> kinds;
  for (const Value& item : slot(*v, 0).as_list())
    kinds.push_back(item.as_object().find("kind")->as_string());
  // Text pieced from references is one item, as it is one run of character data.
  EXPECT_EQ(kinds, (std::vector<std::string>{"#text", "b", "#text", "n"}));
  // The reference is decoded and the trailing space kept.
  EXPECT_EQ(slot(*v, 0).as_list()[0].as_object().find("value")->as_string(), "x < y ");
  EXPECT_EQ(slot(*v, 0).as_list()[3].as_object().find("value")->as_int(), 4);

  // Whitespace between children is dropped in a type that is neither mixed nor has text.
  auto plain = schema("q", {field("c", simple(Kind::String))});
  EXPECT_EQ(error_of("<q>\n  <c/>\n</q>", plain), "<ok>");
  auto text_type = schema("t", {field("value", simple(Kind::Int), FieldKind::Text),
                                field("unit", simple(Kind::String), FieldKind::Attribute)});
  // The comment splits the text into " 4" and "2 ". The pieces join before Int reads and trims
  // them to 42.
  v = read_document("<t unit='kg'> 4<!-- c -->2 </t>", text_type);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(slot(*v, 0).as_int(), 42);
}

// Shape is abstract, so a derivation named through xsi:type must replace it. Names are matched
// untrimmed and resolved through the element's namespace scope: s:Square goes through s to urn:s,
// an unprefixed name takes the default namespace, and Circle matches with no namespace at all. The
// record read then carries the derivation's own Schema.
TEST(ParserDriverTest, TypeSubstitutionThroughXsiType) {
  auto shape = [] {
    SchemaBuilder b{.type_name = "Shape", .abstract = true};
    return Schema::build(std::move(b));
  }();
  auto circle = schema("Circle", {field("r", simple(Kind::Int))});
  auto square = schema("Square", {field("side", simple(Kind::Int))}, "urn:s");
  auto holder = schema("h", {field("shape", FieldType::complex(SchemaRef(shape)))});
  const std::string xsi = " xmlns:i='http://www.w3.org/2001/XMLSchema-instance'";

  EXPECT_EQ(error_of("<h><shape/></h>", holder),
            "Schema error: abstract type 'Shape' requires xsi:type naming a concrete derivation");
  EXPECT_EQ(error_of("<h" + xsi + "><shape i:type='Circle'/></h>", holder),
            "Schema error: xsi:type=\"Circle\" targets abstract type 'Shape', which has no "
            "registered derivations; deserialize the concrete type directly (escape hatch)");
  // holder already refers to this same Schema, so its later reads see the derivations set now. The
  // error lists them in the order given.
  shape->replace_derivations({circle, square});
  EXPECT_EQ(error_of("<h" + xsi + "><shape i:type='Triangle'/></h>", holder),
            "Schema error: xsi:type=\"Triangle\" does not match any known derivation of 'Shape' "
            "(known: Circle, Square)");
  EXPECT_EQ(error_of("<h" + xsi + "><shape i:type=' Circle'/></h>", holder),
            "Schema error: xsi:type=\" Circle\" does not match any known derivation of 'Shape' "
            "(known: Circle, Square)");
  // A prefix bound to another namespace is not the instance namespace.
  EXPECT_EQ(error_of("<h xmlns:i='urn:other'><shape i:type='Circle'/></h>", holder),
            "Schema error: abstract type 'Shape' requires xsi:type naming a concrete derivation");

  auto v = read_document("<h" + xsi + "><shape i:type='Circle'><r>3</r></shape></h>", holder);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(&slot(*v, 0).as_record().type(), circle.get());
  v = read_document("<h" + xsi + " xmlns:s='urn:s'><shape i:type='s:Square'><side>2</side>"
                    "</shape></h>",
                    holder);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(&slot(*v, 0).as_record().type(), square.get());
  // Unprefixed: matches a derivation in the default namespace when one is declared.
  v = read_document("<h" + xsi + "><shape xmlns='urn:s' i:type='Square'/></h>", holder);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(&slot(*v, 0).as_record().type(), square.get());

  // A concrete type with derivations reads an unknown xsi:type as itself.
  auto concrete = schema("Base", {});
  concrete->replace_derivations({circle});
  auto v2 = read_document("<Base" + xsi + " i:type='Nope'/>", concrete);
  ASSERT_TRUE(v2);
  EXPECT_EQ(&v2->as_record().type(), concrete.get());
}

// Names alike in length and first bytes, sibling elements that each build lists, and scalar
// text that arrives in pieces.
TEST(ParserDriverTest, LookalikeNamesSiblingListsAndPiecedText) {
  // itemcode1 and itemcode2 share their length and all but their last byte, and the second line
  // must start with an empty list. The attribute field written p:code is filled from code and from
  // q:code, with q undeclared, so the prefix plays no part in matching here. The order of
  // itemcode2 and itemcode1 in the document does not matter.
  auto line = schema("line", {field("codes", FieldType::repeated(simple(Kind::Int))),
                              field("itemcode1", simple(Kind::Int)),
                              field("itemcode2", simple(Kind::Int)),
                              field("p:code", simple(Kind::String), FieldKind::Attribute)});
  auto root = schema("r", {field("line", FieldType::repeated(FieldType::complex(line))),
                           field("note", simple(Kind::String))});
  auto v = read_document(
      "<r><line code='a'><codes>1</codes><codes>2</codes><itemcode2>8</itemcode2>"
      "<itemcode1>7</itemcode1></line><line q:code='b'><codes>3</codes></line>"
      "<note>x&amp;<![CDATA[<y>]]>z</note></r>",
      root);
  ASSERT_TRUE(v) << v.error().message();
  const ValueList& lines = slot(*v, 0).as_list();
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(slot(lines[0], 0).as_list().size(), 2u);
  EXPECT_EQ(slot(lines[0], 0).as_list()[1].as_int(), 2);
  EXPECT_EQ(slot(lines[0], 1).as_int(), 7);
  EXPECT_EQ(slot(lines[0], 2).as_int(), 8);
  EXPECT_EQ(slot(lines[0], 3).as_string(), "a");
  ASSERT_EQ(slot(lines[1], 0).as_list().size(), 1u);  // nothing left over from the first line
  EXPECT_EQ(slot(lines[1], 0).as_list()[0].as_int(), 3);
  // itemcode1 appears only in the first line.
  EXPECT_FALSE(lines[1].as_record().slot(1).has_value());
  EXPECT_EQ(slot(lines[1], 3).as_string(), "b");
  // The reference, CDATA and plain text pieces join into one string.
  EXPECT_EQ(slot(*v, 1).as_string(), "x&<y>z");
}

// read_subtree reads one element, from its start event through its end tag, out of a tokenizer the
// caller drives, using a namespace scope the caller builds. read_empty_element does the same for
// an empty tag without touching the tokenizer. After each, the tokenizer goes on with the next
// sibling.
TEST(ParserDriverTest, SubtreeAndEmptyElementReading) {
  auto item = schema("item", {field("v", simple(Kind::Int))});
  std::string doc = "<list xmlns:p='urn:p'><p:item><v>1</v></p:item><item/><tail/></list>";
  XmlTokenizer tokenizer(doc);
  ASSERT_EQ(tokenizer.next()->kind, XmlEventKind::StartTag);  // <list>
  auto start = tokenizer.next();
  ASSERT_EQ(start->kind, XmlEventKind::StartTag);
  // The scope is built from the raw attribute text of <list> over an empty parent scope.
  auto scope = NamespaceScope::for_element(NamespaceScope::empty(), "xmlns:p='urn:p'");
  ASSERT_TRUE(scope);
  auto first = read_subtree(tokenizer, *start, item, 256, *scope);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(slot(*first, 0).as_int(), 1);
  auto empty = tokenizer.next();
  ASSERT_EQ(empty->kind, XmlEventKind::EmptyTag);
  auto second = read_empty_element(*empty, item, *scope);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->as_record().slot(0).has_value());
  EXPECT_EQ(tokenizer.next()->name, "tail");
}

TEST(ParserDriverTest, QualifiedNamesSplitAtTheirFirstColon) {
  // Every length around the word-sized fast path, with the colon at every place or nowhere.
  for (size_t length = 1; length <= 12; ++length) {
    const std::string plain(length, 'a');
    // Without a colon, the whole name is local and the prefix is empty.
    EXPECT_EQ(split_qualified_name(plain).local, plain);
    EXPECT_TRUE(split_qualified_name(plain).prefix.empty());
    for (size_t at = 0; at < length; ++at) {
      std::string name = plain;
      name[at] = ':';
      // For example, length 5 with at 1 gives "a:a:a": prefix "a", local "a:a". at 0 gives an
      // empty prefix.
      if (at + 2 < length) name[at + 2] = ':';  // only the first one splits
      const SplitName split = split_qualified_name(name);
      EXPECT_EQ(split.prefix, name.substr(0, at)) << name;
      EXPECT_EQ(split.local, name.substr(at + 1)) << name;
    }
  }
}

namespace listening {

// Addresses handed to the listener, kept only to compare with the finished result.
struct Reported {
  const Schema* type;
  const std::optional<Value>* slots;
  size_t count;
};

// Records each report and counts ends. depth() bounds how far below the root records are reported,
// and slot_stock() lends the stock, if any, to the read.
class Recorder final : public RecordListener {
 public:
  explicit Recorder(size_t depth, SlotStock* stock = nullptr) : depth_(depth), stock_(stock) {}
  size_t depth() const override { return depth_; }
  void on_record(const Schema& type, const std::optional<Value>* slots, size_t count) override {
    reported.push_back({&type, slots, count});
  }
  void on_end() noexcept override { ++ends; }
  SlotStock* slot_stock() override { return stock_; }

  std::vector<Reported> reported;
  int ends = 0;

 private:
  size_t depth_;
  SlotStock* stock_;
};

}  // namespace listening

// Finished records near the root are reported with slots that stay where the result holds them.
TEST(ParserDriverTest, ListenerHearsOfRecordsNearTheRoot) {
  auto base = schema("Base", {field("v", simple(Kind::Int))});
  auto derived = schema("Derived", {field("v", simple(Kind::Int)), field("w", simple(Kind::Int))});
  base->replace_derivations({derived});
  auto leaf = schema("leaf", {field("v", simple(Kind::Int))});
  auto item = schema("item", {field("leaf", FieldType::complex(SchemaRef(leaf))),
                              field("empty", FieldType::complex(schema("none", {})))});
  auto root = schema("r", {field("item", FieldType::repeated(FieldType::complex(item))),
                           field("one", FieldType::complex(SchemaRef(base)))});
  const std::string doc =
      "<r xmlns:i='http://www.w3.org/2001/XMLSchema-instance'>"
      "<item><leaf><v>1</v></leaf><empty/></item><item/>"
      "<one i:type='Derived'><v>1</v><w>2</w></one></r>";

  // Depth 1 reports the root's children, each when it finishes, but not the root: two items and
  // one.
  listening::Recorder shallow(1);
  auto v = read_document(doc, root, 256, &shallow);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(shallow.ends, 1);
  ASSERT_EQ(shallow.reported.size(), 3u);
  const ValueList& items = slot(*v, 0).as_list();
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(shallow.reported[i].type, item.get());
    // The reported address is the one the finished record still holds, so the slots did not move
    // after the report.
    EXPECT_EQ(shallow.reported[i].slots, items[i].as_record().slots().data());
  }
  // A record read as a derived type is reported with that type.
  EXPECT_EQ(shallow.reported[2].type, derived.get());
  EXPECT_EQ(shallow.reported[2].slots, slot(*v, 1).as_record().slots().data());

  // One level deeper the leaf comes first; a record without slots is never reported.
  listening::Recorder deeper(2);
  // Depth 2 adds leaf, reported before its item. empty is not reported, because its type none has
  // no fields: four reports in all.
  ASSERT_TRUE(read_document(doc, root, 256, &deeper));
  ASSERT_EQ(deeper.reported.size(), 4u);
  EXPECT_EQ(deeper.reported[0].type, leaf.get());

  // The end is heard once on every way out, failures before the root included.
  for (std::string_view bad : {"", "<!-- only -->", "<r><item>", "<r><one><v>x</v></one></r>"}) {
    listening::Recorder failing(1);
    EXPECT_FALSE(read_document(bad, root, 256, &failing));
    EXPECT_EQ(failing.ends, 1) << bad;
  }
}

// A finished tree's slot vectors serve the next read, which sees nothing of their old values.
TEST(ParserDriverTest, RecordsReuseTheSlotVectorsOfAFinishedTree) {
  auto inner = schema("inner", {field("v", simple(Kind::Int))});
  auto item = schema("item", {field("s", simple(Kind::String)), field("n", simple(Kind::Int)),
                              field("inner", FieldType::complex(SchemaRef(inner)))});
  auto root = schema("r", {field("item", FieldType::repeated(FieldType::complex(item)))});
  // Stock sizes are counted in bytes of slot storage.
  const size_t slot_bytes = sizeof(std::optional<Value>);

  SlotStock stock;
  listening::Recorder first(1, &stock);
  auto full = read_document(
      "<r><item><s>a long enough string to leave its buffer</s><n>1</n><inner><v>2</v></inner>"
      "</item><item><s>b</s><n>3</n></item></r>",
      root, 256, &first);
  ASSERT_TRUE(full) << full.error().message();
  ASSERT_EQ(first.reported.size(), 2u);
  // The limit is far above this tree's need, so every vector is kept.
  stock.recycle(*full, 1 << 20);
  EXPECT_EQ(stock.bytes(), (1 + 2 * 3 + 1) * slot_bytes);  // the root, two items, one inner

  listening::Recorder second(1, &stock);
  // Each record must get empty slots of the right count from the stock, whatever the old vectors
  // held.
  auto sparse = read_document("<r><item/><item><inner/></item><item><n>4</n></item></r>", root,
                              256, &second);
  ASSERT_TRUE(sparse) << sparse.error().message();
  const ValueList& items = slot(*sparse, 0).as_list();
  ASSERT_EQ(items.size(), 3u);
  for (const Value& read : items) {
    EXPECT_FALSE(read.as_record().slot(0).has_value());
    EXPECT_EQ(read.as_record().size(), 3u);
  }
  EXPECT_FALSE(items[0].as_record().slot(2).has_value());
  EXPECT_FALSE(slot(items[1], 2).as_record().slot(0).has_value());
  EXPECT_EQ(slot(items[2], 1).as_int(), 4);
  // The two items' vectors and the inner one were taken; the third item needed a new one.
  EXPECT_EQ(second.reported[0].slots, first.reported[1].slots);
  EXPECT_EQ(second.reported[1].slots, first.reported[0].slots);
  // The root's one-slot vector is taken as well, leaving the stock empty.
  EXPECT_EQ(stock.bytes(), 0u);

  // A tree whose vectors do not all fit under the limit keeps none; one that fits keeps all.
  // Vectors of a size nobody asked for are not handed out.
  const size_t sparse_bytes = (1 + 3 * 3 + 1) * slot_bytes;  // the root, three items, one inner
  SlotStock small;
  // One byte short of the tree's need, so the stock keeps nothing, not even a part.
  small.recycle(*sparse, sparse_bytes - 1);
  EXPECT_EQ(small.bytes(), 0u);
  auto again = read_document("<r><item/><item><inner/></item><item><n>4</n></item></r>", root);
  ASSERT_TRUE(again);
  small.recycle(*again, sparse_bytes);
  EXPECT_EQ(small.bytes(), sparse_bytes);
  // No vector of 2 slots was stored, so take(2) hands out one with no capacity.
  EXPECT_EQ(small.take(2).capacity(), 0u);
  EXPECT_EQ(small.take(3).capacity(), 3u);
  EXPECT_EQ(small.take(1).capacity(), 1u);
}

}  // namespace
}  // namespace quorbin::core
