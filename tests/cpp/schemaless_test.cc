/*
 * Tests the schemaless converters in both directions against fixed tables of inputs and exact
 * outputs. The XML-to-JSON tests cover how text, attributes, repeated children and namespaces
 * become JSON members, how scalars are inferred, how indentation is laid out and which error kind
 * and message each bad input gives. The JSON-to-XML tests cover root naming, text and attribute
 * keys, array flattening, number formatting, indentation and invalid JSON. Documents with
 * thousands of records or a million levels of nesting check that output does not depend on size
 * and that depth needs no recursion. The helpers repeat, joined and minified build large inputs
 * and reduce indented output for comparison with compact expectations.
 */
#include "core/transcoder/schemaless.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quorbin::core {
namespace {

// Reserves piece.size() * count bytes up front, so even the multi-megabyte inputs below are built
// without reallocating in the loop.
std::string repeat(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Pairs an input with either the exact expected output or, in the JSON error table, the expected
// message suffix.
struct Conversion {
  std::string_view input;
  std::string_view expected;
};

TEST(XmlToJsonSchemalessTest, ConvertsByTheFixedRules) {
  const Conversion cases[] = {
      // Character data: the five entities and character references replaced, any other entity
      // standing for its name, text and CDATA concatenated around children, then trimmed.
      {"<r>a &amp; b &foo; c</r>", R"({"r":"a & b foo c"})"},
      {"<r><![CDATA[<x>]]> &#65;&#x42;&lt;&gt;&apos;&quot;</r>", R"({"r":"<x> AB<>'\""})"},
      {"<r>a<b/>c</r>", R"({"r":{"b":null,"value":"ac"}})"},
      {"<r>\xc2\xa0 x y\xe3\x80\x80\xc2\x85\n</r>", R"({"r":"x y"})"},
      {"<r/>", R"({"r":null})"},
      {"<r></r>", R"({"r":""})"},
      {"<r> \n </r>", R"({"r":""})"},
      {"<r a=\"1\">x</r>", R"({"r":{"@a":1,"value":"x"}})"},
      // Repeated names become arrays in document order; attributes sort before the children.
      {"<r z=\"q\"><b>1</b><c>x</c><b>2</b></r>", R"({"r":{"@z":"q","b":[1,2],"c":"x"}})"},
      {"<r b=\"1\" a=\"2\"><_y/><Z/></r>", R"({"r":{"@a":2,"@b":1,"Z":null,"_y":null}})"},
      // The character data's member is added last and replaces a child named value.
      {"<r><value>1</value>text</r>", R"({"r":{"value":"text"}})"},
      {"<r><value>1</value><value>2</value></r>", R"({"r":{"value":[1,2]}})"},
      // Objects of one size in several orders of keys.
      {"<r><a><x>1</x><y>2</y></a><a><y>3</y><x>4</x></a><a><z>5</z><y>6</y></a>"
       "<a><y>7</y><x>8</x></a><a><x>9</x><y>0</y></a></r>",
       R"({"r":{"a":[{"x":1,"y":2},{"x":4,"y":3},{"y":6,"z":5},{"x":8,"y":7},{"x":9,"y":0}]}})"},
      // Local names only; namespace declarations are plain attributes.
      {"<p:r xmlns:p=\"u\" xmlns=\"d\"><p:item>1</p:item><q:item xmlns:q=\"v\">2</q:item></p:r>",
       R"({"r":{"@p":"u","@xmlns":"d","item":[1,{"@q":"v","value":2}]}})"},
      // Equal local attribute names: the later one wins.
      {"<r xmlns:p=\"u\" xmlns:q=\"v\" p:a=\"1\" q:a=\"2\"/>",
       R"({"r":{"@a":2,"@p":"u","@q":"v"}})"},
      // Attribute values: inferred from the trimmed text, kept untrimmed as strings.
      {"<r a=\" x \" b=\" 5 \" c=\"  \" d=\"&lt;&#x41;\" e=\" false\"/>",
       R"({"r":{"@a":" x ","@b":5,"@c":"","@d":"<A","@e":false}})"},
      // JSON string escapes.
      {"<r>a\"b\\c&#9;d&#10;e\xc3\xa9/</r>", "{\"r\":\"a\\\"b\\\\c\\td\\ne\xc3\xa9/\"}"},
      // The whole input is read; the last top-level element is the root.
      {"<?xml version=\"1.0\"?><a>1</a>\n<!-- c --><b>2</b> <c x=\"y\"/>", R"({"c":{"@x":"y"}})"},
      {"\xef\xbb\xbf<a>1</a><b>2</b>", R"({"b":2})"},
      // Character data in pieces: whitespace around children, CDATA and references all count
      // before the trimming.
      {"<r> <b/> x </r>", R"({"r":{"b":null,"value":"x"}})"},
      {"<r>\n  <b/>\n</r>", R"({"r":{"b":null}})"},
      {"<r>a<b/> <![CDATA[ ]]>c</r>", R"({"r":{"b":null,"value":"a  c"}})"},
      {"<r> &amp; </r>", R"({"r":"&"})"},
      {"<r><b/>&#32;</r>", R"({"r":{"b":null}})"},
      {"<r>a&amp;\"b</r>", R"({"r":"a&\"b"})"},
      {"<r><o><s>x\"y&#9;</s><t>\xc3\xa9</t></o><o><s> q </s></o></r>",
       "{\"r\":{\"o\":[{\"s\":\"x\\\"y\",\"t\":\"\xc3\xa9\"},{\"s\":\"q\"}]}}"},
      // Many attribute names, some sharing a local name, across elements.
      {"<r><a id=\"1\" di=\"2\" b=\"3\"/><a di=\"4\" id=\"5\"/>"
       "<a xy=\"6\" yx=\"7\" p:id=\"8\"/></r>",
       R"({"r":{"a":[{"@b":3,"@di":2,"@id":1},{"@di":4,"@id":5},{"@id":8,"@xy":6,"@yx":7}]}})"},
      // Local names that are empty or start below '@' sort before everything else.
      {"<r z=\"0\"><a:>1</a:><b::c>2</b::c><p:-x>3</p:-x></r>",
       R"({"r":{"":1,"-x":3,":c":2,"@z":0}})"},
  };
  // Passing no indent gives compact JSON with no whitespace outside strings. A failed conversion
  // prints its error message before the test stops.
  for (const Conversion& c : cases) {
    auto json = xml_to_json_schemaless(c.input, std::nullopt);
    ASSERT_TRUE(json) << c.input << ": " << json.error().message();
    EXPECT_EQ(*json, c.expected) << c.input;
  }
}

// Element text is trimmed and then read as an integer, a float or a boolean. For example,
// 9223372036854775808 is one past the int64 maximum and so becomes the float
// 9223372036854775808.0. 1e400 overflows a double and stays a string. Only lowercase true and
// false are booleans, and NaN and infinity spellings stay strings.
TEST(XmlToJsonSchemalessTest, InfersScalars) {
  const Conversion cases[] = {
      {" 007 ", "7"},
      {"+5", "5"},
      {"-0", "0"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854775808.0"},
      {"1e3", "1000.0"},
      {".5", "0.5"},
      {"-0.0", "-0.0"},
      {"1.5E-7", "1.5e-07"},
      {"true", "true"},
      {"\n false \t", "false"},
      {"True", "\"True\""},
      {"NaN", "\"NaN\""},
      {"-INF", "\"-INF\""},
      {"Infinity", "\"Infinity\""},
      {"1e400", "\"1e400\""},
      {"12abc", "\"12abc\""},
      {"+", "\"+\""},
      {"1 2", "\"1 2\""},
      {"0x10", "\"0x10\""},
  };
  for (const Conversion& c : cases) {
    // Each scalar is wrapped as the only text of <r>, so the expected output is {"r":value}.
    const std::string xml = "<r>" + std::string(c.input) + "</r>";
    auto json = xml_to_json_schemaless(xml, std::nullopt);
    ASSERT_TRUE(json) << xml << ": " << json.error().message();
    EXPECT_EQ(*json, "{\"r\":" + std::string(c.expected) + "}") << xml;
  }
}

// Each nesting level adds the given number of spaces, and a colon is followed by one space. With
// width 0 lines still break but nothing is indented, so indent 0 differs from no indent at all.
TEST(XmlToJsonSchemalessTest, IndentsWithTheGivenWidth) {
  const std::string_view xml = "<r a=\"1\"><b>2</b><b/><c/></r>";
  EXPECT_EQ(xml_to_json_schemaless(xml, 2).value(),
            "{\n  \"r\": {\n    \"@a\": 1,\n    \"b\": [\n      2,\n      null\n    ],\n"
            "    \"c\": null\n  }\n}");
  EXPECT_EQ(xml_to_json_schemaless(xml, 0).value(),
            "{\n\"r\": {\n\"@a\": 1,\n\"b\": [\n2,\nnull\n],\n\"c\": null\n}\n}");
  EXPECT_EQ(xml_to_json_schemaless("<r>1</r>", 4).value(), "{\n    \"r\": 1\n}");
}

TEST(XmlToJsonSchemalessTest, ReportsErrors) {
  struct Case {
    std::string_view input;
    CoreErrorKind kind;
    std::string_view message;
  };
  const Case cases[] = {
      {"", CoreErrorKind::SchemaViolation, "Schema error: Empty XML input"},
      {"<?xml version=\"1.0\"?>\n<!-- only a comment -->\n", CoreErrorKind::SchemaViolation,
       "Schema error: Empty XML input"},
      {"<r>&#0;</r>", CoreErrorKind::XmlParse,
       "XML parsing error: character reference '&#0;' does not denote an XML character"},
      {"<r>\n<b a=\"x&foo;\"/></r>", CoreErrorKind::Reader,
       "XML reader error at position 11: unknown entity reference '&foo;' (line 2, column 8)"},
      {"<r a=\"&#xFFFE;\"/>", CoreErrorKind::Reader,
       "XML reader error at position 6: character reference '&#xFFFE;' does not denote an XML "
       "character (line 1, column 7)"},
      {"<r>", CoreErrorKind::SchemaViolation, "Schema error: Unexpected end of XML stream"},
      // After a second top-level element the position and line still count from the start.
      {"<a/>\n<b>\xc3\xa9</c>", CoreErrorKind::Reader, "XML reader error at position 10: end tag"},
      {"<a/>\n<b/>\n<c>", CoreErrorKind::SchemaViolation,
       "Schema error: Unexpected end of XML stream"},
      {"<r>\xff</r>", CoreErrorKind::InvalidUtf8, "Invalid UTF-8 in XML document: "},
      {"<r a=\"\xc3\"/>", CoreErrorKind::InvalidUtf8, "Invalid UTF-8 in XML document: "},
  };
  for (const Case& c : cases) {
    auto json = xml_to_json_schemaless(c.input, std::nullopt);
    ASSERT_FALSE(json) << c.input;
    EXPECT_EQ(json.error().kind(), c.kind) << c.input;
    EXPECT_TRUE(json.error().message().starts_with(c.message))
        << c.input << ": " << json.error().message();
  }
  auto later = xml_to_json_schemaless("<a/>\n<b>\xc3\xa9</c>", std::nullopt);
  EXPECT_TRUE(later.error().message().ends_with("(line 2, column 5)")) << later.error().message();
}

// The JSON text without the whitespace outside its strings.
std::string minified(std::string_view json) {
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      out += c;
      if (c == '\\') {
        // Well-formed JSON never ends in the middle of an escape, so the index stays within the
        // text.
        out += json[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c != ' ' && c != '\n') {
      out += c;
      in_string = c == '"';
    }
  }
  return out;
}

// `count` times `item`, separated by commas.
std::string joined(std::string_view item, size_t count) {
  // Every item is followed by a comma and the last one is removed, so joined("1", 3) gives
  // "1,1,1". count must be at least 1, or pop_back would act on an empty string.
  std::string out = repeat(std::string(item) + ",", count);
  out.pop_back();
  return out;
}

// Documents large enough that most objects are written before their parents end, some wait
// for the end, and records are joined where they stand; all must come out alike, compact or
// indented.
TEST(XmlToJsonSchemalessTest, LargeDocumentsKeepTheirShape) {
  // 3000 copies of a record are expected to become one JSON array, whatever precedes or follows
  // them.
  constexpr size_t kRecords = 3000;
  const std::string record = "<o><i>1</i><s>x&quot;y</s></o>";
  const std::string records = repeat(record, kRecords);
  const std::string record_json = R"({"i":1,"s":"x\"y"})";
  const std::string array = "[" + joined(record_json, kRecords) + "]";
  // A 300-character element name checks that long names pass through unchanged.
  const std::string long_name(300, 'n');
  // The helper gives depth nested <a> elements around the text x.
  const auto chain = [](size_t depth) {
    return repeat("<a>", depth) + "x" + repeat("</a>", depth);
  };
  // There is one "{\"a\":" fewer than the depth because the outermost <a> becomes a key of the
  // enclosing object. The innermost one holds only "x". So chain(7) inside <r> gives six nested
  // objects around "x".
  const auto chain_json = [](size_t depth) {
    return repeat("{\"a\":", depth - 1) + "\"x\"" + repeat("}", depth - 1);
  };
  // One <o> whose 3000 <i> children collapse into a single array inside that object.
  const std::string wide = "<o>" + repeat("<i>1</i>", kRecords) + "</o>";
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"<r b=\"1\" a=\" q \">\n" + records + "\n</r>",
       R"({"r":{"@a":" q ","@b":1,"o":)" + array + "}}"},
      {"<r><a>first</a>" + records + "<z>last</z></r>",
       R"({"r":{"a":"first","o":)" + array + R"(,"z":"last"}})"},
      {"<r>" + records + "text</r>", R"({"r":{"o":)" + array + R"(,"value":"text"}})"},
      {"<" + long_name + ">" + records + "</" + long_name + ">",
       "{\"" + long_name + "\":{\"o\":" + array + "}}"},
      {"<r>" + records + "<p><i>2</i></p>" + records + "</r>",
       R"({"r":{"o":[)" + joined(record_json, 2 * kRecords) + R"(],"p":{"i":2}}})"},
      {"<r>" + records + "<o/></r>", R"({"r":{"o":[)" + joined(record_json, kRecords) + ",null]}}"},
      {"<x>" + record + "</x><r>" + records + "</r>", R"({"r":{"o":)" + array + "}}"},
      {"<r>" + wide + "<o><i>2</i></o></r>",
       R"({"r":{"o":[{"i":[)" + joined("1", kRecords) + R"(]},{"i":2}]}})"},
      {"<r>" + chain(7) + "</r>", R"({"r":{"a":)" + chain_json(7) + "}}"},
      {"<r>" + chain(12) + chain(12) + "</r>",
       R"({"r":{"a":[)" + chain_json(12) + "," + chain_json(12) + "]}}"},
  };
  for (const auto& c : cases) {
    // Only the first 60 characters of an input are printed on failure, so messages stay readable.
    const std::string_view shown = std::string_view(c.input).substr(0, 60);
    auto compact = xml_to_json_schemaless(c.input, std::nullopt);
    ASSERT_TRUE(compact) << shown << ": " << compact.error().message();
    EXPECT_EQ(*compact, c.expected) << shown;
    // Indented output, with width 0 or 3, must reduce to exactly the compact expectation once
    // whitespace outside strings is removed.
    for (const uint64_t indent : {0, 3}) {
      auto lines = xml_to_json_schemaless(c.input, indent);
      ASSERT_TRUE(lines) << shown << ": " << lines.error().message();
      EXPECT_EQ(minified(*lines), c.expected) << shown << " indented by " << indent;
    }
  }
}

