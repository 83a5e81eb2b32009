// The loading driver: the first pass's refusals, referenced documents with a base directory,
// chameleon inclusion, and a real multi-document schema set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/parser/driver.h"
#include "core/schema_parser/from_ir/schema_from_ir.h"
#include "core/schema_parser/mod/loader.h"
#include "core/schema_parser/mod/locations.h"

namespace quorbin::core {
namespace {

namespace fs = std::filesystem;

std::string xsd(std::string_view body, std::string_view schema_attributes = "") {
  return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" " +
         std::string(schema_attributes) + ">" + std::string(body) + "</xs:schema>";
}

// Each call gets a fresh LoadContext, so no document cache, location map or loading state carries
// over from one test case to the next. With no base directory, referenced documents are not
// followed at all (see IncludesFollowedOnlyWithBaseDirectory).
SchemaResult<SchemaIR> load(std::string_view text,
                            std::optional<fs::path> base = std::nullopt) {
  LoadContext context;
  return load_schema_document(context, text, base);
}

// Folds either outcome into one string, "(loaded)" on success or the error's message on failure,
// so a table can check refusals and acceptances with a single EXPECT_EQ.
std::string error_of(std::string_view text) {
  auto ir = load(text);
  return ir ? "(loaded)" : ir.error().message();
}

// Each case pairs a document with the exact message expected. An empty message marks the unclosed
// schema element, whose wording is not pinned; only its "XML parsing error: " prefix is checked.
// The line numbers in the messages come from the newlines placed in the bodies.
TEST(XsdLoader, FirstPassRefusals) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {xsd("<xs:element name='a'>\n<xs:alternative test='x'/></xs:element>"),
       "Malformed schema: Unsupported XSD 1.1 xs:alternative at line 2"},
      {xsd("<xs:simpleType name='s'><xs:sequence/></xs:simpleType>"),
       "Malformed schema: Illegal child sequence under simpleType at line 1"},
      {xsd("\n<xs:notation name='n' type='q:x'/>"),
       "Resolution error: Undeclared QName prefix q in q:x at line 2"},
      {xsd("<xs:element name='a' type='xs:strin'/>"),
       "Resolution error: Unknown built-in type xs:strin at line 1"},
      {"", "Malformed schema: Missing schema"},
      {"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>", ""},
  };
  // Both outcomes are compared as strings, so a case that loads unexpectedly fails with "(loaded)"
  // shown as the actual value.
  for (const Case& c : cases) {
    std::string got = error_of(c.text);
    if (c.message.empty())
      EXPECT_TRUE(got.starts_with("XML parsing error: ")) << got;
    else
      EXPECT_EQ(got, c.message) << c.text;
  }
}

TEST(XsdLoader, FirstPassLetsThrough) {
  // Refs are not checked against the built-ins, xml: is always bound, and annotations are not
  // looked into.
  EXPECT_EQ(error_of(xsd("<xs:element ref='xs:nothing'/><xs:attribute ref='xml:lang'/>"
                         "<xs:annotation><xs:appinfo><x type='q:y'/></xs:appinfo>"
                         "</xs:annotation><xs:element name='r' type='xs:string'/>")),
            "(loaded)");
}

// Unlike the foreign element inside appinfo in the test above, an xs:element nested in appinfo is
// still taken as a declaration and lands among the top-level elements. It has no namespace because
// this schema declares no targetNamespace.
TEST(XsdLoader, ElementInsideAppinfoIsDispatched) {
  auto ir = load(xsd("<xs:annotation><xs:appinfo><xs:element name='hidden' type='xs:int'/>"
                     "</xs:appinfo></xs:annotation>"));
  ASSERT_TRUE(ir) << ir.error().message();
  EXPECT_TRUE(ir->elements.contains(QName{std::nullopt, "hidden"}));
}

// A scratch directory per test, named from the run's random seed and the current test's name, so
// tests in one run never share files. It is cleared before creation, in case a stale one is left
// behind, and removed again in the destructor.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("quorbin-loader-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  // The temporary ofstream is destroyed at the end of the full expression, which flushes and
  // closes the file before any load reads it.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name) << text;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The same text is loaded twice. With a base directory, part.xsd is resolved against it and its
