/*
 * Tests run_final_passes, which rewrites a SchemaIR in place after parsing. It resolves references
 * to global elements and attributes into their declared types and reports the first unresolved
 * named type, with a line number when the schema text shows it. It also flattens simpleContent
 * text types, expands substitution groups into fields, choice alternatives and content-model
 * choices, and replaces mixed or ordered content with an item list. Recursive fields are marked
 * only after the substitution pass. Helpers build the IR in one namespace, and run returns the
 * error message, or an empty string on success.
 */
#include "core/schema_parser/mod/final_passes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/schema_parser/mod/final_pass_steps.h"

namespace quorbin::core {

// gtest finds this overload by argument-dependent lookup, so failed TypeRef comparisons print
// readably. It recurses through the Boxed and ListOf wrappers.
void PrintTo(const TypeRef& ref, std::ostream* os) {
  switch (ref.kind()) {
    case TypeRef::Kind::Builtin: *os << "builtin " << builtin_xsd_name(ref.builtin_type()); break;
    case TypeRef::Kind::Named: *os << "named " << ref.name().display(); break;
    case TypeRef::Kind::Boxed: *os << "boxed "; PrintTo(ref.inner(), os); break;
    case TypeRef::Kind::ListOf: *os << "list of "; PrintTo(ref.inner(), os); break;
  }
}

namespace {

const std::string kNs = "urn:x";

QName q(std::string local) { return {kNs, std::move(local)}; }
TypeRef named(std::string local) { return TypeRef::named(q(std::move(local))); }
TypeRef builtin(BuiltinType t) { return TypeRef::builtin(t); }

// name and xml_name start out equal. Only Element fields get the namespace; attributes and the
// other kinds have none.
IrField field(std::string xml_name, TypeRef type, IrFieldKind kind = IrFieldKind::Element) {
  IrField f;
  f.name = f.xml_name = std::move(xml_name);
  f.namespace_uri = kind == IrFieldKind::Element ? std::optional(kNs) : std::nullopt;
  f.type = std::move(type);
  f.kind = kind;
  return f;
}

// t has been moved into the IR, so the reference is looked up again. Callers use it to set base or
// mixed before running.
ComplexTypeDef& add_complex(SchemaIR& ir, std::string name, std::vector<IrField> fields) {
  ComplexTypeDef t;
  t.name = name;
  t.namespace_uri = kNs;
  t.fields = std::move(fields);
  ir.insert_type(std::move(t));
  return *ir.find_type(q(std::move(name)))->complex();
}

void add_element(SchemaIR& ir, std::string name, TypeRef type,
                 std::optional<std::string> head = std::nullopt) {
  ElementDecl e;
  e.name = std::move(name);
  e.namespace_uri = kNs;
  e.type = std::move(type);
  if (head) e.substitution_group = q(*head);
  ir.insert_element(std::move(e));
}

const ComplexTypeDef& complex(const SchemaIR& ir, const std::string& name) {
  return *ir.find_type(q(name))->complex();
}

std::vector<std::string> field_names(const ComplexTypeDef& t) {
  std::vector<std::string> out;
  for (const IrField& f : t.fields) out.push_back(f.name);
  return out;
}

// Returning "" on success lets ASSERT_EQ(run(ir), "") show the error message when it fails. text
// is the schema source, which lets errors add a line number.
std::string run(SchemaIR& ir, std::string_view text = "") {
  LoadContext load;
  auto done = run_final_passes(ir, load, text);
  return done ? "" : done.error().message();
}

using Names = std::vector<std::string>;

TEST(FinalPassesTest, ReferenceTypesFollowGlobalDeclarations) {
  SchemaIR ir;
  add_element(ir, "count", builtin(BuiltinType::Int));
  add_element(ir, "item", named("T"));
  // Global attributes are a map from QName to type, separate from the elements.
  ir.attributes[q("lang")] = builtin(BuiltinType::Int);
  IrField attr = field("lang", named("lang"), IrFieldKind::Attribute);
  add_complex(ir, "T", {field("count", named("count")), attr});
  ChoiceDef choice;
  choice.name = "C";
  choice.namespace_uri = kNs;
  // The alternative names element item, whose type T replaces the reference.
  choice.alternatives.push_back({"item", "item", kNs, std::nullopt, named("item")});
  ir.insert_type(std::move(choice));

  ASSERT_EQ(run(ir), "");
  const ComplexTypeDef& t = complex(ir, "T");
  EXPECT_EQ(t.fields[0].type, builtin(BuiltinType::Int));
  EXPECT_EQ(t.fields[1].type, builtin(BuiltinType::Int));
  EXPECT_EQ(ir.find_type(q("C"))->choice()->alternatives[0].type, named("T"));
}

// Element walks on their own: the unresolved-type check after them refuses elements typed by
// element names, so a full run never keeps such a chain.
TEST(FinalPassesTest, ElementReferenceWalks) {
  SchemaIR ir;
  add_element(ir, "count", builtin(BuiltinType::Int));
  add_element(ir, "alias", named("count"));
  add_element(ir, "p", named("r"));
  add_element(ir, "r", named("p"));
  add_element(ir, "dangling", named("nothing"));
  ir.attributes[q("alias")] = builtin(BuiltinType::Date);
  add_complex(ir, "T", {field("alias", named("alias")), field("p", named("p")),
                        field("d", named("dangling")),
                        field("alias", named("alias"), IrFieldKind::Attribute),
                        field("any", named("count"), IrFieldKind::Any)});
  // Called alone so that the unresolved-type check in a full run does not reject the elements
  // typed by element names.
  resolve_reference_types(ir);
  const ComplexTypeDef& t = complex(ir, "T");
  EXPECT_EQ(t.fields[0].type, builtin(BuiltinType::Int));
  // p and r refer to each other; the walk stops and leaves the field's original reference in
  // place.
  EXPECT_EQ(t.fields[1].type, named("p"));
  EXPECT_EQ(t.fields[2].type, named("dangling"));
  EXPECT_EQ(t.fields[3].type, builtin(BuiltinType::Date));  // attributes look in `attributes`
  EXPECT_EQ(t.fields[4].type, named("count"));               // other kinds are left alone
}

TEST(FinalPassesTest, UnresolvedTypesAreReportedInOrderWithTheirLine) {
  const std::string text = "<a/>\n\n\n\n\n\n<x type=\"Missing\"/>\n<Missing/>\n";
  struct Case {
    const char* what;
    void (*fill)(SchemaIR&);
    std::string error;
  };
  // Only the first unresolved name is reported. Element declarations are checked before types, so
  // Early is named and Late is not, and a complex type's base is checked before its fields.
  const Case cases[] = {
      {"element type",
       [](SchemaIR& ir) { add_element(ir, "e", named("Missing")); },
       "Resolution error: Unresolved type {urn:x}Missing at line 7"},
      {"name not in the text",
       [](SchemaIR& ir) { ir.attributes[q("a")] = TypeRef::list_of(named("Nowhere")); },
       "Resolution error: Unresolved type {urn:x}Nowhere"},
      {"elements before types",
       [](SchemaIR& ir) {
         add_complex(ir, "A", {field("x", named("Late"))});
         add_element(ir, "e", named("Early"));
       },
       "Resolution error: Unresolved type {urn:x}Early"},
      {"complex base before fields",
       [](SchemaIR& ir) {
         add_complex(ir, "A", {field("x", named("Field"))}).base = q("Base");
       },
       "Resolution error: Unresolved type {urn:x}Base"},
      {"element reference cycle stays unresolved",
       [](SchemaIR& ir) {
         add_element(ir, "p", named("r"));
         add_element(ir, "r", named("p"));
         add_complex(ir, "A", {field("p", named("p"))});
       },
       "Resolution error: Unresolved type {urn:x}r"},
      {"built-in base and boxed list pass",
       [](SchemaIR& ir) {
         // A base in the XML Schema namespace is built in. The boxed list refers to A itself,
         // which exists, so the run succeeds.
         add_complex(ir, "A", {field("x", TypeRef::boxed(TypeRef::list_of(named("A"))))}).base =
             QName{"http://www.w3.org/2001/XMLSchema", "string"};
       },
       ""},
      {"a base outside the XML Schema namespace must be a type",
       [](SchemaIR& ir) {
         add_complex(ir, "A", {}).base = QName{std::nullopt, "string"};
       },
       "Resolution error: Unresolved type string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SchemaIR ir;
    c.fill(ir);
    EXPECT_EQ(run(ir, text), c.error);
  }
}

TEST(FinalPassesTest, SimpleContentTakesTheBaseTextTypeOrFailsOnACycle) {
  SchemaIR ir;
  // A Text field typed by a complex type takes that type's own text type, followed through Mid to
  // Base's Int.
  add_complex(ir, "Base", {field("value", builtin(BuiltinType::Int), IrFieldKind::Text)});
  add_complex(ir, "Mid", {field("value", named("Base"), IrFieldKind::Text)});
  add_complex(ir, "Top", {field("value", named("Mid"), IrFieldKind::Text),
                          field("child", named("Mid"))});
  ASSERT_EQ(run(ir), "");
  EXPECT_EQ(complex(ir, "Top").fields[0].type, builtin(BuiltinType::Int));
  EXPECT_EQ(complex(ir, "Top").fields[1].type, named("Mid"));  // only text fields change

  SchemaIR cyclic;
  add_complex(cyclic, "A", {field("value", named("B"), IrFieldKind::Text)});
  add_complex(cyclic, "B", {field("value", named("A"), IrFieldKind::Text)});
  // A and B name each other as text bases; the run fails and names B.
  EXPECT_EQ(run(cyclic), "Resolution error: cyclic simpleContent base: {urn:x}B");
}

TEST(FinalPassesTest, SubstitutionHeadsAreFollowedByTheirMembers) {
  // H has members A, B and C, and A has members A1, A2 and the abstract Gone, which is dropped.
  // The head field is followed by the members in reverse declaration order, with each member
  // followed by its own members, also reversed: c, b, a, a2, a1. The field names are the member
  // names in lower case, and an abstract head loses its own field or alternative. Each member
  // field copies the head's occurrence bounds and default but has its own XML name, namespace and
  // type.
  for (const bool abstract_head : {false, true}) {
    SCOPED_TRACE(abstract_head ? "abstract head" : "concrete head");
    SchemaIR ir;
    add_element(ir, "H", builtin(BuiltinType::String));
    add_element(ir, "A", builtin(BuiltinType::Int), "H");
    add_element(ir, "B", builtin(BuiltinType::String), "H");
    add_element(ir, "C", builtin(BuiltinType::String), "H");
    add_element(ir, "A1", builtin(BuiltinType::String), "A");
    add_element(ir, "A2", builtin(BuiltinType::String), "A");
    add_element(ir, "Gone", builtin(BuiltinType::String), "A");
    ir.abstract_elements.insert(q("Gone"));
    if (abstract_head) ir.abstract_elements.insert(q("H"));
    IrField head = field("p:H", named("H"));
    head.name = "h";
    head.min_occurs = 0;
    head.max_occurs = std::nullopt;
    head.default_value = "d";
    add_complex(ir, "T", {field("before", builtin(BuiltinType::String)), head,
                          field("after", builtin(BuiltinType::String))});

    // The same head as an alternative of a choice.
    ChoiceDef choice;
    choice.name = "TChoice";
    choice.namespace_uri = kNs;
    choice.alternatives.push_back({"h", "H", kNs, std::nullopt, named("H")});
    choice.alternatives.push_back({"x", "x", kNs, std::nullopt, builtin(BuiltinType::String)});
    ir.insert_type(std::move(choice));

    ASSERT_EQ(run(ir), "");
    const ComplexTypeDef& t = complex(ir, "T");
    Names expected{"before", "h", "c", "b", "a", "a2", "a1", "after"};
    if (abstract_head) expected.erase(expected.begin() + 1);
    EXPECT_EQ(field_names(t), expected);
    Names alternatives{"h", "c", "b", "a", "a2", "a1", "x"};
    if (abstract_head) alternatives.erase(alternatives.begin());
    Names names;
    for (const ChoiceAlternative& alt : ir.find_type(q("TChoice"))->choice()->alternatives)
      names.push_back(alt.name);
    EXPECT_EQ(names, alternatives);
    // a sits after before, h, c and b, which is index 4, or index 3 once the abstract head's field
    // is removed.
    const IrField& a = t.fields[abstract_head ? 3 : 4];
    EXPECT_EQ(a.xml_name, "A");
    EXPECT_EQ(a.namespace_uri, kNs);
    EXPECT_EQ(a.type, builtin(BuiltinType::Int));
    EXPECT_EQ(a.min_occurs, 0u);
    EXPECT_EQ(a.max_occurs, std::nullopt);
    EXPECT_EQ(a.default_value, "d");
  }
}

TEST(FinalPassesTest, ContentModelsExpandElementReferencesIntoTheirGroup) {
  SchemaIR ir;
  add_element(ir, "H", builtin(BuiltinType::String));
  add_element(ir, "A", builtin(BuiltinType::String), "H");
  add_element(ir, "B", builtin(BuiltinType::String), "H");
  add_element(ir, "X", builtin(BuiltinType::String));
  ir.abstract_elements.insert(q("H"));
  add_complex(ir, "T", {});
  add_complex(ir, "Plain", {});
  add_complex(ir, "Repeats", {});
  // A reference to the abstract H becomes a choice of its members B then A, with the head left
  // out. Plain's model, whose reference X has no members, is removed from the map, while Repeats
  // is kept.
  ir.content_models[q("T")] = ContentModel::sequence(
      {ContentModel::element(q("x")), ContentModel::element_ref(q("H"))});
  ir.content_models[q("Plain")] = ContentModel::sequence(
      {ContentModel::element(q("x")), ContentModel::element_ref(q("X"))});
  ir.content_models[q("Repeats")] = ContentModel::repeat(
      0, 2, ContentModel::sequence({ContentModel::element(q("x")), ContentModel::element(q("y"))}));

  ASSERT_EQ(run(ir), "");
  EXPECT_FALSE(ir.content_models.contains(q("Plain")));
  ASSERT_TRUE(ir.content_models.contains(q("Repeats")));
  const ContentModel& t = ir.content_models.at(q("T"));
  ASSERT_EQ(t.children.size(), 2u);
  const ContentModel& choice = t.children[1];
  EXPECT_EQ(choice.kind, ContentModel::Kind::Choice);
  std::vector<std::string> leaves;
  for (const ContentModel& leaf : choice.children) {
    EXPECT_EQ(leaf.kind, ContentModel::Kind::ElementLeaf);
    leaves.push_back(leaf.name.local);
  }
  EXPECT_EQ(leaves, (Names{"B", "A"}));  // the abstract head itself is left out
}

TEST(FinalPassesTest, MixedAndOrderedTypesGetAnItemList) {
  SchemaIR ir;
  IrField a = field("a", builtin(BuiltinType::Int));
  a.documentation = "of a";
  const TypeRef str = builtin(BuiltinType::String);
  // In a mixed type the element fields a and b give way to one item list. The attribute named
  // items is kept, so the new field becomes items_2.
  ComplexTypeDef& t = add_complex(ir, "T",
                                  {field("id", str, IrFieldKind::Attribute), a,
                                   field("b", named("T")),
                                   field("items", str, IrFieldKind::Attribute)});
  t.mixed = true;
  add_complex(ir, "O", {field("x", str), field("y", str)});
  ir.ordered_content_types.insert(q("O"));
  add_complex(ir, "Plain", {field("x", str)});

  ASSERT_EQ(run(ir), "");
  const ComplexTypeDef& mixed = complex(ir, "T");
  EXPECT_EQ(field_names(mixed), (Names{"id", "items", "items_2"}));
  const IrField& items = mixed.fields[2];
  // The item list has no XML name or namespace, allows 0 to unbounded items, and is typed by the
  // type name plus "Item".
  EXPECT_EQ(items.xml_name, "");
  EXPECT_EQ(items.namespace_uri, std::nullopt);
  EXPECT_EQ(items.min_occurs, 0u);
  EXPECT_EQ(items.max_occurs, std::nullopt);
  EXPECT_EQ(items.kind, IrFieldKind::Element);
  EXPECT_EQ(items.type, named("TItem"));
  EXPECT_EQ(items.documentation, "Text and child elements in document order");

  const ChoiceDef& item = *ir.find_type(q("TItem"))->choice();
  EXPECT_EQ(item.documentation, "Ordered mixed content for T");
  ASSERT_EQ(item.alternatives.size(), 3u);
  // The first alternative is "#text" as String; the former element fields follow in order.
  const ChoiceAlternative& text = item.alternatives[0];
  EXPECT_EQ(text.name, "Text");
  EXPECT_EQ(text.xml_name, "#text");
  EXPECT_EQ(text.namespace_uri, std::nullopt);
  EXPECT_EQ(text.type, builtin(BuiltinType::String));
  EXPECT_EQ(item.alternatives[1].name, "a");
  EXPECT_EQ(item.alternatives[1].namespace_uri, kNs);
  EXPECT_EQ(item.alternatives[1].type, builtin(BuiltinType::Int));
  EXPECT_EQ(item.alternatives[2].type, named("T"));  // no longer a field, so never boxed

  // Ordered content gets the same list without mixed being set: OItem has three alternatives for
  // the two fields x and y.
  EXPECT_EQ(field_names(complex(ir, "O")), (Names{"items"}));
  EXPECT_EQ(ir.find_type(q("OItem"))->choice()->alternatives.size(), 3u);
  EXPECT_EQ(field_names(complex(ir, "Plain")), (Names{"x"}));
}

TEST(FinalPassesTest, RecursionAnalysisRunsLast) {
  // The member field added for the substitution group closes the cycle, so it can only be
  // found after the substitution pass.
  SchemaIR ir;
  add_element(ir, "H", builtin(BuiltinType::String));
  add_element(ir, "M", named("T"), "H");
  ir.abstract_elements.insert(q("H"));
  // M has type T and is in H's group, so expanding field H puts m, of type T, into T itself.
  // Abstract H is removed, leaving m as the only field, which is then marked and boxed as a
  // recursion break.
  add_complex(ir, "T", {field("H", builtin(BuiltinType::String))});
  ASSERT_EQ(run(ir), "");
  const ComplexTypeDef& t = complex(ir, "T");
  ASSERT_EQ(field_names(t), (Names{"m"}));
  EXPECT_TRUE(t.fields[0].recursion_break);
  EXPECT_EQ(t.fields[0].type, TypeRef::boxed(named("T")));
}

}  // namespace
}  // namespace quorbin::core