TEST(XmlToJsonSchemalessTest, DeepNestingNeedsNoCallStack) {
  // A million levels of nesting must convert without recursion, both compact and indented.
  constexpr size_t kDepth = 1'000'000;
  const std::string xml = repeat("<a>", kDepth) + "x" + repeat("</a>", kDepth);
  auto compact = xml_to_json_schemaless(xml, std::nullopt);
  ASSERT_TRUE(compact) << compact.error().message();
  EXPECT_EQ(*compact, repeat("{\"a\":", kDepth) + "\"x\"" + repeat("}", kDepth));
  auto lines = xml_to_json_schemaless(xml, 0);
  ASSERT_TRUE(lines) << lines.error().message();
  // With indent 0 each object opens as "{\n" followed by the key and ": ", and closes with "\n}"
  // and no spaces.
  EXPECT_EQ(*lines, repeat("{\n\"a\": ", kDepth) + "\"x\"" + repeat("\n}", kDepth));
}

TEST(XmlToJsonSchemalessTest, AbsurdIndentFailsCleanly) {
  // An indent width of the largest uint64_t must give a Serialization error rather than an attempt
  // to allocate.
  auto json = xml_to_json_schemaless("<r a=\"1\"/>", std::numeric_limits<uint64_t>::max());
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().kind(), CoreErrorKind::Serialization);
  // Indentation grows with the square of the depth: this much fails before any is written.
  constexpr size_t kDepth = 100'000;
  // At 2^32 spaces per level over 100000 levels the indentation would total about 2.1e19 bytes.
  // The conversion must reject this as a Serialization error.
  auto deep = xml_to_json_schemaless(repeat("<a>", kDepth) + repeat("</a>", kDepth),
                                     uint64_t{1} << 32);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind(), CoreErrorKind::Serialization);
}

