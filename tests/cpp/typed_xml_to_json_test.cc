// The typed xml_to_json, which writes records as their elements end, against reading the whole
// tree and writing it: the same text or the same failure, for documents that exercise what the
// writing as elements end must keep in order, and over the corpus's schemas and instances.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/parser/driver.h"
#include "core/schema_parser/from_ir/schema_from_ir.h"
#include "core/schema_parser/mod/loader.h"
#include "core/transcoder/json_form.h"
#include "core/transcoder/typed_xml_to_json.h"
#include "core/util/text_file.h"

namespace quorbin::core {
namespace {

namespace fs = std::filesystem;

// One set of output settings. An indent of nullopt writes compact JSON, and a number sets the
// indent width. by_alias is passed unchanged to both writers.
struct Options {
  std::optional<uint64_t> indent;
  bool by_alias;
};
// Four settings: compact and width 2 with by_alias on, then widths 0 and 1 with by_alias off. Each
// document is compared under all four.
constexpr Options kOptions[] = {{std::nullopt, true}, {2, true}, {0, false}, {1, false}};

// Folds success and failure into one string, so both roads compare with a single equality: the
// JSON text itself, or "error: " followed by the message.
std::string outcome(const Result<std::string>& result) {
  return result ? *result : "error: " + result.error().message();
}

// The text of both roads for every set of options; the first difference fails.
void expect_same(std::string_view xml, const SchemaRef& schema, const std::string& what) {
  // The reference road reads the whole document into a tree and writes from that tree. A read
  // failure is passed through fail() so that its text takes the same shape as a write failure. The
  // tree is read again for each option set.
  for (const Options& options : kOptions) {
    auto tree = read_document(xml, schema, kDefaultDepthLimit);
    const std::string old_road =
        tree ? outcome(write_json(*tree, schema, options.indent, options.by_alias, xml.size()))
             : outcome(fail(tree.error()));
    const std::string new_road =
        outcome(xml_to_json_typed(xml, schema, options.indent, options.by_alias));
    ASSERT_EQ(new_road, old_road) << what << " indent " << options.indent.value_or(99);
  }
}

// Returns nullopt when either loading the schema text or building the schema for the given root
// fails. The root, which may be nullopt, is passed through to build_root_schema, and the directory
// is passed to the loader.
std::optional<SchemaRef> load(std::string_view xsd, std::optional<std::string_view> root,
                              const std::optional<fs::path>& directory = std::nullopt) {
  LoadContext context;
  auto ir = load_schema_document(context, xsd, directory);
  if (!ir) return std::nullopt;
  auto schema = build_root_schema(*ir, root);
  if (!schema) return std::nullopt;
  return *schema;
}

// The root type gathers what the streaming writer must keep in order: a bounded list ("one", max
// 3) and an unbounded list ("item"), both nillable; a nillable single field; the recursive Item
// through "sub"; Special, reached by xsi:type; the mixed Note; and the skip wildcard in Open.
// "zeta" comes before "alpha" in the sequence.
constexpr std::string_view kSchema = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="root" type="Root"/>
  <xs:complexType name="Root">
    <xs:sequence>
      <xs:element name="zeta" type="xs:string" minOccurs="0"/>
      <xs:element name="one" type="Item" minOccurs="0" maxOccurs="3" nillable="true"/>
      <xs:element name="item" type="Item" minOccurs="0" maxOccurs="unbounded" nillable="true"/>
      <xs:element name="single" type="Item" minOccurs="0" nillable="true"/>
      <xs:element name="note" type="Note" minOccurs="0" maxOccurs="unbounded"/>
      <xs:element name="any" type="Open" minOccurs="0"/>
      <xs:element name="alpha" type="xs:int" minOccurs="0"/>
    </xs:sequence>
    <xs:attribute name="b" type="xs:int"/>
  </xs:complexType>
  <xs:complexType name="Item">
    <xs:sequence>
      <xs:element name="sku" type="xs:string"/>
      <xs:element name="sub" type="Item" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
    <xs:attribute name="gift" type="xs:boolean" default="false"/>
  </xs:complexType>
  <xs:complexType name="Special">
    <xs:complexContent>
      <xs:extension base="Item">
        <xs:sequence><xs:element name="extra" type="xs:decimal"/></xs:sequence>
      </xs:extension>
    </xs:complexContent>
  </xs:complexType>
  <xs:complexType name="Note" mixed="true">
    <xs:sequence>
      <xs:element name="b" type="Item" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="Open">
    <xs:sequence>
      <xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
  </xs:complexType>
</xs:schema>)";

// Builds depth open tags followed by the matching closing tags. Each close is prepended, so
// nested("d", 2) is "<d><d></d></d>".
std::string nested(std::string_view name, size_t depth) {
  std::string open, close;
  for (size_t i = 0; i < depth; ++i) {
    open.append("<").append(name).append(">");
    close.insert(0, "</" + std::string(name) + ">");
  }
  return open + close;
}

// Each case is labelled with its first 120 characters, so a failure names the document without
// printing the 2100-deep ones in full.
TEST(TypedXmlToJson, WritesAsTheTreeWould) {
  auto schema = load(kSchema, "root");
  ASSERT_TRUE(schema);
  const std::string xsi = R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")";
  const std::string items =
      "<item><sku>a</sku><sub><sku>a1</sku><sub><sku>a11</sku></sub></sub></item>"
      "<item xsi:nil='true'/><item gift='1'><sku>\"q&amp;\xC3\xA9</sku></item>";
  const std::string cases[] = {
      "<root/>",
      "<root" + xsi + " b='7'><zeta>z</zeta>" + items + "<alpha>1</alpha></root>",
      // Nil items among the records, a nil list alone, a nil single field replaced and back.
      "<root" + xsi + "><item xsi:nil='true'/><item xsi:nil='true'/></root>",
      "<root" + xsi + "><single><sku>x</sku></single><single xsi:nil='true'/></root>",
      "<root" + xsi + "><single xsi:nil='true'/><single><sku>y</sku></single></root>",
      "<root" + xsi + "><one><sku>1</sku></one><one xsi:nil='true'/><one><sku>3</sku></one>" +
          "</root>",
      // A substituted type writes its own fields.
      "<root" + xsi + "><item xsi:type='Special'><sku>s</sku><extra>1.50</extra></item></root>",
      // Records inside mixed content stay in the tree.
      "<root><note>t<b><sku>m</sku><sub><sku>n</sku></sub></b>u</note><note/></root>",
      "<root><any><x a='1'><y>text</y></x></any></root>",
      // Failures: the reading's first, the writing's (nesting) only when the reading succeeds.
      "<root><any>" + nested("d", 2100) + "</any></root>",
      "<root><any>" + nested("d", 2100) + "</any><item><sku>a</sku></root>",
      "<root><item><sku>a</sku></item><item><sku>b</sku><bad/></item></root>",
      "<root><item><sku>a</sku></item><alpha>x</alpha></root>",
      "<root><item><sku>a</sku></item>",
      "<other/>",
  };
  for (const std::string& xml : cases) expect_same(xml, *schema, xml.substr(0, 120));
}

// Indents of 2^62 and the largest uint64 are passed to both roads. The streaming writer must give
// whatever outcome write_json gives on the tree that was read.
TEST(TypedXmlToJson, ImpossibleIndentFailsAsTheTreeWould) {
  auto schema = load(kSchema, "root");
  ASSERT_TRUE(schema);
  const std::string xml = "<root><item><sku>a</sku></item><item><sku>b</sku></item></root>";
  for (uint64_t indent : {uint64_t{1} << 62, ~uint64_t{0}}) {
    auto tree = read_document(xml, *schema, kDefaultDepthLimit);
    ASSERT_TRUE(tree);
    EXPECT_EQ(outcome(xml_to_json_typed(xml, *schema, indent, true)),
              outcome(write_json(*tree, *schema, indent, true, xml.size())));
  }
}

// The QUORBIN_CORPUS environment variable takes precedence. Otherwise the path is built from this
// source file's location through __FILE__.
fs::path corpus() {
  if (const char* set = std::getenv("QUORBIN_CORPUS")) return set;
  return fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "shared" / "corpus";
}

// Every instance beside a schema of the same name in the W3C sets, valid or not, and the real
// world documents with their schemas.
TEST(TypedXmlToJson, CorpusWritesAsTheTreeWould) {
  // Without the W3C set the test is skipped rather than failed.
  const fs::path root = corpus();
  if (!fs::exists(root / "xsdtests")) GTEST_SKIP() << "no corpus at " << root;
  struct Pair {
    fs::path xsd;
    fs::path xml;
    std::optional<std::string> root;
  };
  std::vector<Pair> pairs;
  // A W3C instance is paired only when an .xsd with the same stem sits beside it. These pairs pass
  // no root name.
  for (const auto& entry : fs::recursive_directory_iterator(root / "xsdtests")) {
    if (entry.path().extension() != ".xml") continue;
    fs::path xsd = entry.path();
    xsd.replace_extension(".xsd");
    if (fs::exists(xsd)) pairs.push_back({xsd, entry.path(), std::nullopt});
  }
  const fs::path real = root / "realworld";
  for (const auto& entry : fs::directory_iterator(real / "saml2" / "instances" / "assertion")) {
    // LogoutResponse.xml is read with LogoutResponse as its root; every other assertion instance
    // is read as Response.
    const bool logout = entry.path().filename() == "LogoutResponse.xml";
    pairs.push_back({real / "saml2" / "schema" / "saml-schema-protocol-2.0.xsd", entry.path(),
                     logout ? "LogoutResponse" : "Response"});
  }
  for (const auto& entry : fs::directory_iterator(real / "saml2" / "instances" / "metadata"))
    pairs.push_back({real / "saml2" / "schema" / "saml-schema-metadata-2.0.xsd", entry.path(),
                     "EntityDescriptor"});
  pairs.push_back({real / "maven" / "maven-4.0.0.xsd", real / "maven" / "maven-site-pom.xml",
                   "project"});
  // Each .gpx instance is paired with both schema versions, so it is compared twice.
  for (const auto& entry : fs::directory_iterator(real / "gpx" / "instances")) {
    if (entry.path().extension() != ".gpx") continue;
    for (const char* version : {"gpx-1.0.xsd", "gpx-1.1.xsd"})
      pairs.push_back({real / "gpx" / version, entry.path(), "gpx"});
  }
  size_t compared = 0;
  // Pairs whose files fail to read, or whose schema fails to load, are skipped and not counted.
  // ASSERT_EQ inside expect_same only returns from that helper, so the loop checks for a fatal
  // failure and stops at the first difference.
  for (const Pair& pair : pairs) {
    auto xsd = read_utf8_file(pair.xsd);
    auto xml = read_utf8_file(pair.xml);
    if (!xsd || !xml) continue;
    auto schema = load(*xsd, pair.root, pair.xsd.parent_path());
    if (!schema) continue;
    expect_same(*xml, *schema, pair.xml.string());
    if (::testing::Test::HasFatalFailure()) return;
    ++compared;
  }
  // More than 1000 pairs must actually be compared, so a corpus that mostly fails to load still
  // fails the test.
  EXPECT_GT(compared, 1000u);
}

}  // namespace
}  // namespace quorbin::core
