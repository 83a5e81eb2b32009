/*
 * Exercises the XSD declaration readers directly, without the loader. A local read_document makes
 * one scan to the schema element to fill a DocumentScope with prefixes, target namespace and form
 * defaults. A second scan hands each declaration to a reader by local name through a ReaderContext
 * that shares the cursor, scope, IR and LoadContext. It then runs the per-document passes for
 * Gregorian types, inherited patterns and pending group references. The lookup helpers record a
 * failure and fall back to static placeholders, so a missing type fails the test without a null
 * dereference. The tests cover QName resolution, occurrence parsing, generated names, content
 * extraction, group expansion and limits on hostile input.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/schema_parser/mod/reader_internal.h"
#include "core/schema_parser/mod/readers.h"

namespace quorbin::core {
namespace {

// Namespace of the XSD built-ins, used to build expected names such as xs:Foo, which resolves to a
// named type in this namespace rather than to a built-in.
constexpr std::string_view kXs = "http://www.w3.org/2001/XMLSchema";
// Namespace in which apply_gregorian_types places its generated pattern types, such as GYear and
// GDay.
constexpr std::string_view kGregorian = "urn:quorbin:builtins:gregorian";

// What the loader's driver does around the readers: scope from the schema element, then every
// declaration dispatched by local name, then the per-document passes.
SchemaResult<SchemaIR> read_document(std::string_view text, LoadContext& load) {
  // The xml prefix is bound before any document is read, because schemas use xml:lang and similar
  // names without declaring the prefix.
  DocumentScope scope;
  scope.prefixes["xml"] = "http://www.w3.org/XML/1998/namespace";
  // The first scan looks only at the schema element, skips every other event before it, and stops
  // there.
  XsdCursor scan(text);
  for (;;) {
    auto tag = scan.next();
    if (!tag) return std::unexpected(tag.error());
    if (tag->kind == XmlEventKind::EndOfInput) break;
    if (!tag->is_element() || tag->local != "schema") continue;
    // A plain xmlns declaration binds the empty prefix. For "xmlns:foo", substr(6) drops the six
    // characters "xmlns:" and binds "foo".
    for (XmlAttribute a : XmlAttributes(tag->raw_attributes)) {
      if (a.name == "xmlns") scope.prefixes[""] = *tag->attribute(a.name);
      if (a.name.starts_with("xmlns:"))
        scope.prefixes[std::string(a.name.substr(6))] = *tag->attribute(a.name);
    }
    scope.target_namespace = tag->attribute("targetNamespace");
    // Only the exact value "qualified" sets a form default. An absent attribute, or any other
    // value, leaves it unqualified.
    scope.elements_qualified = tag->attribute("elementFormDefault") == "qualified";
    scope.attributes_qualified = tag->attribute("attributeFormDefault") == "qualified";
    break;
  }
  SchemaIR ir;
  ir.target_namespace = scope.target_namespace;
  // A second cursor restarts from the top of the text. The schema element itself matches none of
  // the dispatched names and passes through.
  XsdCursor cursor(text);
  ReaderContext ctx{cursor, scope, ir, load};
  // The depth is raised while the declarations are read and lowered before the passes. A caller's
  // starting depth (0 for a top-level read, 1 in the nested tests) is therefore what decides how
  // pending group references are handled.
  ++load.depth;
  for (;;) {
    auto tag = cursor.next();
    if (!tag) return std::unexpected(tag.error());
    if (tag->kind == XmlEventKind::EndOfInput) break;
    if (!tag->is_element()) continue;
    // A default-constructed SchemaResult<void> holds success, so a tag with any other local name
    // passes the check below without error.
    SchemaResult<void> read;
    if (tag->local == "simpleType") read = read_top_level_simple_type(ctx, *tag);
    else if (tag->local == "complexType") read = read_top_level_complex_type(ctx, *tag);
    else if (tag->local == "element") read = read_top_level_element(ctx, *tag);
    else if (tag->local == "attribute") read = read_top_level_attribute(ctx, *tag);
    else if (tag->local == "group") read = read_named_group(ctx, *tag);
    else if (tag->local == "attributeGroup") read = read_named_attribute_group(ctx, *tag);
    if (!read) return std::unexpected(read.error());
  }
  --load.depth;
  // The passes run only after every declaration has been read, so a base or group defined later in
  // the text is already known (C before B before A in the pattern-chain test).
  apply_gregorian_types(ir);
  inherit_patterns(ir);
  resolve_pending_group_refs(ir, load);
  return ir;
}

// The extra text is inserted directly after the xs namespace declaration, so it must start with a
// space. The default puts every declaration in urn:t.
std::string schema(std::string_view body, std::string_view extra = R"( targetNamespace="urn:t")") {
  return std::string(R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema")") +
         std::string(extra) + ">" + std::string(body) + "</xs:schema>";
}

// A failed read is recorded with EXPECT and an empty SchemaIR is returned, so later lookups fail
// through type() and complex() instead of crashing.
SchemaIR read_ok(std::string_view body, std::string_view extra = R"( targetNamespace="urn:t")") {
  LoadContext load;
  auto ir = read_document(schema(body, extra), load);
  EXPECT_TRUE(ir) << ir.error().message();
  return ir ? std::move(*ir) : SchemaIR{};
}

// Always uses the default urn:t target namespace, and returns "no error" when the read succeeds.
std::string read_error(std::string_view body) {
  LoadContext load;
  auto ir = read_document(schema(body), load);
  return ir ? "no error" : ir.error().message();
}

QName t(std::string local) { return QName{"urn:t", std::move(local)}; }

// When the type is missing, a failure is recorded and a static ComplexTypeDef named "<missing>" is
// returned, so chained calls such as .simple() still have an object to work on.
const TypeDef& type(const SchemaIR& ir, const QName& name) {
  static const TypeDef kMissing = ComplexTypeDef{"<missing>"};
  const TypeDef* def = ir.find_type(name);
  EXPECT_NE(def, nullptr) << name.display();
  return def ? *def : kMissing;
}

// This fails both when the type is missing and when it exists but is not complex, and returns a
// static empty definition in either case.
const ComplexTypeDef& complex(const SchemaIR& ir, const QName& name) {
  static const ComplexTypeDef kNone;
  const ComplexTypeDef* def = type(ir, name).complex();
  EXPECT_NE(def, nullptr) << name.display() << " is not a complex type";
  return def ? *def : kNone;
}

std::vector<std::string> field_names(const ComplexTypeDef& def) {
  std::vector<std::string> names;
  for (const IrField& f : def.fields) names.push_back(f.name);
  return names;
}

// A null choice gives an empty list, so a missing ChoiceDef shows up as a mismatch against the
// expected names rather than a crash.
std::vector<std::string> alternative_names(const ChoiceDef* def) {
  std::vector<std::string> names;
  if (def)
    for (const ChoiceAlternative& a : def->alternatives) names.push_back(a.name);
  return names;
}

using Names = std::vector<std::string>;

// --- QName rules and occurrences ----------------------------------------------------------------

TEST(XsdReadersTest, QNameRules) {
  using namespace xsd_readers;
  // The default namespace urn:a and the target namespace urn:b differ, so each case shows which
  // one an unprefixed name takes.
  DocumentScope scope;
  scope.prefixes = {{"xs", std::string(kXs)}, {"q", "urn:q"}, {"", "urn:a"}};
  scope.target_namespace = "urn:b";
  struct Case {
    std::string_view value;
    TypeRef type;
  };
  // For type names an unprefixed name is first matched against the built-ins, case-sensitively
  // ("ID" matches, "id" does not); otherwise it goes to the target namespace, never the default.
  // Only the first colon splits off a prefix, so "xs:xs:int" keeps "xs:int" as its local part. An
  // undeclared prefix such as u gives no namespace.
  const Case types[] = {
      {"string", TypeRef::builtin(BuiltinType::String)},  // despite the default namespace
      {"Foo", TypeRef::named({"urn:b", "Foo"})},
      {"xs:int", TypeRef::builtin(BuiltinType::Int)},
      {"xs:Foo", TypeRef::named({std::string(kXs), "Foo"})},
      {"xs:xs:int", TypeRef::named({std::string(kXs), "xs:int"})},  // no prefix stripping twice
      {"q:int", TypeRef::named({"urn:q", "int"})},
      {"u:T", TypeRef::named({std::nullopt, "T"})},
      {"ID", TypeRef::builtin(BuiltinType::Id)},
      {"id", TypeRef::named({"urn:b", "id"})},
  };
  const XsdTag tag;  // a tag that sees only the schema element's declarations
  // Each type case is resolved against the same scope and the default tag.
  for (const Case& c : types) EXPECT_EQ(resolve_type_name(scope, tag, c.value), c.type) << c.value;

  // Element names, unlike type names, take the default namespace urn:a when unprefixed.
  EXPECT_EQ(resolve_element_name(scope, tag, "Foo"), (QName{"urn:a", "Foo"}));
  EXPECT_EQ(resolve_element_name(scope, tag, "q:E"), (QName{"urn:q", "E"}));
  EXPECT_EQ(resolve_element_name(scope, tag, "u:E"), (QName{std::nullopt, "E"}));
  // Once the default namespace is erased, an unprefixed element name falls back to the target
  // namespace urn:b.
  scope.prefixes.erase("");
  EXPECT_EQ(resolve_element_name(scope, tag, "Foo"), (QName{"urn:b", "Foo"}));
  // Without a default namespace, a document that imports no namespace means that namespace by
  // an unprefixed name, unless the name is one of its own top-level components.
  scope.imports_no_namespace = true;
  // Only "Own" is listed as a top-level name of this document, so "Foo" goes to no namespace while
  // "Own" stays in urn:b, for element and type names alike.
  scope.top_level_names = {"Own"};
  EXPECT_EQ(resolve_element_name(scope, tag, "Foo"), (QName{std::nullopt, "Foo"}));
  EXPECT_EQ(resolve_type_name(scope, tag, "Foo"), TypeRef::named({std::nullopt, "Foo"}));
  EXPECT_EQ(resolve_element_name(scope, tag, "Own"), (QName{"urn:b", "Own"}));
  EXPECT_EQ(resolve_type_name(scope, tag, "Own"), TypeRef::named({"urn:b", "Own"}));
  // With neither a target namespace nor a default namespace, an unprefixed name is in no
  // namespace.
  scope.imports_no_namespace = false;
  scope.target_namespace.reset();
  EXPECT_EQ(resolve_element_name(scope, tag, "Foo"), (QName{std::nullopt, "Foo"}));
  EXPECT_EQ(resolve_type_name(scope, tag, "Foo"), TypeRef::named({std::nullopt, "Foo"}));

  // A prefix declared on an element below the schema element holds at the tags inside it.
  XsdTag inner;
  // nested_prefixes is keyed by a tag's start offset. The tag starting at 42 sees n and the
  // default urn:d, while the default tag does not, so n:E resolves there as if n were undeclared.
  inner.start = 42;
  scope.nested_prefixes[42] = {{"n", "urn:n"}, {"", "urn:d"}};
  EXPECT_EQ(resolve_element_name(scope, inner, "n:E"), (QName{"urn:n", "E"}));
  EXPECT_EQ(resolve_element_name(scope, inner, "E"), (QName{"urn:d", "E"}));
  EXPECT_EQ(resolve_element_name(scope, tag, "n:E"), (QName{std::nullopt, "E"}));
}

// Only a plain, optionally +-signed, decimal integer is accepted, leading zeros allowed ("+3"
// gives 3, "07" gives 7). Anything else, including "unbounded" for minOccurs, negatives, decimals,
// a bare sign, an empty value or leading whitespace, falls back to the default of 1.
// maxOccurs="unbounded" gives nullopt.
TEST(XsdReadersTest, OccurrenceValues) {
  struct Case {
    std::string_view attributes;
    uint64_t min;
    std::optional<uint64_t> max;
  };
  const Case cases[] = {
      {"", 1, 1},
      {R"(minOccurs="unbounded" maxOccurs="unbounded")", 1, std::nullopt},
      {R"(minOccurs="+3" maxOccurs="07")", 3, 7},
      {R"(minOccurs="0" maxOccurs="0")", 0, 0},
      {R"(minOccurs="-1" maxOccurs="-1")", 1, 1},
      {R"(minOccurs="1.5" maxOccurs="+")", 1, 1},
      {R"(minOccurs="" maxOccurs=" 2")", 1, 1},
  };
  // Each case becomes a one-element sequence in T, so the single field carries the parsed
  // occurrences.
  for (const Case& c : cases) {
    SchemaIR ir = read_ok(R"(<xs:complexType name="T"><xs:sequence><xs:element name="a" )" +
                          std::string(c.attributes) + "/></xs:sequence></xs:complexType>");
    const auto& fields = complex(ir, t("T")).fields;
    ASSERT_EQ(fields.size(), 1u) << c.attributes;
    EXPECT_EQ(fields[0].min_occurs, c.min) << c.attributes;
    EXPECT_EQ(fields[0].max_occurs, c.max) << c.attributes;
  }
}

// --- simple types -------------------------------------------------------------------------------

TEST(XsdReadersTest, RestrictionFacetsAndEnumerations) {
  // Covers enumeration naming, duplicate and empty values, and facet parsing in one document.
  SchemaIR ir = read_ok(R"(
    <xs:simpleType name="E"><xs:annotation><xs:documentation>Letters</xs:documentation>
      </xs:annotation>
      <xs:restriction base="xs:token">
        <xs:enumeration value="a-b"/><xs:enumeration value="A_B"/><xs:enumeration value="1x"/>
        <xs:enumeration value="a-b"/><xs:enumeration value=""/><xs:maxLength value="3"/>
      </xs:restriction></xs:simpleType>
    <xs:simpleType name="S"><xs:restriction base="xs:string">
        <xs:pattern value="a"/><xs:pattern value="b"/>
        <xs:maxLength value="+5"/><xs:totalDigits value="x"/><xs:length value="-1"/>
        <xs:whiteSpace value="collapse"/><xs:minInclusive value=" 1 "/>
      </xs:restriction></xs:simpleType>
    <xs:simpleType name="One"><xs:restriction base="S"><xs:pattern value="c"/></xs:restriction>
      </xs:simpleType>
    <xs:simpleType name="Bare"/>)");

  // E has enumerations, so it becomes an EnumerationDef rather than a simple type with facets.
  const EnumerationDef* e = type(ir, t("E")).enumeration();
  ASSERT_NE(e, nullptr);
  Names names, values;
  for (const EnumMember& m : e->members) names.push_back(m.name), values.push_back(m.value);
  // The names are derived from the values. "a-b" becomes AB. "A_B" also gives AB and so takes the
  // counter AB2. "1x" starts with a digit and gets a V prefix. The empty value becomes Variant.
  // The repeated "a-b" is dropped, so there are four members, not five.
  EXPECT_EQ(names, (Names{"AB", "AB2", "V1x", "Variant"}));
  EXPECT_EQ(values, (Names{"a-b", "A_B", "1x", ""}));
  EXPECT_EQ(e->base, TypeRef::builtin(BuiltinType::Token));
  EXPECT_EQ(e->documentation, "Letters");

  // S has several facets, some of them malformed, checked one by one below.
  const SimpleTypeDef* s = type(ir, t("S")).simple();
  ASSERT_NE(s, nullptr);
  // Several patterns on one restriction are combined into one alternation, each in its own
  // parentheses.
  EXPECT_EQ(s->facets.patterns, (Names{"(a)|(b)"}));
  // "+5" parses as 5, while totalDigits "x" and length "-1" are not integers and are left unset.
  EXPECT_EQ(s->facets.max_length, 5u);
  EXPECT_FALSE(s->facets.total_digits);
  EXPECT_FALSE(s->facets.length);
  EXPECT_EQ(s->facets.white_space, "collapse");
  // Facets kept as text, such as whiteSpace and minInclusive, are stored verbatim, surrounding
  // spaces included.
  EXPECT_EQ(s->facets.min_inclusive, " 1 ");

  // Own pattern first, the inherited one after it.
  const SimpleTypeDef* one = type(ir, t("One")).simple();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->facets.patterns, (Names{"c", "(a)|(b)"}));
  EXPECT_EQ(one->base, TypeRef::named(t("S")));

  // A simpleType with no derivation inside defaults to a string base.
  const SimpleTypeDef* bare = type(ir, t("Bare")).simple();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->base, TypeRef::builtin(BuiltinType::String));
}

// C, B and A each restrict the next in a loop. After its own pattern, a type lists the patterns of
// the bases it reaches, farthest first, and stops on returning to a type already seen. For C the
// chain is B then A, giving c, a, b. For A it is C then B, giving a, b, c.
TEST(XsdReadersTest, InheritedPatternsFollowTheChainBaseFirstAndStopAtCycles) {
  SchemaIR ir = read_ok(R"(
    <xs:simpleType name="C"><xs:restriction base="B"><xs:pattern value="c"/></xs:restriction>
      </xs:simpleType>
    <xs:simpleType name="B"><xs:restriction base="A"><xs:pattern value="b"/></xs:restriction>
      </xs:simpleType>
    <xs:simpleType name="A"><xs:restriction base="C"><xs:pattern value="a"/></xs:restriction>
      </xs:simpleType>)");
  EXPECT_EQ(type(ir, t("C")).simple()->facets.patterns, (Names{"c", "a", "b"}));
  EXPECT_EQ(type(ir, t("A")).simple()->facets.patterns, (Names{"a", "b", "c"}));
}

// One document covers a list by itemType, a list with an inline item type, and a union that mixes
// listed and inline members.
TEST(XsdReadersTest, ListsAndUnions) {
  SchemaIR ir = read_ok(R"(
    <xs:simpleType name="L"><xs:list itemType="xs:int"/></xs:simpleType>
    <xs:simpleType name="LI"><xs:list><xs:simpleType><xs:restriction base="xs:string"/>
      </xs:simpleType></xs:list></xs:simpleType>
    <xs:simpleType name="LIItem"/>
    <xs:simpleType name="S"><xs:union memberTypes="xs:int  xs:int
        myType xs:anyURI xs:int"><xs:simpleType><xs:restriction base="xs:date"/></xs:simpleType>
      </xs:union></xs:simpleType>)");
  EXPECT_EQ(type(ir, t("L")).simple()->base, TypeRef::list_of(TypeRef::builtin(BuiltinType::Int)));
  // "LIItem" is taken only after LI was read, so LI's item keeps the plain generated name; the
  // later named type then replaces it.
  EXPECT_EQ(type(ir, t("LI")).simple()->base, TypeRef::list_of(TypeRef::named(t("LIItem"))));

  // A union becomes a ChoiceDef with one alternative per member. memberTypes is split on any
  // whitespace, newlines included, and duplicates are kept.
  const ChoiceDef* s = type(ir, t("S")).choice();
  ASSERT_NE(s, nullptr);
  // Alternative names are built from the member's local name plus "Value", with counters for
  // repeats (IntValue, IntValue2, IntValue3). anyURI becomes AnyUri. The inline member comes
  // sixth, after the five listed ones, and is named SMember6.
  EXPECT_EQ(alternative_names(s),
            (Names{"IntValue", "IntValue2", "myTypeValue", "AnyUriValue", "IntValue3",
                   "SMember6Value"}));
  EXPECT_EQ(s->alternatives[2].type, TypeRef::named(t("myType")));
  EXPECT_EQ(s->alternatives[5].type, TypeRef::named(t("SMember6")));
  // The inline member has no XML name of its own.
  EXPECT_EQ(s->alternatives[5].xml_name, "");
  EXPECT_EQ(type(ir, t("SMember6")).simple()->base, TypeRef::builtin(BuiltinType::Date));

  // A generated name that is taken gets a counter.
  SchemaIR taken = read_ok(R"(
    <xs:simpleType name="SMember4"/>
    <xs:simpleType name="S"><xs:union memberTypes="xs:int xs:int myType"><xs:simpleType/>
      </xs:union></xs:simpleType>)");
  // SMember4 already exists as a type, so the fourth member, the inline one, gets the counter 2
  // appended and becomes SMember42.
  EXPECT_EQ(alternative_names(type(taken, t("S")).choice()),
            (Names{"IntValue", "IntValue2", "myTypeValue", "SMember42Value"}));
}

// Each message is pinned. A list needs an itemType or an inline simpleType (an annotation alone is
// not one), and a union with only whitespace in memberTypes and no inline member has no members.
TEST(XsdReadersTest, SimpleTypeErrors) {
  EXPECT_EQ(read_error(R"(<xs:simpleType name="L"><xs:list/></xs:simpleType>)"),
            "Malformed schema: xs:list requires a supported itemType");
  EXPECT_EQ(read_error(
                R"(<xs:simpleType name="L"><xs:list><xs:annotation/></xs:list></xs:simpleType>)"),
            "Malformed schema: xs:list requires itemType or an inline simpleType");
  EXPECT_EQ(read_error(R"(<xs:simpleType name="U"><xs:union memberTypes=" "/></xs:simpleType>)"),
            "Malformed schema: xs:union 'U' has no member types");
}

// --- complex types: choices and sequences -------------------------------------------------------

TEST(XsdReadersTest, ChoiceExtractionAndWholeContentChoice) {
  // Four shapes of choice: repeating with attributes, single with attributes, single as the whole
  // content, and optional inside an extension.
  SchemaIR ir = read_ok(R"(
    <xs:complexType name="Rep"><xs:choice maxOccurs="unbounded" minOccurs="0">
      <xs:element name="a"/><xs:element name="b" type="xs:int"/></xs:choice>
      <xs:attribute name="x"/></xs:complexType>
    <xs:complexType name="Opt"><xs:choice><xs:element name="a"/><xs:element name="b"/></xs:choice>
      <xs:attribute name="x"/></xs:complexType>
    <xs:complexType name="Whole"><xs:choice><xs:element name="a"/><xs:element name="b"/>
      </xs:choice></xs:complexType>
    <xs:complexType name="Ext"><xs:complexContent><xs:extension base="Base">
      <xs:choice minOccurs="0"><xs:element name="a"/><xs:element name="b"/></xs:choice>
    </xs:extension></xs:complexContent></xs:complexType>)");

  // A repeating choice becomes one field named items, typed by a generated RepChoice that holds
  // the alternatives. The field carries the choice's occurrences (min 0, unbounded) and no XML
  // name. Attributes follow it.
  const ComplexTypeDef& rep = complex(ir, t("Rep"));
  ASSERT_EQ(field_names(rep), (Names{"items", "x"}));
  EXPECT_EQ(rep.fields[0].type, TypeRef::named(t("RepChoice")));
  EXPECT_EQ(rep.fields[0].max_occurs, std::nullopt);
  EXPECT_EQ(rep.fields[0].min_occurs, 0u);
  EXPECT_EQ(rep.fields[0].xml_name, "");
  EXPECT_EQ(alternative_names(type(ir, t("RepChoice")).choice()), (Names{"a", "b"}));
  EXPECT_EQ(type(ir, t("RepChoice")).choice()->alternatives[1].type,
            TypeRef::builtin(BuiltinType::Int));

  // A single choice beside attributes is spread into optional fields (min 0, max 1). Its one-of
  // rule is kept in a content model instead.
  const ComplexTypeDef& opt = complex(ir, t("Opt"));
  ASSERT_EQ(field_names(opt), (Names{"a", "b", "x"}));
  EXPECT_EQ(opt.fields[0].min_occurs, 0u);
  EXPECT_EQ(opt.fields[1].max_occurs, 1u);
  EXPECT_TRUE(ir.content_models.contains(t("Opt")));

  // A choice that is the whole content, with no attributes, turns the type itself into a
  // ChoiceDef.
  const ChoiceDef* whole = type(ir, t("Whole")).choice();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(alternative_names(whole), (Names{"a", "b"}));
  EXPECT_EQ(whole->alternatives[0].namespace_uri, "");  // unqualified

  // At the top of a derived type the choice is extracted even without repetition.
  const ComplexTypeDef& ext = complex(ir, t("Ext"));
  EXPECT_EQ(ext.base, t("Base"));
  ASSERT_EQ(field_names(ext), (Names{"choice"}));
  EXPECT_EQ(ext.fields[0].min_occurs, 0u);
  EXPECT_EQ(ext.fields[0].max_occurs, 1u);
}

// "items" and "items_2" are already taken, so the extracted choice's field moves on to items_3.
TEST(XsdReadersTest, ExtractedFieldNameIsMadeUnique) {
  SchemaIR ir = read_ok(R"(<xs:complexType name="T"><xs:sequence>
      <xs:element name="items"/><xs:element name="items_2"/>
      <xs:choice maxOccurs="3"><xs:element name="a"/></xs:choice></xs:sequence></xs:complexType>)");
  EXPECT_EQ(field_names(complex(ir, t("T"))), (Names{"items", "items_2", "items_3"}));
}

// A sequence inside a repeating choice becomes its own generated type, TSequence.
TEST(XsdReadersTest, SequenceInsideChoiceBecomesAnAlternative) {
  SchemaIR ir = read_ok(R"(<xs:complexType name="T"><xs:choice maxOccurs="unbounded">
      <xs:sequence><xs:element name="firstName"/><xs:element name="last"/></xs:sequence>
      <xs:element name="c"/></xs:choice></xs:complexType>)");
  const ChoiceDef* choice = type(ir, t("TChoice")).choice();
  ASSERT_NE(choice, nullptr);
  // The sequence's elements are alternatives of the enclosing choice too, read before it ends.
  EXPECT_EQ(alternative_names(choice), (Names{"first_name", "last", "first_nameSequence", "c"}));
  // The sequence's alternative is named after its first element (first_nameSequence) and keeps
  // that element's XML name, firstName. Field names are converted from camelCase to snake_case.
  EXPECT_EQ(choice->alternatives[2].xml_name, "firstName");
  EXPECT_EQ(choice->alternatives[2].type, TypeRef::named(t("TSequence")));
  EXPECT_EQ(field_names(complex(ir, t("TSequence"))), (Names{"first_name", "last"}));
  // The repeating choice itself collapses to the single items field.
  EXPECT_EQ(field_names(complex(ir, t("T"))), (Names{"items"}));
}

TEST(XsdReadersTest, RepeatingChoiceListsEveryElementItMayHold) {
  // Nested choices, wildcards and group references: their elements leave the field list with
  // the choice, so the choice lists them.
  SchemaIR ir = read_ok(R"(<xs:group name="G"><xs:choice><xs:element name="g"/></xs:choice>
    </xs:group>
    <xs:complexType name="T"><xs:choice maxOccurs="unbounded">
      <xs:element name="a"/><xs:choice><xs:element name="b"/><xs:element name="c"/></xs:choice>
      <xs:any namespace="##other"/><xs:group ref="G"/></xs:choice></xs:complexType>
    <xs:complexType name="Two"><xs:sequence>
      <xs:choice maxOccurs="2"><xs:element name="a"/></xs:choice>
      <xs:choice maxOccurs="2"><xs:element name="b"/></xs:choice></xs:sequence></xs:complexType>)");
  // The inner choice is read first and takes the plain name.
  EXPECT_EQ(alternative_names(type(ir, t("TChoice")).choice()), (Names{"b", "c"}));
  // The outer choice takes the next free name, TChoice2.
  const ChoiceDef* choice = type(ir, t("TChoice2")).choice();
  ASSERT_NE(choice, nullptr);
  // The wildcard appears as an alternative named any, with the XML name "*" and its namespace
  // constraint kept as written, and the group reference contributes g.
  EXPECT_EQ(alternative_names(choice), (Names{"a", "b", "c", "any", "g"}));
  EXPECT_EQ(choice->alternatives[3].xml_name, "*");
  EXPECT_EQ(choice->alternatives[3].namespace_uri, "##other");
  EXPECT_EQ(field_names(complex(ir, t("T"))), (Names{"items"}));
  // Two repeating choices in one type: all of its children become one list of items.
  EXPECT_TRUE(ir.ordered_content_types.contains(t("Two")));
  // A single repeating choice does not make T ordered content.
  EXPECT_FALSE(ir.ordered_content_types.contains(t("T")));
}

// The choice inside the repeating sequence is extracted as items, and c becomes unbounded too
// because the whole sequence repeats. c's minimum stays 1.
TEST(XsdReadersTest, ChoiceInsideRepeatingSequence) {
  SchemaIR ir = read_ok(R"(<xs:complexType name="T"><xs:sequence maxOccurs="unbounded">
      <xs:choice><xs:element name="a"/><xs:element name="b"/></xs:choice>
      <xs:element name="c"/></xs:sequence></xs:complexType>)");
  const ComplexTypeDef& def = complex(ir, t("T"));
  ASSERT_EQ(field_names(def), (Names{"items", "c"}));
  EXPECT_EQ(def.fields[0].max_occurs, std::nullopt);
  EXPECT_EQ(def.fields[1].max_occurs, std::nullopt);
  EXPECT_EQ(def.fields[1].min_occurs, 1u);

  // The flags as the fields carry them when the choice is not extracted (a group reference
  // gives the content model up, and a nested choice with no model is extracted, so use a
  // plain choice in a repeating sequence of a group).
  LoadContext load;
  ASSERT_TRUE(read_document(schema(R"(<xs:group name="G"><xs:sequence maxOccurs="unbounded">
      <xs:choice><xs:element name="a" maxOccurs="1"/></xs:choice>
      </xs:sequence></xs:group>)"),
                            load));
  // Named model groups are stored in the LoadContext's group_registry, not in the SchemaIR.
  const IrField& a = load.group_registry.at(t("G")).fields.at(0);
  // The choice makes a optional (min 0), and the unbounded sequence lifts its declared maxOccurs
  // of 1 to unbounded.
  EXPECT_EQ(a.min_occurs, 0u);
  EXPECT_EQ(a.max_occurs, std::nullopt);
}

// Only a repeating sequence of two or more elements makes a type ordered content. One, with a
// single element, and Once, which does not repeat, do not.
TEST(XsdReadersTest, OrderedContentTypes) {
  SchemaIR ir = read_ok(R"(
    <xs:complexType name="Two"><xs:sequence maxOccurs="2"><xs:element name="a"/>
      <xs:element name="b"/></xs:sequence></xs:complexType>
    <xs:complexType name="One"><xs:sequence maxOccurs="2"><xs:element name="a"/>
      <xs:attribute name="x"/></xs:sequence></xs:complexType>
    <xs:complexType name="Once"><xs:sequence><xs:element name="a"/><xs:element name="b"/>
      </xs:sequence></xs:complexType>)");
  // The set holds exactly Two.
  EXPECT_EQ(ir.ordered_content_types, (std::set<QName>{t("Two")}));
  EXPECT_TRUE(ir.content_models.contains(t("Two")));
  // A plain sequence needs no content model.
  EXPECT_FALSE(ir.content_models.contains(t("Once")));
}

// Checks which types get a content model and what shape it has.
TEST(XsdReadersTest, ContentModels) {
  SchemaIR ir = read_ok(R"(
    <xs:complexType name="Ref"><xs:sequence><xs:element ref="E" minOccurs="0"/></xs:sequence>
      </xs:complexType>
    <xs:complexType name="WithAny"><xs:choice><xs:element name="a"/><xs:any/></xs:choice>
      </xs:complexType>
    <xs:complexType name="Mixed" mixed="true"><xs:choice><xs:element name="a"/></xs:choice>
      </xs:complexType>
    <xs:complexType name="Nested"><xs:sequence><xs:element name="a"><xs:complexType>
      <xs:sequence><xs:any/></xs:sequence></xs:complexType></xs:element>
      <xs:element name="b" maxOccurs="unbounded"/></xs:sequence></xs:complexType>)");
  // An optional element reference becomes a Sequence holding a Repeat around an ElementRefLeaf.
  ASSERT_TRUE(ir.content_models.contains(t("Ref")));
  const ContentModel& ref = ir.content_models.at(t("Ref"));
  EXPECT_EQ(ref.kind, ContentModel::Kind::Sequence);
  ASSERT_EQ(ref.children.size(), 1u);
  EXPECT_EQ(ref.children[0].kind, ContentModel::Kind::Repeat);
  EXPECT_EQ(ref.children[0].children[0].kind, ContentModel::Kind::ElementRefLeaf);
  // A wildcard in a choice, mixed content, and a nested wildcard with only a plain repetition
  // beside it each leave the type without a content model.
  EXPECT_FALSE(ir.content_models.contains(t("WithAny")));
  EXPECT_FALSE(ir.content_models.contains(t("Mixed")));
  EXPECT_FALSE(ir.content_models.contains(t("Nested")));  // nothing that needs a pattern

  // A repetition with minOccurs 3 above maxOccurs 2 is refused, and both bounds are quoted in the
  // message.
  EXPECT_EQ(read_error(R"(<xs:complexType name="T"><xs:choice minOccurs="3" maxOccurs="2">
      <xs:element name="a"/></xs:choice></xs:complexType>)"),
            "Malformed schema: Unsupported content model: invalid repetition size: {3,2}");
}

// --- complex types: derivations and declarations ------------------------------------------------

TEST(XsdReadersTest, Derivations) {
  // Complex and simple content, each by extension and by restriction, plus a self-extension and
  // duplicate anyAttribute wildcards.
  SchemaIR ir = read_ok(R"(
    <xs:complexType name="CE"><xs:complexContent><xs:extension base="B"><xs:sequence>
      <xs:element name="a"/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>
    <xs:complexType name="CR"><xs:complexContent><xs:restriction base="B"><xs:sequence>
      <xs:element name="a"/></xs:sequence></xs:restriction></xs:complexContent></xs:complexType>
    <xs:complexType name="SE"><xs:simpleContent><xs:extension base="xs:int">
      <xs:attribute name="unit" use="required"/></xs:extension></xs:simpleContent></xs:complexType>
    <xs:complexType name="SR"><xs:simpleContent><xs:restriction base="SE"><xs:maxLength value="2"/>
      </xs:restriction></xs:simpleContent></xs:complexType>
    <xs:complexType name="Self"><xs:complexContent><xs:extension base="Self"/>
      </xs:complexContent></xs:complexType>
    <xs:complexType name="AnyAttr"><xs:anyAttribute/><xs:anyAttribute/></xs:complexType>)");
  // Extension keeps the base, so inherited fields can be prepended later. Restriction drops the
  // base, and the restricted content is the whole field list.
  EXPECT_EQ(complex(ir, t("CE")).base, t("B"));
  EXPECT_EQ(field_names(complex(ir, t("CE"))), (Names{"a"}));
  EXPECT_EQ(complex(ir, t("CR")).base, std::nullopt);
  EXPECT_EQ(field_names(complex(ir, t("CR"))), (Names{"a"}));

  // Simple-content extension puts a Text field named value, of the base type, first. The attribute
  // follows, and use="required" makes its minimum 1.
  const ComplexTypeDef& se = complex(ir, t("SE"));
  EXPECT_EQ(se.base, (QName{std::string(kXs), "int"}));
  ASSERT_EQ(field_names(se), (Names{"value", "unit"}));
  EXPECT_EQ(se.fields[0].kind, IrFieldKind::Text);
  EXPECT_EQ(se.fields[0].type, TypeRef::builtin(BuiltinType::Int));
  EXPECT_EQ(se.fields[1].kind, IrFieldKind::Attribute);
  EXPECT_EQ(se.fields[1].min_occurs, 1u);

  // Restricting simple content gives a value field typed by the named base SE. The maxLength facet
  // is not carried onto the field, and SE's unit attribute is not repeated.
  const ComplexTypeDef& sr = complex(ir, t("SR"));
  EXPECT_EQ(sr.base, t("SE"));
  ASSERT_EQ(field_names(sr), (Names{"value"}));
  EXPECT_EQ(sr.fields[0].type, TypeRef::named(t("SE")));
  EXPECT_EQ(sr.fields[0].facets, std::nullopt);

  // A type that extends itself is left with no base.
  EXPECT_EQ(complex(ir, t("Self")).base, std::nullopt);

  // Two anyAttribute wildcards collapse into one optional field named any_attribute.
  const ComplexTypeDef& any = complex(ir, t("AnyAttr"));
  ASSERT_EQ(any.fields.size(), 1u);
  EXPECT_EQ(any.fields[0].name, "any_attribute");
  EXPECT_EQ(any.fields[0].kind, IrFieldKind::AnyAttributes);
  EXPECT_EQ(any.fields[0].min_occurs, 0u);
}

// Covers documentation text, the options on element declarations, references, wildcards, and the
// attribute forms.
TEST(XsdReadersTest, LocalDeclarations) {
  SchemaIR ir = read_ok(R"(<xs:complexType name="T">
      <xs:annotation><xs:documentation>A &amp; B</xs:documentation></xs:annotation>
      <xs:sequence>
        <xs:element name="plain"/>
        <xs:element name="HTTPRequest" type="xs:int" nillable="1" default="3" fixed="4"/>
        <xs:element ref="q:Ref"/>
        <xs:element/>
        <xs:any namespace="##other" minOccurs="0" maxOccurs="unbounded"/>
      </xs:sequence>
      <xs:attribute name="opt"/><xs:attribute ref="xml:lang"/><xs:attribute type="xs:int"/>
    </xs:complexType>)",
                        R"( xmlns:q="urn:q" targetNamespace="urn:t")");
  const ComplexTypeDef& def = complex(ir, t("T"));
  // The &amp; entity in the documentation is decoded.
  EXPECT_EQ(def.documentation, "A & B");
  // The nameless xs:element and the nameless typed xs:attribute add no field, so six fields
  // remain. HTTPRequest becomes http_request, and references are named by their local part (Ref
  // gives ref, xml:lang gives lang).
  ASSERT_EQ(field_names(def), (Names{"plain", "http_request", "ref", "any", "opt", "lang"}));
  const auto& f = def.fields;
  EXPECT_EQ(f[0].type, TypeRef::builtin(BuiltinType::String));
  EXPECT_EQ(f[0].namespace_uri, "");  // unqualified: the empty namespace
  EXPECT_TRUE(f[1].nillable);
  EXPECT_EQ(f[1].default_value, "3");
  EXPECT_EQ(f[1].fixed_value, "4");
  EXPECT_EQ(f[1].xml_name, "HTTPRequest");
  EXPECT_EQ(f[2].xml_name, "Ref");
  EXPECT_EQ(f[2].namespace_uri, "urn:q");
  // The reference's type is its own QName for now; resolving element references is left to a later
  // pass.
  EXPECT_EQ(f[2].type, TypeRef::named({"urn:q", "Ref"}));  // placeholder for the reference pass
  // The wildcard becomes an Any field of anyType with the XML name "*" and its namespace and
  // occurrence attributes kept.
  EXPECT_EQ(f[3].kind, IrFieldKind::Any);
  EXPECT_EQ(f[3].xml_name, "*");
  EXPECT_EQ(f[3].namespace_uri, "##other");
  EXPECT_EQ(f[3].type, TypeRef::builtin(BuiltinType::AnyType));
  EXPECT_EQ(f[3].min_occurs, 0u);
  EXPECT_EQ(f[3].max_occurs, std::nullopt);
  // A local attribute without use="required" is optional.
  EXPECT_EQ(f[4].namespace_uri, "");
  EXPECT_EQ(f[4].min_occurs, 0u);
  EXPECT_EQ(f[5].namespace_uri, "http://www.w3.org/XML/1998/namespace");
}

// For each case, T holds the declaration as its first field. Element declarations sit in a choice
// with b, so the type also gets a content model to check.
TEST(XsdReadersTest, FormsDecideTheNamespaceOfLocalDeclarations) {
  struct Case {
    std::string_view defaults;
    std::string_view declaration;
    std::optional<std::string> content_namespace;  // in the field and in the content model
  };
  // The element form follows elementFormDefault and attributes follow attributeFormDefault;
  // neither default affects the other kind. An explicit form attribute overrides its default, and
  // a reference to a global element always takes the target namespace.
  const Case cases[] = {
      {"", R"(<xs:element name="a"/>)", ""},
      {R"( elementFormDefault="qualified")", R"(<xs:element name="a"/>)", "urn:t"},
      {"", R"(<xs:element name="a" form="qualified"/>)", "urn:t"},
      {R"( elementFormDefault="qualified")", R"(<xs:element name="a" form="unqualified"/>)", ""},
      {"", R"(<xs:element ref="a"/>)", "urn:t"},  // a global element is always qualified
      {"", R"(<xs:attribute name="a"/>)", ""},
      {R"( attributeFormDefault="qualified")", R"(<xs:attribute name="a"/>)", "urn:t"},
      {R"( elementFormDefault="qualified")", R"(<xs:attribute name="a"/>)", ""},
      {"", R"(<xs:attribute name="a" form="qualified"/>)", "urn:t"},
  };
  for (const Case& c : cases) {
    // Element cases get a choice and a content model. Attribute cases have the declaration as T's
    // only content.
    const bool element = c.declaration.starts_with("<xs:element");
    std::string body = R"(<xs:element name="a"/><xs:complexType name="T">)";
    if (element) body += "<xs:choice>" + std::string(c.declaration) + "<xs:element name='b'/>";
    // The attribute keeps T a complex type rather than a whole-content choice.
    body += element ? "</xs:choice><xs:attribute name='z'/>" : std::string(c.declaration);
    body += "</xs:complexType>";
    SchemaIR ir =
        read_ok(body, std::string(R"( targetNamespace="urn:t")") + std::string(c.defaults));
    SCOPED_TRACE(std::string(c.defaults) + " " + std::string(c.declaration));
    const ComplexTypeDef& def = complex(ir, t("T"));
    ASSERT_FALSE(def.fields.empty());
    EXPECT_EQ(def.fields[0].namespace_uri, c.content_namespace);
    // Attributes have no place in a content model, so only element cases check it.
    if (!element) continue;
    const ContentModel& model = ir.content_models.at(t("T"));
    ASSERT_EQ(model.children.size(), 2u);
    EXPECT_EQ(model.children[0].name.namespace_uri, c.content_namespace);
  }
  // A no-namespace document marks its qualified names none, to be adopted by an includer.
  SchemaIR plain = read_ok(R"(<xs:complexType name="T"><xs:sequence>
      <xs:element name="q" form="qualified"/><xs:element name="u"/></xs:sequence>
      </xs:complexType>)", "");
  // The document has no targetNamespace. The qualified local element q is left without a namespace
  // (nullopt) so that an includer can assign its own, while the unqualified u gets the empty
  // namespace.
  const ComplexTypeDef& def = complex(plain, QName{std::nullopt, "T"});
  EXPECT_EQ(def.fields[0].namespace_uri, std::nullopt);
  EXPECT_EQ(def.fields[1].namespace_uri, "");
}

// One document covers anonymous types on local and top-level elements and attributes, including
// names that are already taken.
TEST(XsdReadersTest, AnonymousTypeNames) {
  SchemaIR ir = read_ok(R"(
    <xs:complexType name="T"><xs:sequence>
      <xs:element name="a"><xs:complexType><xs:sequence><xs:element name="x"><xs:simpleType>
        <xs:restriction base="xs:int"/></xs:simpleType></xs:element></xs:sequence>
          </xs:complexType></xs:element>
      <xs:element name="a"><xs:complexType/></xs:element>
      <xs:element name="s"><xs:simpleType><xs:restriction base="xs:int"/></xs:simpleType>
        </xs:element>
    </xs:sequence>
    <xs:attribute name="s"><xs:simpleType><xs:restriction base="xs:int"/></xs:simpleType>
      </xs:attribute>
    <xs:attribute name="typed" type="xs:int"><xs:simpleType/></xs:attribute>
    </xs:complexType>
    <xs:complexType name="EType"/>
    <xs:element name="E"><xs:complexType/></xs:element>
    <xs:element name="F"><xs:complexType/></xs:element>
    <xs:complexType name="FType"><xs:attribute name="named"/></xs:complexType>
    <xs:element name="G"><xs:simpleType><xs:restriction base="xs:int"/></xs:simpleType></xs:element>
    <xs:element name="H" type="xs:int"><xs:complexType/></xs:element>
    <xs:attribute name="at"><xs:simpleType><xs:restriction base="xs:int"/></xs:simpleType>
      </xs:attribute>)");
  const ComplexTypeDef& def = complex(ir, t("T"));
  // A local element's inline complex type is named enclosing type + element + Type (TaType). The
  // second 'a' in the same type takes the counter, giving TaType2.
  EXPECT_EQ(def.fields[0].type, TypeRef::named(t("TaType")));
  EXPECT_EQ(def.fields[1].type, TypeRef::named(t("TaType2")));
  // A local inline simple type uses the suffix SimpleType instead of Type.
  EXPECT_EQ(def.fields[2].type, TypeRef::named(t("TsSimpleType")));
  // A local attribute's inline type is named like an element's, and made unique the same way.
  EXPECT_EQ(def.fields[3].type, TypeRef::named(t("TsSimpleType2")));
  // When both a type attribute and an inline type are present, the type attribute wins and no type
  // is generated.
  EXPECT_EQ(def.fields[4].type, TypeRef::builtin(BuiltinType::Int));
  // Naming nests: the element x inside TaType gets TaTypexSimpleType.
  EXPECT_EQ(complex(ir, t("TaType")).fields[0].type, TypeRef::named(t("TaTypexSimpleType")));
  // EType is already declared, so the top-level element E's anonymous type becomes EType2.
  EXPECT_EQ(ir.elements.at(t("E")).type, TypeRef::named(t("EType2")));
  // At the time F is read FType is still free, so F's anonymous type takes it. The named FType
  // declared later then replaces that definition.
  EXPECT_EQ(ir.elements.at(t("F")).type, TypeRef::named(t("FType")));
  EXPECT_EQ(field_names(complex(ir, t("FType"))), (Names{"named"}));  // replaced by the named one
  EXPECT_EQ(ir.elements.at(t("G")).type, TypeRef::named(t("GSimpleType")));
  // H's type attribute wins over its inline complexType, and no HType is generated.
  EXPECT_EQ(ir.elements.at(t("H")).type, TypeRef::builtin(BuiltinType::Int));
  EXPECT_FALSE(ir.types.contains(t("HType")));
  // A top-level attribute's inline type is named after the attribute with the suffix
  // AttributeType.
  EXPECT_EQ(*ir.find_attribute(t("at")), TypeRef::named(t("atAttributeType")));
}

// The default namespace urn:d differs from the target namespace, so substitutionGroup shows which
// one element-name resolution picks.
TEST(XsdReadersTest, TopLevelDeclarations) {
  SchemaIR ir = read_ok(R"(
    <xs:element name="Head" abstract="true"/>
    <xs:element name="M1" substitutionGroup="Head" type="xs:int" nillable="true">
      <xs:annotation><xs:documentation>first</xs:documentation></xs:annotation></xs:element>
    <xs:element name="M2" substitutionGroup="Head" abstract="false"/>
    <xs:element type="xs:int"><xs:complexType/></xs:element>
    <xs:attribute name="a1" type="xs:int"/><xs:attribute name="a2"/><xs:attribute type="xs:int"/>)",
                        R"( xmlns="urn:d" targetNamespace="urn:t")");
  // The nameless element is not registered, which leaves three.
  EXPECT_EQ(ir.elements.size(), 3u);
  const ElementDecl& head = ir.elements.at(t("Head"));
  // An element with neither a type nor an inline type gets anyType.
  EXPECT_EQ(head.type, TypeRef::builtin(BuiltinType::AnyType));
  // Only abstract="true" is recorded; abstract="false" on M2 adds nothing.
  EXPECT_EQ(ir.abstract_elements, (std::set<QName>{t("Head")}));
  const ElementDecl& m1 = ir.elements.at(t("M1"));
  // Both the head reference and the substitution group key resolve through the default namespace,
  // not the target namespace.
  EXPECT_EQ(m1.substitution_group, (QName{"urn:d", "Head"}));  // default namespace wins
  EXPECT_TRUE(m1.nillable);
  EXPECT_EQ(m1.documentation, "first");
  // Members are listed under their head in document order.
  EXPECT_EQ(ir.substitution_groups.at(QName{"urn:d", "Head"}),
            (std::vector<QName>{t("M1"), t("M2")}));
  // The nameless attribute is dropped, and a2, having no type, defaults to string.
  EXPECT_EQ(ir.attributes.size(), 2u);
  EXPECT_EQ(*ir.find_attribute(t("a1")), TypeRef::builtin(BuiltinType::Int));
  EXPECT_EQ(*ir.find_attribute(t("a2")), TypeRef::builtin(BuiltinType::String));
  // Anonymous content on the nameless element generated no type.
  EXPECT_TRUE(ir.types.empty());
}

// --- groups ------------------------------------------------------------------------------------

TEST(XsdReadersTest, GroupReferencesExpandAtTheirPositions) {
  // Group references are expanded in place, between the fields around them. G's reference to
  // itself adds nothing. The unknown group Missing adds nothing at the top level, and H expands
  // again where it is referenced a second time.
  SchemaIR ir = read_ok(R"(
    <xs:group name="G"><xs:sequence><xs:element name="g1"/><xs:group ref="H"/>
      <xs:element name="g2"/>
      <xs:group ref="G"/></xs:sequence></xs:group>
    <xs:group name="H"><xs:choice><xs:element name="h"><xs:complexType/></xs:element></xs:choice>
      </xs:group>
    <xs:group name="Empty"/>
    <xs:complexType name="T"><xs:sequence><xs:element name="a"/><xs:group ref="G"/>
      <xs:element name="b"/><xs:group ref="Missing"/><xs:group ref="H"/></xs:sequence>
      <xs:attribute name="at"/></xs:complexType>)");
  EXPECT_EQ(field_names(complex(ir, t("T"))), (Names{"a", "g1", "h", "g2", "b", "h", "at"}));
  // h comes from H's choice, so it is optional. Its inline type is named hType because a group has
  // no enclosing type name to prefix.
  const IrField& h = complex(ir, t("T")).fields[2];
  EXPECT_EQ(h.min_occurs, 0u);
  EXPECT_EQ(h.type, TypeRef::named(t("hType")));  // enclosing name empty inside a group
  EXPECT_TRUE(ir.types.contains(t("hType")));
  EXPECT_FALSE(ir.content_models.contains(t("T")));
}

// The same text is read at nested depth and at top level.
TEST(XsdReadersTest, UnresolvedGroupReferencesWaitOnlyInNestedDocuments) {
  const std::string text = schema(R"(<xs:complexType name="T"><xs:sequence><xs:element name="a"/>
      <xs:group ref="Later"/></xs:sequence></xs:complexType>
      <xs:group name="Unnamed-less"/><xs:group><xs:element name="stray"/></xs:group>)");
  LoadContext nested;
  // The starting depth of 1 stands for a parent document still being loaded.
  nested.depth = 1;  // a parent document is being loaded
  ASSERT_TRUE(read_document(text, nested));
  // At nested depth the unknown group Later is recorded as pending: holder T, position 1 (after
  // the field a), group Later.
  ASSERT_EQ(nested.pending_group_refs.size(), 1u);
  EXPECT_EQ(nested.pending_group_refs[0].holder, t("T"));
  EXPECT_EQ(nested.pending_group_refs[0].ref.position, 1u);
  EXPECT_EQ(nested.pending_group_refs[0].ref.group, t("Later"));

  // At top level the same reference expands to nothing and nothing is left pending.
  LoadContext top;
  auto ir = read_document(text, top);
  ASSERT_TRUE(ir);
  EXPECT_TRUE(top.pending_group_refs.empty());
  EXPECT_EQ(field_names(complex(*ir, t("T"))), (Names{"a"}));
  // A group tag without name is left to the main pass, which reads its element as top-level.
  EXPECT_TRUE(ir->elements.contains(t("stray")));

  // The top level expands a reference that a nested document left, once the group is known.
  SchemaIR later = *ir;
  // Copying the pending list into a top-level context and registering the group later shows the
  // deferred expansion: field l is inserted at position 1, after a.
  top.pending_group_refs = nested.pending_group_refs;
  top.register_group(t("Later"), GroupDef{{IrField{.name = "l"}}, {}});
  resolve_pending_group_refs(later, top);
  EXPECT_EQ(field_names(complex(later, t("T"))), (Names{"a", "l"}));
}

// Each case gives a document and the expected field names of T, in order.
TEST(XsdReadersTest, AttributeGroupsExpandIntoTheirHolders) {
  struct Case {
    const char* what;
    const char* body;
    Names fields;  // of T
  };
  // The cases show the following. Attribute groups expand where they are referenced, even when
  // defined later, and nested groups expand in turn. A model group and an attribute group may
  // share a name. A reference cycle is cut off. An attribute reached twice is kept once, and so is
  // a wildcard. A second definition of G that references G builds on the first one, keeping w, the
  // original x and y in order.
  const Case cases[] = {
      {"nested, defined after use, where the reference stands",
       R"(<xs:complexType name="T"><xs:sequence><xs:element name="a"/></xs:sequence>
          <xs:attributeGroup ref="G"/><xs:attribute name="z"/></xs:complexType>
          <xs:attributeGroup name="G"><xs:attribute name="x"/><xs:attributeGroup ref="H"/>
          <xs:anyAttribute/></xs:attributeGroup>
          <xs:attributeGroup name="H"><xs:attribute name="y" type="xs:int"/></xs:attributeGroup>)",
       {"a", "x", "y", "any_attribute", "z"}},
      {"simple-content extension",
       R"(<xs:complexType name="T"><xs:simpleContent><xs:extension base="xs:string">
          <xs:attributeGroup ref="G"/></xs:extension></xs:simpleContent></xs:complexType>
          <xs:attributeGroup name="G"><xs:attribute name="x"/></xs:attributeGroup>)",
       {"value", "x"}},
      {"the name of a model group too",
       R"(<xs:complexType name="T"><xs:group ref="G"/><xs:attributeGroup ref="G"/>
          </xs:complexType><xs:attributeGroup name="G"><xs:attribute name="x"/></xs:attributeGroup>
          <xs:group name="G"><xs:sequence><xs:element name="e"/></xs:sequence></xs:group>)",
       {"e", "x"}},
      {"a cycle ends",
       R"(<xs:complexType name="T"><xs:attributeGroup ref="A"/></xs:complexType>
          <xs:attributeGroup name="A"><xs:attribute name="x"/><xs:attributeGroup ref="B"/>
          </xs:attributeGroup><xs:attributeGroup name="B"><xs:attribute name="y"/>
          <xs:attributeGroup ref="A"/></xs:attributeGroup>)",
       {"x", "y"}},
      {"an attribute reached twice comes once",
       R"(<xs:complexType name="T"><xs:attribute name="x"/><xs:attributeGroup ref="G"/>
          <xs:attributeGroup ref="H"/><xs:anyAttribute/></xs:complexType>
          <xs:attributeGroup name="G"><xs:attribute name="x"/><xs:attributeGroup ref="H"/>
          <xs:anyAttribute/></xs:attributeGroup>
          <xs:attributeGroup name="H"><xs:attribute name="y"/></xs:attributeGroup>)",
       {"x", "y", "any_attribute"}},
      {"a redefinition naming itself keeps what it replaces",
       R"(<xs:complexType name="T"><xs:attributeGroup ref="G"/></xs:complexType>
          <xs:attributeGroup name="G"><xs:attribute name="x"/></xs:attributeGroup>
          <xs:attributeGroup name="G"><xs:attribute name="w"/><xs:attributeGroup ref="G"/>
          <xs:attribute name="y"/></xs:attributeGroup>)",
       {"w", "x", "y"}},
  };
  // SCOPED_TRACE labels any failure with the case's description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SchemaIR ir = read_ok(c.body);
    EXPECT_EQ(field_names(complex(ir, t("T"))), c.fields);
    // Declarations inside a group are not global attributes.
    EXPECT_TRUE(ir.attributes.empty());
  }
}

// The attributes of an attribute group are read with the same rules as attributes declared locally
// in a complex type.
TEST(XsdReadersTest, AttributeGroupDeclarationsReadLikeLocalAttributes) {
  SchemaIR ir = read_ok(R"(<xs:complexType name="T"><xs:attributeGroup ref="G"/></xs:complexType>
      <xs:attributeGroup name="G"><xs:attribute name="n" use="required" default="3">
        <xs:simpleType><xs:restriction base="xs:int"><xs:maxInclusive value="9"/>
        </xs:restriction></xs:simpleType></xs:attribute>
      <xs:attribute name="q" form="qualified"/><xs:attribute ref="xml:lang"/></xs:attributeGroup>)");
  const ComplexTypeDef& def = complex(ir, t("T"));
  ASSERT_EQ(field_names(def), (Names{"n", "q", "lang"}));
  const IrField& n = def.fields[0];
  EXPECT_EQ(n.kind, IrFieldKind::Attribute);
  // use="required" gives a minimum of 1, and the default value is kept beside it.
  EXPECT_EQ(n.min_occurs, 1u);
  EXPECT_EQ(n.default_value, "3");
  EXPECT_EQ(n.namespace_uri, "");
  // The inline type is named from the group and attribute names (G + n + SimpleType) and
  // registered as a simple type.
  EXPECT_EQ(n.type, TypeRef::named(t("GnSimpleType")));
  EXPECT_TRUE(type(ir, t("GnSimpleType")).simple());
  // form="qualified" takes the target namespace, and the xml:lang reference takes the XML
  // namespace.
  EXPECT_EQ(def.fields[1].namespace_uri, "urn:t");
  EXPECT_EQ(def.fields[2].namespace_uri, "http://www.w3.org/XML/1998/namespace");
}

// A nested document leaves attribute-group references to the top level, where a redefinition
// further up has been read; their positions follow the fields that the nested document added.
TEST(XsdReadersTest, AttributeGroupReferencesWaitForTheTopLevel) {
  // The model group M expands at once even in a nested document, but the attribute-group reference
  // is deferred, although G is defined in the same text.
  const std::string text = schema(R"(<xs:complexType name="T"><xs:group ref="M"/>
      <xs:attributeGroup ref="G"/></xs:complexType>
      <xs:group name="M"><xs:sequence><xs:element name="m"/></xs:sequence></xs:group>
      <xs:attributeGroup name="G"><xs:attribute name="x"/></xs:attributeGroup>)");
  LoadContext nested;
  nested.depth = 1;
  auto ir = read_document(text, nested);
  ASSERT_TRUE(ir);
  EXPECT_EQ(field_names(complex(*ir, t("T"))), (Names{"m"}));
  ASSERT_EQ(nested.pending_group_refs.size(), 1u);
  EXPECT_EQ(nested.pending_group_refs[0].space, GroupSpace::Attribute);
  // The pending reference's position 1 counts the field m that was already added.
  EXPECT_EQ(nested.pending_group_refs[0].ref.position, 1u);

  // Switching to depth 0 and registering a replacement G, as a redefinition read further up would,
  // makes resolution insert that replacement rather than G's own x.
  nested.depth = 0;
  IrField redefined{.name = "redefined", .xml_name = "r", .kind = IrFieldKind::Attribute};
  nested.register_group(t("G"), GroupDef{{redefined}, {}}, GroupSpace::Attribute);
  resolve_pending_group_refs(*ir, nested);
  EXPECT_EQ(field_names(complex(*ir, t("T"))), (Names{"m", "redefined"}));
}

// --- passes -----------------------------------------------------------------------------------

TEST(XsdReadersTest, GregorianTypes) {
  // Element, list item, local element and global attribute uses of the Gregorian built-ins.
  SchemaIR ir = read_ok(R"(
    <xs:element name="Y" type="xs:gYear"/>
    <xs:simpleType name="Days"><xs:list itemType="xs:gDay"/></xs:simpleType>
    <xs:complexType name="T"><xs:sequence><xs:element name="y" type="xs:gYear"/></xs:sequence>
      </xs:complexType>
    <xs:attribute name="m" type="xs:gMonth"/>)");
  const QName gyear{std::string(kGregorian), "GYear"};
  // Uses of gYear and gDay in elements, list items and local fields are redirected to generated
  // types in the Gregorian namespace.
  EXPECT_EQ(ir.elements.at(t("Y")).type, TypeRef::named(gyear));
  EXPECT_EQ(complex(ir, t("T")).fields[0].type, TypeRef::named(gyear));
  EXPECT_EQ(type(ir, t("Days")).simple()->base,
            TypeRef::list_of(TypeRef::named({std::string(kGregorian), "GDay"})));
  // Attribute types are left as built-ins, and no GMonth type is generated for them.
  EXPECT_EQ(*ir.find_attribute(t("m")), TypeRef::builtin(BuiltinType::GMonth));
  EXPECT_FALSE(ir.types.contains({std::string(kGregorian), "GMonth"}));

  // The generated GYear type is a simple type based on the built-in gYear, with a documentation
  // line and one pattern, compared here exactly as written.
  const SimpleTypeDef* def = type(ir, gyear).simple();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->base, TypeRef::builtin(BuiltinType::GYear));
  EXPECT_EQ(def->documentation, "Validated W3C Gregorian partial date");
  EXPECT_EQ(def->facets.patterns,
            (Names{"-?(?:[0-9]{4}|[1-9][0-9]{4,})"
                   "(?:Z|[+-](?:(?:0[0-9]|1[0-3]):[0-5][0-9]|14:00))?"}));

  // Running the pass again (a merged document) leaves the pattern types as they are.
  SchemaIR again = ir;
  // A second run of the pass finds the generated type already present and leaves its built-in base
  // unchanged.
  apply_gregorian_types(again);
  EXPECT_EQ(type(again, gyear).simple()->base, TypeRef::builtin(BuiltinType::GYear));
}

// --- hostile input ----------------------------------------------------------------------------

TEST(XsdReadersTest, BadInputFailsCleanly) {
  // Each input is cut off inside a declaration, so the error comes from the XML layer (XmlParse)
  // rather than from a reader.
  const std::string_view truncated[] = {
      R"(<xs:complexType name="T"><xs:sequence><xs:element name="a">)",
      R"(<xs:simpleType name="S"><xs:union memberTypes="xs:int">)",
      R"(<xs:group name="G"><xs:choice>)",
      R"(<xs:element name="E"><xs:complexType><xs:choice>)",
  };
  for (std::string_view body : truncated) {
    LoadContext load;
    auto ir = read_document(R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">)" +
                                std::string(body),
                            load);
    ASSERT_FALSE(ir) << body;
    EXPECT_EQ(ir.error().kind(), SchemaErrorKind::XmlParse) << body;
  }

  std::string deep;
  // 400 levels of sequence, element and complexType exceed the nesting limit. rfind with position
  // 0 checks only that the message starts with the pinned text.
  for (int i = 0; i < 400; ++i) deep += R"(<xs:sequence><xs:element name="e"><xs:complexType>)";
  for (int i = 0; i < 400; ++i) deep += "</xs:complexType></xs:element></xs:sequence>";
  EXPECT_EQ(read_error(R"(<xs:complexType name="T">)" + deep + "</xs:complexType>").rfind(
                "Malformed schema: Declarations nested too deeply at line 1", 0),
            0u);

  std::string groups;
  // 400 nested choices must fail in some way; the message is not pinned.
  for (int i = 0; i < 400; ++i) groups += "<xs:choice>";
  groups += R"(<xs:element name="e"/>)";
  for (int i = 0; i < 400; ++i) groups += "</xs:choice>";
  EXPECT_NE(read_error(R"(<xs:complexType name="T">)" + groups + "</xs:complexType>"), "no error");
}

TEST(XsdReadersTest, GroupExpansionIsBounded) {
  // Each level doubles the fields; the expansion stops at a fixed budget instead of exhausting
  // memory.
  std::string body =
      R"(<xs:group name="G0"><xs:sequence><xs:element name="e"/></xs:sequence></xs:group>)";
  // Each G_i references G_(i-1) twice, so a full expansion of G40 would need 2^40 fields. The
  // check only requires the result to stay at or below 2^18 fields.
  for (int i = 1; i <= 40; ++i) {
    std::string prev = std::to_string(i - 1);
    body += "<xs:group name=\"G" + std::to_string(i) + "\"><xs:sequence><xs:group ref=\"G" +
            prev + "\"/><xs:group ref=\"G" + prev + "\"/></xs:sequence></xs:group>";
  }
  body += R"(<xs:complexType name="T"><xs:sequence><xs:group ref="G40"/></xs:sequence>
      </xs:complexType>)";
  SchemaIR ir = read_ok(body);
  EXPECT_LE(complex(ir, t("T")).fields.size(), size_t{1} << 18);
}

}  // namespace
}  // namespace quorbin::core