TEST(JsonToXmlSchemalessTest, ConvertsByTheFixedRules) {
  struct Case {
    std::string_view json;
    std::optional<std::string_view> root;
    std::string_view expected;
  };
  // A top-level object with one key makes that key the root element. Several keys are wrapped in
  // "root" or the given name. A top-level array repeats the root element per item, and an empty
  // array writes nothing.
  const Case cases[] = {
      {R"({"a":{"@id":7,"b":[1,2],"value":"x"}})", std::nullopt,
       R"(<a id="7">x<b>1</b><b>2</b></a>)"},
      {R"({"a":1,"b":2})", std::nullopt, "<root><a>1</a><b>2</b></root>"},
      {R"({"a":1,"b":2})", "r", "<r><a>1</a><b>2</b></r>"},
      {R"({"a":1})", "x", "<x><a>1</a></x>"},
      {"[1,2]", std::nullopt, "<root>1</root><root>2</root>"},
      {"null", std::nullopt, "<root/>"},
      {"{}", std::nullopt, "<root/>"},
      {R"({"a":{}})", std::nullopt, "<a/>"},
      {"[]", std::nullopt, ""},
      {R"("s")", std::nullopt, "<root>s</root>"},
      {"false", std::nullopt, "<root>false</root>"},
      // Members sort by key; later duplicates win; "@" keys become attributes in key order.
      {R"({"r":{"b":1,"a":2,"@z":1,"@y":2,"a":3}})", std::nullopt,
       R"(<r y="2" z="1"><a>3</a><b>1</b></r>)"},
      {R"({"a":1,"a":2})", std::nullopt, "<a>2</a>"},
      // Text keys: the last in key order wins ("#text" < "$" < "value").
      {R"({"a":{"value":"v","$":"d","#text":"t"}})", std::nullopt, "<a>v</a>"},
      {R"({"a":{"$":"d","#text":"t"}})", std::nullopt, "<a>d</a>"},
      {R"({"a":{"$":""}})", std::nullopt, "<a></a>"},
      // Non-string attribute values and texts are their compact JSON text, escaped.
      {R"({"a":{"@x":[1,{"k":null}],"@y":true,"@z":"q\"<\t\n"}})", std::nullopt,
       R"(<a x="[1,{&quot;k&quot;:null}]" y="true" z="q&quot;&lt;&#9;&#10;"/>)"},
      {R"({"a":{"$":{"k":"\n"},"b":null}})", std::nullopt,
       R"(<a>{&quot;k&quot;:&quot;\n&quot;}<b/></a>)"},
      {R"({"s":"a<b&\"c'd\r\t\n\u00e9"})", std::nullopt,
       "<s>a&lt;b&amp;&quot;c&apos;d&#13;\t\n\xc3\xa9</s>"},
      // Arrays repeat the element; nested arrays flatten; an empty array writes nothing.
      {R"({"a":[[1,2],[],3]})", std::nullopt, "<a>1</a><a>2</a><a>3</a>"},
      {R"({"r":{"b":[],"@x":"1"}})", std::nullopt, R"(<r x="1"/>)"},
      {R"({"n":[1.5,1e3,-0,-1,18446744073709551615,-9223372036854775808,1e21,0.1,1e-7]})",
       std::nullopt,
       "<n>1.5</n><n>1000.0</n><n>0</n><n>-1</n><n>18446744073709551615</n>"
       "<n>-9223372036854775808</n><n>1e+21</n><n>0.1</n><n>1e-07</n>"},
      {R"({"n":18446744073709551616})", std::nullopt, "<n>18446744073709551616.0</n>"},
      // Zeros keep their sign whatever the exponent; integers beyond 64 bits round once.
      {R"({"n":[0e-200,-0e-325,0.0e-23,184467440737095516155161]})", std::nullopt,
       "<n>0.0</n><n>-0.0</n><n>0.0</n><n>1.844674407370955e+23</n>"},
  };
  // With no indent the XML is written with no whitespace added between elements.
  for (const Case& c : cases) {
    auto xml = json_to_xml_schemaless(c.json, c.root, std::nullopt);
    ASSERT_TRUE(xml) << c.json << ": " << xml.error().message();
    EXPECT_EQ(*xml, c.expected) << c.json;
  }
}