// element joins the result. Without one, the include is passed over silently: the load still
// succeeds, just without 'part'.
TEST(XsdLoader, IncludesFollowedOnlyWithBaseDirectory) {
  TempDir dir;
  dir.write("part.xsd", xsd("<xs:element name='part' type='xs:int'/>"));
  std::string main = xsd("<xs:include schemaLocation='part.xsd'/>"
                         "<xs:element name='whole' type='xs:string'/>");
  auto with_base = load(main, dir.path());
  ASSERT_TRUE(with_base) << with_base.error().message();
  EXPECT_TRUE(with_base->elements.contains(QName{std::nullopt, "part"}));
  auto without = load(main);
  ASSERT_TRUE(without) << without.error().message();
  EXPECT_FALSE(without->elements.contains(QName{std::nullopt, "part"}));
}

// A missing include or redefine fails, and the message names the resolved path, the base joined
// with the location. A missing import is skipped, and the load succeeds on the remaining
// declarations.
TEST(XsdLoader, MissingIncludeFailsMissingImportIsSkipped) {
  TempDir dir;
  auto included = load(xsd("<xs:include schemaLocation='gone.xsd'/>"), dir.path());
  ASSERT_FALSE(included);
  EXPECT_EQ(included.error().message(),
            "Resolution error: included schema not found: " + (dir.path() / "gone.xsd").string());
  // Only the failure is checked for redefine; its message is not pinned.
  auto redefined = load(xsd("<xs:redefine schemaLocation='gone.xsd'/>"), dir.path());
  ASSERT_FALSE(redefined);
  auto imported = load(xsd("<xs:import namespace='urn:x' schemaLocation='gone.xsd'/>"
                           "<xs:element name='e'/>"),
                       dir.path());
  EXPECT_TRUE(imported) << imported.error().message();
}

TEST(XsdLoader, IncludeCycleAndSharedIncludeLoadOnce) {
  TempDir dir;
  dir.write("a.xsd", xsd("<xs:include schemaLocation='b.xsd'/>"
                         "<xs:complexType name='A'><xs:sequence>"
                         "<xs:element name='x' type='xs:int'/></xs:sequence></xs:complexType>"));
  dir.write("b.xsd", xsd("<xs:include schemaLocation='a.xsd'/><xs:include "
                         "schemaLocation='c.xsd'/><xs:element name='b' type='A'/>"));
  dir.write("c.xsd", xsd("<xs:element name='c' type='xs:int'/>"));
  dir.write("top.xsd", xsd("<xs:include schemaLocation='a.xsd'/>"
                           "<xs:include schemaLocation='./c.xsd'/>"));
  // The context is kept in a variable rather than going through load(), so its cache and loading
  // state can be inspected afterwards.
  LoadContext context;
  std::ifstream in(dir.path() / "top.xsd");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto ir = load_schema_document(context, text, dir.path());
  ASSERT_TRUE(ir) << ir.error().message();
  EXPECT_TRUE(ir->types.contains(QName{std::nullopt, "A"}));
  EXPECT_TRUE(ir->elements.contains(QName{std::nullopt, "b"}));
  EXPECT_TRUE(ir->elements.contains(QName{std::nullopt, "c"}));
  // Read once each, whatever the path spelling.
  EXPECT_EQ(context.document_cache.size(), 3u);
  // After a successful load the loading stack has unwound completely and the depth counter is back
  // at zero.
  EXPECT_TRUE(context.loading.empty());
  EXPECT_EQ(context.depth, 0u);
}

// plain.xsd has no targetNamespace and is included into urn:t, so its components move into urn:t.
// Its own unprefixed reference type='T' follows them and means urn:t T, not a no-namespace T.
TEST(XsdLoader, ChameleonIncludeTakesTheIncludingNamespace) {
  TempDir dir;
  dir.write("plain.xsd", xsd("<xs:complexType name='T'><xs:sequence>"
                             "<xs:element name='v' type='xs:int'/>"
                             "<xs:element name='w' type='xs:int' form='qualified'/>"
                             "</xs:sequence>"
                             "<xs:attribute name='at' type='xs:string'/></xs:complexType>"
                             "<xs:element name='item' type='T'/>"));
  auto ir = load(xsd("<xs:include schemaLocation='plain.xsd'/>"
                     "<xs:element name='top' type='t:T'/>",
                     "xmlns:t='urn:t' targetNamespace='urn:t'"),
                 dir.path());
  ASSERT_TRUE(ir) << ir.error().message();
  const TypeDef* t = ir->find_type(QName{"urn:t", "T"});
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->complex(), nullptr);
  // The form is decided where the declaration stands: unqualified names stay in no namespace.
  EXPECT_EQ(t->complex()->fields[0].namespace_uri, std::optional<std::string>(""));
  EXPECT_EQ(t->complex()->fields[1].namespace_uri, std::optional<std::string>("urn:t"));
  EXPECT_EQ(t->complex()->fields[2].namespace_uri, std::optional<std::string>(""));
  const ElementDecl* item = ir->find_element(QName{"urn:t", "item"});
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->type, TypeRef::named(QName{"urn:t", "T"}));
  EXPECT_FALSE(ir->find_type(QName{std::nullopt, "T"}));
}

