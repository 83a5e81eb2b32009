/*
 * Exercises the Unique Particle Attribution check, which works in two stages. build_upa_model
 * reads one schema text into a UpaModel: named groups, named complex types and labelled anonymous
 * complex types, each stored as a particle tree. check_upa then takes the models of all documents
 * together, along with substitution groups and abstract element names, and reports the first
 * overlap it finds. Helpers wrap a content model in a schema and a complex type T, and turn the
 * outcome into a message that is empty on success. Later tests build particle trees by hand to
 * compare against the model reader and probe the budgets on determinization and nesting.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/schema_parser/upa/upa.h"

namespace quorbin::core {
namespace {

constexpr std::string_view kXs = R"(xmlns:xs="http://www.w3.org/2001/XMLSchema")";

// root_attributes lets a case add targetNamespace or elementFormDefault to the schema element.
// Without them, the element keeps a space before ">", which XML allows.
std::string schema(std::string_view body, std::string_view root_attributes = "") {
  return "<xs:schema " + std::string(kXs) + " " + std::string(root_attributes) + ">" +
         std::string(body) + "</xs:schema>";
}

// "" when the documents load and pass, else the error message.
std::string check_documents(const std::vector<std::string>& documents,
                            const std::map<QName, std::vector<QName>>& substitution_groups = {},
                            const std::set<QName>& abstract_elements = {}) {
  // Each document is modelled on its own, and the first modelling error is returned at once. Only
  // when all documents succeed are they checked together, so groups, bases and redefinitions in
  // one document can resolve against another.
  std::vector<UpaModel> models;
  for (const std::string& text : documents) {
    SchemaResult<UpaModel> model = build_upa_model(text);
    if (!model) return model.error().message();
    models.push_back(std::move(*model));
  }
  SchemaResult<void> checked = check_upa(models, substitution_groups, abstract_elements);
  return checked ? "" : checked.error().message();
}

std::string check_type(std::string_view content, std::string_view root_attributes = "") {
  return check_documents(
      {schema("<xs:complexType name=\"T\">" + std::string(content) + "</xs:complexType>",
              root_attributes)});
}

// Expected messages print QNames in the debug form QName { namespace: ..., local: "..." }. This
// prefix fits the type T in no namespace.
constexpr std::string_view kViolationInT =
    "Malformed schema: Unique Particle Attribution (UPA) violation in "
    R"(QName { namespace: None, local: "T" }: )";
constexpr std::string_view kA = R"(QName { namespace: None, local: "a" })";
constexpr std::string_view kB = R"(QName { namespace: None, local: "b" })";

// For example, violation(kA, kA) ends in a's debug form, " overlaps ", and then a's debug form
// again.
std::string violation(std::string_view first, std::string_view second) {
  return std::string(kViolationInT) + std::string(first) + " overlaps " + std::string(second);
}

// An all-group of the elements e0 to e29, then `extra`.
std::string all_of_30(std::string_view extra) {
  std::string all = "<xs:all>";
  for (int i = 0; i < 30; ++i) all += "<xs:element name=\"e" + std::to_string(i) + "\"/>";
  return all + std::string(extra) + "</xs:all>";
}

struct Case {
  const char* what;
  std::string content;  // the content of complex type T
  std::string expected;  // "" for a model that passes
  std::string root_attributes = "";
};

TEST(UpaCheckTest, ContentModels) {
  // This message appears when an element directly follows itself and the first particle's count is
  // not fixed. In a{1,5} then a, a second a could be either a repeat or the required a. In a{2,2}
  // then a{0,3}, the first two a's always go to the first particle.
  const std::string adjacent = std::string(kViolationInT) +
                               "adjacent element occurrence ranges overlap";
  const std::string a_opt = R"(<xs:element name="a" minOccurs="0"/>)";
  const std::string a = R"(<xs:element name="a"/>)";
  const std::string b = R"(<xs:element name="b"/>)";
  // A required choice must consume one element before the following b, so b can only be the
  // sequence's b. When the choice is optional, a leading b could belong to either.
  const std::string choice_ab = "<xs:choice>" + a + b + "</xs:choice>";
  const std::string choice_ab_opt = R"(<xs:choice minOccurs="0">)" + a + b + "</xs:choice>";
  // From the wildcard rows: ##other with target urn:a meets urn:b in the second wildcard but does
  // not match unqualified names, while ##local does match the unqualified a. An empty choice
  // accepts nothing, so the a's after it are never reached and no overlap is reported. A minimum
  // of the largest uint64 with an unbounded maximum overflows the occurrence range.
  const Case cases[] = {
      {"optional a then a", "<xs:sequence>" + a_opt + a + "</xs:sequence>", adjacent},
      {"a{2,2} then a{0,3}",
       R"(<xs:sequence><xs:element name="a" minOccurs="2" maxOccurs="2"/>)"
       R"(<xs:element name="a" minOccurs="0" maxOccurs="3"/></xs:sequence>)",
       ""},
      {"a{1,5} then a", R"(<xs:sequence><xs:element name="a" maxOccurs="5"/>)" + a +
                            "</xs:sequence>",
       adjacent},
      {"a|a", "<xs:choice>" + a + a + "</xs:choice>", violation(kA, kA)},
      {"optional a then any", "<xs:sequence>" + a_opt + "<xs:any/></xs:sequence>",
       violation(kA, "wildcard Any")},
      {"a{1,5} then b: copies share their term", R"(<xs:sequence><xs:element name="a" )"
                                                 R"(maxOccurs="5"/>)" + b + "</xs:sequence>",
       ""},
      {"(a|b){1,3} then a", R"(<xs:sequence><xs:choice maxOccurs="3">)" + a + b +
                                "</xs:choice>" + a + "</xs:sequence>",
       violation(kA, kA)},
      {"required (a|b) then b", "<xs:sequence>" + choice_ab + b + "</xs:sequence>", ""},
      {"optional (a|b) then b", "<xs:sequence>" + choice_ab_opt + b + "</xs:sequence>",
       violation(kB, kB)},
      {"all of a, b", "<xs:all>" + a + b + "</xs:all>", ""},
      {"all of a, optional a", "<xs:all>" + a + a_opt + "</xs:all>", violation(kA, kA)},
      {"names urn:a, names urn:b",
       R"(<xs:sequence><xs:any namespace="urn:a" minOccurs="0"/>)"
       R"(<xs:any namespace="urn:b"/></xs:sequence>)",
       ""},
      {"other vs names", R"(<xs:sequence><xs:any namespace="##other" minOccurs="0"/>)"
                         R"(<xs:any namespace="urn:b ##targetNamespace"/></xs:sequence>)",
       "Malformed schema: Unique Particle Attribution (UPA) violation in "
       R"(QName { namespace: Some("urn:a"), local: "T" }: wildcard Other(Some("urn:a")) )"
       R"(overlaps wildcard Names { names: {Some("urn:b")}, target: Some(Some("urn:a")) })",
       R"(targetNamespace="urn:a")"},
      {"other vs local only", R"(<xs:sequence><xs:any namespace="##other" minOccurs="0"/>)"
                              R"(<xs:any namespace="##local"/></xs:sequence>)",
       "", R"(targetNamespace="urn:a")"},
      {"unqualified a vs local wildcard",
       "<xs:choice>" + a + R"(<xs:any namespace="##local urn:x"/></xs:choice>)",
       violation(kA, "wildcard Names { names: {None, Some(\"urn:x\")}, target: None }")},
      {"unqualified a vs a wildcard without ##local or ##targetNamespace",
       "<xs:choice>" + a + R"(<xs:any namespace="urn:x"/></xs:choice>)", ""},
      {"empty choice accepts nothing", "<xs:sequence><xs:choice/>" + a + a + "</xs:sequence>",
       ""},
      {"all of 30 members", all_of_30(""), ""},
      {"all of 30 members, the last also named e3",
       all_of_30(R"(<xs:element name="e3" minOccurs="0"/>)"),
       violation(R"(QName { namespace: None, local: "e3" })",
                 R"(QName { namespace: None, local: "e3" })")},
      {"all of 30 members extending an empty type",
       R"(<xs:complexContent><xs:extension base="xs:anyType">)" + all_of_30("") +
           "</xs:extension></xs:complexContent>",
       ""},
      {"all of 30 members and a reference to a", all_of_30(R"(<xs:element ref="a"/>)"), ""},
      {"all of 30 members and a reference to e7",
       all_of_30(R"(<xs:element ref="e7" minOccurs="0"/>)"),
       violation(R"(QName { namespace: None, local: "e7" })",
                 R"(QName { namespace: None, local: "e7" })")},
      {"unbounded with the largest minimum",
       R"(<xs:sequence><xs:element name="a" minOccurs="18446744073709551615")"
       R"( maxOccurs="unbounded"/>)" + b + "</xs:sequence>",
       "Malformed schema: UPA occurrence range overflows"},
      // Large bounds are checked as the few copies that make the same choices.
      {"large bounds, deterministic",
       R"(<xs:sequence maxOccurs="999999999999999">)" + a + b + "</xs:sequence>", ""},
      {"large exact count then an optional twin",
       R"(<xs:sequence><xs:element name="a" minOccurs="100000" maxOccurs="100000"/>)" + a_opt +
           "</xs:sequence>",
       ""},
      {"large range then an optional twin",
       R"(<xs:sequence><xs:element name="a" minOccurs="5000" maxOccurs="1000000"/>)" + a_opt +
           "</xs:sequence>",
       adjacent},
  };
  // Every case uses the complex type T, in the namespace its root_attributes give, if any.
  for (const Case& c : cases) {
    EXPECT_EQ(check_type(c.content, c.root_attributes), c.expected) << c.what;
  }
}

TEST(UpaCheckTest, DebugTextEscapesQuoteBackslashAndControls) {
  const std::string text = schema(
      R"(<xs:complexType name="T"><xs:choice><xs:element name="a"/><xs:element name="a"/>)"
      "</xs:choice></xs:complexType>",
      R"(targetNamespace="urn:&quot;x\&#9;" elementFormDefault="qualified")");
  const std::string name = R"(QName { namespace: Some("urn:\"x\\\t"), local: )";
  EXPECT_EQ(check_documents({text}),
            "Malformed schema: Unique Particle Attribution (UPA) violation in " + name +
                R"("T" }: )" + name + R"("a" } overlaps )" + name + R"("a" })");
}

// Both references to h expand to h's members. With h abstract, it contributes no name of its own,
// so with member m the two references overlap on m alone.
TEST(UpaCheckTest, ElementReferencesExpandSubstitutionGroups) {
  const QName head{std::nullopt, "h"};
  const QName member{std::nullopt, "m"};
  const std::string refs = schema(
      R"(<xs:complexType name="T"><xs:choice><xs:element ref="h"/><xs:element ref="h"/>)"
      "</xs:choice></xs:complexType>");
  // An abstract head without members stands for no element at all.
  EXPECT_EQ(check_documents({refs}, {}, {head}), "");
  EXPECT_EQ(check_documents({refs}, {{head, {member}}}, {head}),
            violation(R"(QName { namespace: None, local: "m" })",
                      R"(QName { namespace: None, local: "m" })"));
  // Members are expanded transitively; a cycle of groups ends.
  const std::string head_or_member = schema(
      R"(<xs:complexType name="T"><xs:choice><xs:element ref="h"/><xs:element name="n"/>)"
      "</xs:choice></xs:complexType>");
  const QName nested{std::nullopt, "n"};
  // Here h is not abstract, h lists m, and m lists n and h back again. The first reference expands
  // to h, m and n, and its n overlaps the plain element n.
  EXPECT_EQ(check_documents({head_or_member}, {{head, {member}}, {member, {nested, head}}}),
            violation(R"(QName { namespace: None, local: "h" }, )"
                      R"(QName { namespace: None, local: "m" }, )"
                      R"(QName { namespace: None, local: "n" })",
                      R"(QName { namespace: None, local: "n" })"));
}

TEST(UpaCheckTest, GroupsAndExtensions) {
  // A group that refers to itself is reported by the group's name. An unprefixed reference takes
  // the target namespace urn:t, as the missing-group message shows.
  EXPECT_EQ(check_documents({schema(
                R"(<xs:group name="g"><xs:sequence><xs:group ref="g"/></xs:sequence></xs:group>)")}),
            "Malformed schema: Circular model group in UPA validation: QName { namespace: None, local: \"g\" }");
  EXPECT_EQ(check_documents({schema(R"(<xs:complexType name="T"><xs:group ref="nope"/>)"
                                    "</xs:complexType>",
                                    R"(targetNamespace="urn:t")")}),
            "Resolution error: Missing model group in UPA validation: QName { namespace: Some(\"urn:t\"), local: \"nope\" }");
  const std::string extends = R"(<xs:complexType name="{}"><xs:complexContent>)"
                              R"(<xs:extension base="{}"/></xs:complexContent></xs:complexType>)";
  // The first "{}" becomes the type's name and the second becomes its base.
  auto type = [&](std::string name, std::string base) {
    std::string text = extends;
    text.replace(text.find("{}"), 2, name);
    text.replace(text.find("{}"), 2, base);
    return text;
  };
  // A is checked first; its base B leads back to A, and the repeat is met at B.
  EXPECT_EQ(check_documents({schema(type("A", "B") + type("B", "A"))}),
            "Malformed schema: Circular complex type in UPA validation: QName { namespace: None, local: \"B\" }");

  // A group and a base from a later document; the base's optional a meets the extension's a.
  const std::string first = schema(
      R"(<xs:complexType name="T"><xs:complexContent><xs:extension base="Base">)"
      R"(<xs:sequence><xs:group ref="g"/></xs:sequence></xs:extension></xs:complexContent>)"
      "</xs:complexType>");
  const std::string second = schema(
      R"(<xs:group name="g"><xs:sequence><xs:element name="a"/></xs:sequence></xs:group>)"
      R"(<xs:complexType name="Base"><xs:sequence><xs:element name="{}"/></xs:sequence>)"
      "</xs:complexType>");
  std::string second_b = second, second_opt_a = second;
  second_b.replace(second_b.find("{}"), 2, "b");
  // Replacing the nine characters name="{}" gives Base an optional a. The extension's group g then
  // appends a required a, which overlaps it; with Base holding b instead, b then a passes.
  second_opt_a.replace(second_opt_a.find("name=\"{}\""), 9, R"(name="a" minOccurs="0")");
  EXPECT_EQ(check_documents({first, second_b}), "");
  EXPECT_EQ(check_documents({first, second_opt_a}), violation(kA, kA));
}

TEST(UpaCheckTest, RedefinitionsInTermsOfThemselvesMeanTheOriginal) {
  const std::string redefining = schema(
      R"(<xs:redefine schemaLocation="original.xsd">)"
      R"(<xs:complexType name="T"><xs:complexContent><xs:extension base="T"><xs:sequence>)"
      R"(<xs:element name="{}"/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>)"
      R"(<xs:group name="g"><xs:sequence><xs:group ref="g"/><xs:element name="{}"/>)"
      R"(</xs:sequence></xs:group></xs:redefine>)");
  const std::string original = schema(
      R"(<xs:complexType name="T"><xs:sequence><xs:element name="a" minOccurs="0"/>)"
      R"(</xs:sequence></xs:complexType>)"
      R"(<xs:group name="g"><xs:sequence><xs:element name="b" minOccurs="0"/>)"
      R"(</xs:sequence></xs:group>)");
  // The first "{}" names the element that the extension of T adds. The second names the element
  // that group g adds after its own original content.
  auto with = [&](std::string_view extended, std::string_view grouped) {
    std::string text = redefining;
    text.replace(text.find("{}"), 2, extended);
    text.replace(text.find("{}"), 2, grouped);
    return text;
  };
  const std::string g = R"(model group QName { namespace: None, local: "g" }: )";
  const std::string g_violation =
      "Malformed schema: Unique Particle Attribution (UPA) violation in " + g +
      std::string(kB) + " overlaps " + std::string(kB);
  // Either document order; the original alone, when the redefined document was not read.
  EXPECT_EQ(check_documents({with("c", "c"), original}), "");
  EXPECT_EQ(check_documents({original, with("c", "c")}), "");
  EXPECT_EQ(check_documents({with("a", "a")}), "");
  EXPECT_EQ(check_documents({with("a", "c"), original}), violation(kA, kA));
  EXPECT_EQ(check_documents({with("c", "b"), original}), g_violation);
}

TEST(UpaCheckTest, ModelsAreVisitedInOrderAndLabelled) {
  const std::string bad = R"(<xs:choice><xs:element name="a"/><xs:element name="a"/></xs:choice>)";
  // Named types before groups before anonymous types, whatever the document order.
  const std::string text = schema(R"(<xs:element name="e"><xs:complexType>)" + bad +
                                  R"(</xs:complexType></xs:element><xs:group name="g">)" + bad +
                                  R"(</xs:group><xs:complexType name="Z">)" + bad +
                                  "</xs:complexType>");
  const std::string z = R"(QName { namespace: None, local: "Z" })";
  EXPECT_EQ(check_documents({text}),
            "Malformed schema: Unique Particle Attribution (UPA) violation in " + z + ": " +
                std::string(kA) + " overlaps " + std::string(kA));
  const std::string group_and_anonymous = schema(
      R"(<xs:element name="e"><xs:complexType>)" + bad + R"(</xs:complexType></xs:element>)");
  // Anonymous types are labelled by the byte offset of their <xs:complexType> start tag in the
  // schema text. Here find returns that offset because the document has only this one complexType.
  const size_t offset = group_and_anonymous.find("<xs:complexType>");
  EXPECT_EQ(check_documents({group_and_anonymous}),
            "Malformed schema: Unique Particle Attribution (UPA) violation in anonymous "
            "complexType at byte " +
                std::to_string(offset) + ": " + std::string(kA) + " overlaps " + std::string(kA));
  EXPECT_EQ(check_documents({schema(R"(<xs:group name="g">)" + bad + "</xs:group>")}),
            "Malformed schema: Unique Particle Attribution (UPA) violation in model group "
            R"(QName { namespace: None, local: "g" }: )" +
                std::string(kA) + " overlaps " + std::string(kA));
}

// Nesting 40, 50 and 55 gives 110000 copies of e in a row. The budget error is therefore reported
// instead of the overlap in the choice that follows.
TEST(UpaCheckTest, DeterminizationBudget) {
  // Each count of e is a state of its own, all reached before the conflict that follows.
  std::string content =
      R"(<xs:sequence><xs:sequence minOccurs="40" maxOccurs="40">)"
      R"(<xs:sequence minOccurs="50" maxOccurs="50">)"
      R"(<xs:element name="e" minOccurs="55" maxOccurs="55"/></xs:sequence></xs:sequence>)"
      R"(<xs:choice><xs:element name="a"/><xs:element name="a"/></xs:choice></xs:sequence>)";
  EXPECT_EQ(check_type(content), "Malformed schema: UPA determinization state budget exceeded");
}

// Sets only kind and name, so children and the occurrence bounds keep their default values, as the
// reader is expected to leave them.
UpaParticle leaf(UpaParticle::Kind kind, std::optional<std::string> ns, std::string local) {
  UpaParticle particle;
  particle.kind = kind;
  particle.name = {std::move(ns), std::move(local)};
  return particle;
}

UpaParticle node(UpaParticle::Kind kind, std::vector<UpaParticle> children) {
  UpaParticle particle;
  particle.kind = kind;
  particle.children = std::move(children);
  return particle;
}

// Wraps one particle in an Occurs node with explicit bounds, where a max of nullopt stands for
// unbounded.
UpaParticle occurs(uint64_t min, std::optional<uint64_t> max, UpaParticle inner) {
  UpaParticle particle = node(UpaParticle::Kind::Occurs, {std::move(inner)});
  particle.min = min;
  particle.max = max;
  return particle;
}

TEST(UpaModelTest, ReadsNamesBoundsAndReferences) {
  using Kind = UpaParticle::Kind;
  // The prolog and the leading comment are skipped. The attribute inside T does not appear in the
  // expected tree. The empty complexType inside documentation is still recorded, as the first
  // anonymous type.
  const std::string text =
      "<?xml version=\"1.0\"?><!-- c --><xs:schema " + std::string(kXs) +
      R"( xmlns:p="urn:p" targetNamespace="urn:t" elementFormDefault="qualified">)"
      R"(<xs:annotation><xs:documentation><xs:complexType/></xs:documentation></xs:annotation>)"
      R"(<xs:group name="g"><xs:sequence>)"
      R"(<xs:element ref="p:x"/><xs:element ref="q:y"/><xs:element ref="z"/>)"
      R"(<xs:any namespace=" ##targetNamespace&#10;##local urn:w " maxOccurs="+2"/>)"
      R"(</xs:sequence></xs:group>)"
      R"(<xs:complexType name="T"><xs:sequence>)"
      R"(<xs:element name="a" form="unqualified" minOccurs="+0" maxOccurs=""/>)"
      R"(<xs:element name="b" maxOccurs="99999999999999999999"/>)"
      R"(<xs:element name="c" minOccurs="x" maxOccurs="1"/><xs:attribute name="at"/>)"
      R"(</xs:sequence></xs:complexType>)"
      R"(<xs:element name="e"><xs:complexType><xs:sequence xmlns="urn:d">)"
      R"(<xs:group ref="g"/></xs:sequence></xs:complexType></xs:element></xs:schema>)";
  SchemaResult<UpaModel> model = build_upa_model(text);
  ASSERT_TRUE(model) << model.error().message();

  // The namespace list is split on whitespace, including the encoded newline. ##local becomes a
  // no-namespace name and ##targetNamespace becomes the target urn:t. maxOccurs "+2" reads as 2.
  UpaParticle wildcard = leaf(Kind::Wildcard, std::nullopt, "");
  wildcard.wildcard.kind = NamespaceConstraint::Kind::Names;
  wildcard.wildcard.names = {std::nullopt, "urn:w"};
  wildcard.wildcard.target = std::optional<std::string>("urn:t");
  // Every content model sits inside an outer Sequence. p:x resolves to urn:p and the undeclared
  // prefix q gives no namespace. z, with no default namespace in scope, takes the target
  // namespace.
  UpaParticle group = node(Kind::Sequence, {node(Kind::Sequence, {
      leaf(Kind::ElementRef, "urn:p", "x"), leaf(Kind::ElementRef, std::nullopt, "y"),
      leaf(Kind::ElementRef, "urn:t", "z"), occurs(1, 2, wildcard)})});
  // form="unqualified" leaves a without a namespace. "+0" reads as 0, while an empty maxOccurs and
  // one past the uint64 range both read as unbounded. c, with an unreadable minOccurs and a max of
  // 1, stays a plain leaf with no Occurs node.
  UpaParticle type = node(Kind::Sequence, {node(Kind::Sequence, {
      occurs(0, std::nullopt, leaf(Kind::Element, std::nullopt, "a")),
      occurs(1, std::nullopt, leaf(Kind::Element, "urn:t", "b")),
      leaf(Kind::Element, "urn:t", "c")})});
  // The group reference sits under xmlns="urn:d", so it resolves to urn:d rather than to the
  // target namespace.
  UpaParticle anonymous =
      node(Kind::Sequence, {node(Kind::Sequence, {leaf(Kind::GroupRef, "urn:d", "g")})});

  EXPECT_EQ(model->groups, (std::map<QName, UpaParticle>{{{"urn:t", "g"}, group}}));
  EXPECT_EQ(model->complex_types, (std::map<QName, UpaParticle>{{{"urn:t", "T"}, type}}));
  ASSERT_EQ(model->anonymous_types.size(), 2u);
  EXPECT_EQ(model->anonymous_types[0].first,
            "anonymous complexType at byte " + std::to_string(text.find("<xs:complexType/>")));
  EXPECT_EQ(model->anonymous_types[1].first,
            "anonymous complexType at byte " + std::to_string(text.find("<xs:complexType>")));
  EXPECT_EQ(model->anonymous_types[1].second, anonymous);
}

TEST(UpaModelTest, DocumentErrors) {
  // Both an empty text and a prolog holding only a comment report a missing schema element.
  for (std::string_view text : {"", "<?xml version=\"1.0\"?><!-- only a comment -->"}) {
    SchemaResult<UpaModel> model = build_upa_model(text);
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().message(), "Malformed schema: Missing schema");
  }
  // Mismatched tags give an XmlParse error rather than a schema error.
  SchemaResult<UpaModel> broken = build_upa_model("<xs:schema><a></b></xs:schema>");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), SchemaErrorKind::XmlParse);
}

TEST(UpaModelTest, DeepNestingFailsCleanly) {
  constexpr int kDepth = 100'000;
  std::string deep_annotation, deep_sequence;
  for (int i = 0; i < kDepth; ++i) deep_annotation += "<d>";
  for (int i = 0; i < kDepth; ++i) deep_annotation += "</d>";
  for (int i = 0; i < kDepth; ++i) deep_sequence += "<xs:sequence>";
  for (int i = 0; i < kDepth; ++i) deep_sequence += "</xs:sequence>";
  // Depth outside content models costs nothing.
  EXPECT_EQ(check_type(deep_annotation), "");
  EXPECT_EQ(check_type(deep_sequence),
            "Malformed schema: UPA content model exceeds automaton state budget");

  // A long chain of group references, each group small.
  std::string chain;
  // Each group g0 to g19999 refers to the next one. The chain ends in an empty g20000, so every
  // reference resolves and only the length of the chain matters.
  for (int i = 0; i < 20'000; ++i) {
    chain += "<xs:group name=\"g" + std::to_string(i) + "\"><xs:sequence><xs:group ref=\"g" +
             std::to_string(i + 1) + "\"/></xs:sequence></xs:group>";
  }
  chain += R"(<xs:group name="g20000"><xs:sequence/></xs:group>)";
  EXPECT_EQ(check_documents({schema(chain)}),
            "Malformed schema: UPA content model exceeds automaton state budget");
}

}  // namespace
}  // namespace quorbin::core