// Each element starts on a new line indented by its depth, and the output begins and ends with a
// newline. Text stays on its element's line, so an element with only text closes on the same line.
TEST(JsonToXmlSchemalessTest, IndentsEveryElement) {
  struct Case {
    std::string_view json;
    uint64_t indent;
    std::string_view expected;
  };
  const Case cases[] = {
      {R"({"a":{"b":1}})", 2, "\n<a>\n  <b>1</b>\n</a>\n"},
      {R"({"a":{"b":1}})", 0, "\n<a>\n<b>1</b>\n</a>\n"},
      {R"([1,{"b":[2,{"c":null}]}])", 1,
       "\n<root>1</root>\n<root>\n <b>2</b>\n <b>\n  <c/>\n </b>\n</root>\n"},
      {R"({"a":{"$":"t","@x":1,"b":null}})", 2, "\n<a x=\"1\">t\n  <b/>\n</a>\n"},
      {R"({"a":{"$":"t"}})", 2, "\n<a>t</a>\n"},
      {"[]", 2, "\n"},
  };
  for (const Case& c : cases) {
    auto xml = json_to_xml_schemaless(c.json, std::nullopt, c.indent);
    ASSERT_TRUE(xml) << c.json << ": " << xml.error().message();
    EXPECT_EQ(*xml, c.expected) << c.json;
  }
}