// The included no-namespace group g is adopted into urn:t. So ref='g', resolved through the
// default namespace xmlns='urn:t', finds it, and its choice of a or b is checked as part of T's
// content without failing the load.
TEST(XsdLoader, ChameleonGroupsReachTheUpaCheck) {
  TempDir dir;
  dir.write("groups.xsd", xsd("<xs:group name='g'><xs:choice><xs:element name='a'/>"
                              "<xs:element name='b'/></xs:choice></xs:group>"));
  auto ir = load(xsd("<xs:include schemaLocation='groups.xsd'/>"
                     "<xs:complexType name='T'><xs:sequence><xs:group ref='g'/>"
                     "</xs:sequence></xs:complexType><xs:element name='t' type='T'/>",
                     "xmlns='urn:t' targetNamespace='urn:t'"),
                 dir.path());
  ASSERT_TRUE(ir) << ir.error().message();
  EXPECT_TRUE(ir->types.contains(QName{"urn:t", "T"}));
}

// A referenced document that fails to parse is reported with the "I/O error: " prefix, not as an
// XML parsing error of the including text.
TEST(XsdLoader, UnreadableIncludeIsAnIoError) {
  TempDir dir;
  dir.write("bad.xsd", "<xs:schema \xff/>");
  auto ir = load(xsd("<xs:include schemaLocation='bad.xsd'/>"), dir.path());
  ASSERT_FALSE(ir);
  EXPECT_TRUE(ir.error().message().starts_with("I/O error: ")) << ir.error().message();
}

// local_location turns a schemaLocation into a filesystem path, or nullopt for anything it will
// not follow. Plain relative and absolute paths pass through unchanged. A file URL has its scheme
// matched without regard to case, a localhost host dropped, %20 decoded to a space and the
// #fragment removed. A file URL with any other host, and any other scheme, gives nullopt.
TEST(XsdLoader, LocalLocations) {
  struct Case {
    std::string_view location;
    std::optional<std::string> path;  // empty: remote, not followed
  } cases[] = {
      {"part.xsd", "part.xsd"},
      {"../common/part.xsd", "../common/part.xsd"},
      {"/abs/part.xsd", "/abs/part.xsd"},
      {"file:///abs/my%20part.xsd#frag", "/abs/my part.xsd"},
      {"FILE://localhost/abs/part.xsd", "/abs/part.xsd"},
      {"file:part.xsd", "part.xsd"},
      {"C:part.xsd", "C:part.xsd"},  // one letter: a drive, not a scheme
      {"file://example.com/part.xsd", std::nullopt},
      {"http://www.w3.org/2001/xml.xsd", std::nullopt},
      {"https://example.com/a.xsd", std::nullopt},
      {"ftp://example.com/a.xsd", std::nullopt},
      {"urn:example:a", std::nullopt},
  };
  // The path is turned into a string, or left empty, so that it compares directly against the
  // optional expected spelling.
  for (const Case& c : cases) {
    auto got = local_location(c.location);
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.path)
        << c.location;
  }
}