// Every invalid input must give a Serialization error whose message is "Invalid JSON: " followed
// by the reason and a one-based line and column.
TEST(JsonToXmlSchemalessTest, ReportsInvalidJson) {
  const Conversion cases[] = {
      {R"({"a":1)", "Missing a comma or '}' after an object member at line 1 column 7"},
      {"", "The document is empty at line 1 column 1"},
      {"1 2", "The document root must not be followed by other values at line 1 column 3"},
      {"[1,\n  2,]", "Invalid value at line 2 column 5"},
      {std::string_view("[1] \0 x", 7),
       "The document root must not be followed by other values at line 1 column 5"},
      {"\"\xff\"", "Invalid encoding in string at line 1 column 2"},
      {"NaN", "Invalid value at line 1 column 1"},
      {"1e400", "Number too big to be stored in double at line 1 column 1"},
      {"[1,\n 10e308]", "Number too big to be stored in double at line 2 column 2"},
  };
  for (const Conversion& c : cases) {
    auto xml = json_to_xml_schemaless(c.input, std::nullopt, std::nullopt);
    ASSERT_FALSE(xml) << c.input;
    EXPECT_EQ(xml.error().kind(), CoreErrorKind::Serialization);
    EXPECT_EQ(xml.error().message(),
              "Serialization error: Invalid JSON: " + std::string(c.expected))
        << c.input;
  }
}

// The indentation of a deep document grows with the square of its depth (here beyond the
// writer's cap): the conversion fails at once rather than after writing for minutes.
TEST(JsonToXmlSchemalessTest, IndentationBeyondTheCapFailsBeforeWriting) {
  // At 2 spaces per level over 1.1 million levels the indentation would total about 1.2e12 bytes.
  // The writer must refuse it up front with the memory error message.
  constexpr size_t kDepth = 1'100'000;
  auto xml = json_to_xml_schemaless(repeat("{\"a\":", kDepth) + "1" + repeat("}", kDepth),
                                    std::nullopt, 2);
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error().message(), "Serialization error: document too large for memory");
}

TEST(JsonToXmlSchemalessTest, DeepNestingNeedsNoCallStack) {
  constexpr size_t kDepth = 1'000'000;
  auto objects = json_to_xml_schemaless(repeat("{\"a\":", kDepth) + "1" + repeat("}", kDepth),
                                        std::nullopt, std::nullopt);
  ASSERT_TRUE(objects) << objects.error().message();
  EXPECT_EQ(*objects, repeat("<a>", kDepth) + "1" + repeat("</a>", kDepth));

  // Nested arrays flatten, so a million brackets around 1 yield a single root element.
  auto arrays = json_to_xml_schemaless(repeat("[", kDepth) + "1" + repeat("]", kDepth),
                                       std::nullopt, std::nullopt);
  ASSERT_TRUE(arrays) << arrays.error().message();
  EXPECT_EQ(*arrays, "<root>1</root>");

  // An attribute holding a deep value is written as compact JSON.
  auto attribute = json_to_xml_schemaless(
      "{\"r\":{\"@x\":" + repeat("[", kDepth) + repeat("]", kDepth) + "}}", std::nullopt,
      std::nullopt);
  ASSERT_TRUE(attribute) << attribute.error().message();
  EXPECT_EQ(*attribute, "<r x=\"" + repeat("[", kDepth) + repeat("]", kDepth) + "\"/>");

  // Unclosed brackets are invalid JSON and must fail as Serialization rather than produce partial
  // XML.
  auto truncated = json_to_xml_schemaless(repeat("[", kDepth), std::nullopt, std::nullopt);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().kind(), CoreErrorKind::Serialization);
}

TEST(JsonToXmlSchemalessTest, AbsurdIndentFailsCleanly) {
  // An indent width of the largest uint64_t must fail cleanly as a Serialization error.
  auto xml = json_to_xml_schemaless(R"({"a":{"b":1}})", std::nullopt,
                                    std::numeric_limits<uint64_t>::max());
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error().kind(), CoreErrorKind::Serialization);
}

}  // namespace
}  // namespace quorbin::core