// Remote schemaLocations are never fetched. With no location map, c:Code cannot be resolved and
// the load fails. The map may be keyed by the imported namespace or by the exact schemaLocation
// URL, and either key serves. The XML namespace import needs no entry: its lang, space, base and
// id attributes appear in both runs, where the map holds only the codes key.
TEST(XsdLoader, LocationsAndTheXmlNamespaceServeRemoteImports) {
  TempDir dir;
  dir.write("codes.xsd", xsd("<xs:simpleType name='Code'><xs:restriction base='xs:string'/>"
                             "</xs:simpleType>",
                             "targetNamespace='urn:codes'"));
  std::string main = xsd(
      "<xs:import namespace='urn:codes' schemaLocation='https://example.com/codes.xsd'/>"
      "<xs:import namespace='http://www.w3.org/XML/1998/namespace' "
      "schemaLocation='http://www.w3.org/2001/xml.xsd'/>"
      "<xs:element name='e' type='c:Code'/>",
      "xmlns:c='urn:codes'");
  auto without = load(main, dir.path());
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().message().starts_with("Resolution error: Unresolved type"));
  // One run per kind of key, each with its own fresh context, so neither run sees the other's
  // mapping.
  for (std::string key : {"urn:codes", "https://example.com/codes.xsd"}) {
    LoadContext context;
    context.locations.emplace(key, (dir.path() / "codes.xsd").string());
    auto ir = load_schema_document(context, main, dir.path());
    ASSERT_TRUE(ir) << ir.error().message();
    EXPECT_TRUE(ir->types.contains(QName{"urn:codes", "Code"}));
    for (std::string_view name : {"lang", "space", "base", "id"})
      EXPECT_TRUE(ir->attributes.contains(QName{"http://www.w3.org/XML/1998/namespace",
                                                std::string(name)}))
          << name;
  }
}

TEST(XsdLoader, ErrorsNameTheReferencedDocument) {
  TempDir dir;
  dir.write("a.xsd", xsd("<xs:include schemaLocation='b.xsd'/>"));
  dir.write("b.xsd", xsd("\n<xs:element name='x' type='xs:nope'/>"));
  auto ir = load(xsd("<xs:include schemaLocation='a.xsd'/>"), dir.path());
  ASSERT_FALSE(ir);
  EXPECT_EQ(ir.error().message(), "Resolution error: Unknown built-in type xs:nope at line 2 (in " +
                                      (dir.path() / "b.xsd").string() + ")");
}

// Inside xs:redefine, each component that names itself as its base or group reference means the
// original from original.xsd. So the redefined T extends the original sequence of a with c, S adds
// minLength 2 to the inherited maxLength 3, and G expands the original b before its own d.
TEST(XsdLoader, RedefinitionsInTermsOfThemselvesBuildOnTheOriginal) {
  TempDir dir;
  dir.write("original.xsd",
            xsd("<xs:complexType name='T'><xs:sequence><xs:element name='a' type='xs:int'/>"
                "</xs:sequence></xs:complexType>"
                "<xs:simpleType name='S'><xs:restriction base='xs:string'>"
                "<xs:maxLength value='3'/></xs:restriction></xs:simpleType>"
                "<xs:group name='G'><xs:sequence><xs:element name='b' type='xs:int'/>"
                "</xs:sequence></xs:group>"));
  const std::string main = xsd(
      "<xs:redefine schemaLocation='original.xsd'>"
      "<xs:complexType name='T'><xs:complexContent><xs:extension base='T'><xs:sequence>"
      "<xs:element name='c' type='xs:int'/></xs:sequence></xs:extension></xs:complexContent>"
      "</xs:complexType>"
      "<xs:simpleType name='S'><xs:restriction base='S'><xs:minLength value='2'/>"
      "</xs:restriction></xs:simpleType>"
      "<xs:group name='G'><xs:sequence><xs:group ref='G'/><xs:element name='d' type='xs:int'/>"
      "</xs:sequence></xs:group></xs:redefine>"
      "<xs:element name='t' type='T'/><xs:element name='s' type='S'/>"
      "<xs:element name='g'><xs:complexType><xs:sequence><xs:group ref='G'/></xs:sequence>"
      "</xs:complexType></xs:element>");
  auto ir = load(main, dir.path());
  ASSERT_TRUE(ir) << ir.error().message();
  // build_root_schema compiles the loaded IR into a reading schema rooted at the named global
  // element; read_document then checks instance text against it.
  auto t = build_root_schema(*ir, "t");
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_TRUE((*t)->element_field("a").has_value());
  EXPECT_TRUE((*t)->element_field("c").has_value());
  EXPECT_TRUE(read_document("<t><a>1</a><c>2</c></t>", *t, kDefaultDepthLimit));
  auto g = build_root_schema(*ir, "g");
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_TRUE((*g)->element_field("b").has_value());
  EXPECT_TRUE((*g)->element_field("d").has_value());
  auto s = build_root_schema(*ir, "s");
  ASSERT_TRUE(s) << s.error().message();
  // Both restrictions hold: the original's maxLength and the redefinition's minLength.
  EXPECT_TRUE(read_document("<s>ab</s>", *s, kDefaultDepthLimit));
  // Here "a" breaks the redefinition's minLength 2 and "abcd" breaks the original's maxLength 3.
  EXPECT_FALSE(read_document("<s>a</s>", *s, kDefaultDepthLimit));
  EXPECT_FALSE(read_document("<s>abcd</s>", *s, kDefaultDepthLimit));
}

// The "{}" in the head's tag is replaced with each case's block attribute. The cases show that
// block='substitution' and a block list containing #all each stop m from substituting, while
// 'extension restriction' does not, and blockDefault='substitution' on the schema blocks too. An
// explicit empty block on the head overrides blockDefault='#all', so m may substitute again.
TEST(XsdLoader, BlockedHeadsTakeNoSubstitutes) {
  // The member m stands in for the head h unless h, or the schema by default, blocks that.
  const std::string body =
      "<xs:element name='h' type='xs:string'{}/>"
      "<xs:element name='m' type='xs:string' substitutionGroup='h'/>"
      "<xs:element name='root'><xs:complexType><xs:sequence><xs:element ref='h'/>"
      "</xs:sequence></xs:complexType></xs:element>";
  struct Case {
    const char* block;
    const char* block_default;
    bool member_reads;
  } cases[] = {
      {"", "", true},
      {" block='substitution'", "", false},
      {" block='extension #all'", "", false},
      {" block='extension restriction'", "", true},
      {"", "blockDefault='substitution'", false},
      {" block=''", "blockDefault='#all'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " | " + c.block_default);
    std::string text = body;
    // The case strings carry their own leading space, so an empty block leaves the tag exactly as
    // written.
    text.replace(text.find("{}"), 2, c.block);
    auto ir = load(xsd(text, c.block_default));
    ASSERT_TRUE(ir) << ir.error().message();
    auto schema = build_root_schema(*ir, "root");
    ASSERT_TRUE(schema) << schema.error().message();
    // The head itself reads in every case; only the presence of m's field changes.
    EXPECT_TRUE(read_document("<root><h>x</h></root>", *schema, kDefaultDepthLimit));
    // A member that may stand in gets a field of its own beside the head's.
    EXPECT_EQ((*schema)->element_field("m").has_value(), c.member_reads);
  }
}

TEST(XsdLoader, BlockedSubstitutionLeavesNoAmbiguity) {
  // Were b a member of c, an all-group of references to both would hold b twice.
  const std::string body = "<xs:element name='b' substitutionGroup='c'/><xs:element name='c'{}/>"
                           "<xs:complexType name='T'><xs:all><xs:element ref='b'/>"
                           "<xs:element ref='c'/></xs:all></xs:complexType>";
  // Two copies of one body, differing only in whether c blocks substitution.
  std::string blocked = body, open = body;
  blocked.replace(blocked.find("{}"), 2, " block='substitution'");
  open.replace(open.find("{}"), 2, "");
  // The blocked copy loads. The open copy fails to load, though its message is not pinned.
  EXPECT_EQ(error_of(xsd(blocked)), "(loaded)");
  EXPECT_NE(error_of(xsd(open)), "(loaded)");
}

// Format restricts NOTATION to the enumerated names jpeg and png. The 'any' attribute is typed
// xs:NOTATION directly and accepts a value of QName form: 'p:gif' reads even though p is bound
// nowhere in the instance. 'gif' is rejected because it is outside Format's enumeration, and '1:2'
// because it is not of QName form.
TEST(XsdLoader, NotationIsABuiltinWithQNameForm) {
  auto ir = load(xsd(
      "<xs:notation name='jpeg' public='image/jpeg'/><xs:notation name='png' public='image/png'/>"
      "<xs:simpleType name='Format'><xs:restriction base='xs:NOTATION'>"
      "<xs:enumeration value='jpeg'/><xs:enumeration value='png'/></xs:restriction>"
      "</xs:simpleType>"
      "<xs:element name='picture'><xs:complexType><xs:simpleContent>"
      "<xs:extension base='xs:string'><xs:attribute name='format' type='Format'/>"
      "<xs:attribute name='any' type='xs:NOTATION'/></xs:extension></xs:simpleContent>"
      "</xs:complexType></xs:element>"));
  ASSERT_TRUE(ir) << ir.error().message();
  auto schema = build_root_schema(*ir, "picture");
  ASSERT_TRUE(schema) << schema.error().message();
  EXPECT_TRUE(read_document("<picture format='png' any='p:gif'>x</picture>", *schema,
                            kDefaultDepthLimit));
  EXPECT_FALSE(read_document("<picture format='gif'>x</picture>", *schema, kDefaultDepthLimit));
  EXPECT_FALSE(read_document("<picture any='1:2'>x</picture>", *schema, kDefaultDepthLimit));
}

// The corpus is found relative to this source file's own location through __FILE__, not relative
// to the working directory.
fs::path realworld() {
  return fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "shared" / "corpus" /
         "realworld";
}

// The protocol schema is read from disk with its own directory as the base, so the documents it
// references are found beside it. The test is skipped when the corpus directory is absent.
TEST(XsdLoader, SamlProtocolSetBuildsResponse) {
  fs::path dir = realworld() / "saml2" / "schema";
  if (!fs::exists(dir)) GTEST_SKIP() << "corpus not present";
  std::ifstream in(dir / "saml-schema-protocol-2.0.xsd");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  LoadContext context;
  auto ir = load_schema_document(context, text, dir);
  ASSERT_TRUE(ir) << ir.error().message();
  auto schema = build_root_schema(*ir, "Response");
  ASSERT_TRUE(schema) << schema.error().message();
  // The root element Response has the named type ResponseType rather than an anonymous one.
  EXPECT_EQ((*schema)->type_name(), "ResponseType");
  // Fields of the base StatusResponseType come first; the optional choice of one assertion
  // (this set allows at most one) reads as optional fields of its own.
  EXPECT_EQ((*schema)->fields().front().xml_name, "Issuer");
  EXPECT_TRUE((*schema)->element_field("Status").has_value());
  EXPECT_TRUE((*schema)->attribute_field("InResponseTo").has_value());
  EXPECT_TRUE((*schema)->element_field("Assertion").has_value());
  EXPECT_TRUE((*schema)->element_field("EncryptedAssertion").has_value());

  // The shipped responses read under it (LogoutResponse has a root of its own).
  int read = 0;
  // Every file in the instances directory is read. A failure is reported with its path, and the
  // count checks that at least 12 were read.
  for (const auto& entry : fs::directory_iterator(realworld() / "saml2" / "instances" /
                                                  "assertion")) {
    std::ifstream doc(entry.path());
    std::string xml((std::istreambuf_iterator<char>(doc)), {});
    // LogoutResponse.xml is read against its own root element, built from the same IR.
    bool logout = entry.path().filename() == "LogoutResponse.xml";
    auto root = logout ? build_root_schema(*ir, "LogoutResponse") : schema;
    ASSERT_TRUE(root);
    auto value = read_document(xml, *root, kDefaultDepthLimit);
    EXPECT_TRUE(value) << entry.path() << ": " << value.error().message();
    read += value.has_value();
  }
  // This also fails if the directory holds fewer readable files than expected, not only when a
  // read fails.
  EXPECT_GE(read, 12);
}

// The same procedure for the metadata schema, with EntityDescriptor as the root. Each instance
// must read, but no count is checked, so an empty instances directory passes.
TEST(XsdLoader, SamlMetadataSetReadsItsInstances) {
  fs::path dir = realworld() / "saml2" / "schema";
  if (!fs::exists(dir)) GTEST_SKIP() << "corpus not present";
  std::ifstream in(dir / "saml-schema-metadata-2.0.xsd");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  LoadContext context;
  auto ir = load_schema_document(context, text, dir);
  ASSERT_TRUE(ir) << ir.error().message();
  auto schema = build_root_schema(*ir, "EntityDescriptor");
  ASSERT_TRUE(schema) << schema.error().message();
  for (const auto& entry : fs::directory_iterator(realworld() / "saml2" / "instances" /
                                                  "metadata")) {
    std::ifstream doc(entry.path());
    std::string xml((std::istreambuf_iterator<char>(doc)), {});
    auto value = read_document(xml, *schema, kDefaultDepthLimit);
    EXPECT_TRUE(value) << entry.path() << ": " << value.error().message();
  }
}

}  // namespace
}  // namespace quorbin::core
