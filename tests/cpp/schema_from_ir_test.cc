/*
 * Tests build_root_schema, which turns a SchemaIR of element declarations and named type
 * definitions into a Schema tree for one chosen root. The helpers insert complex types and
 * elements under the namespace kNs and build with an optional root name. Other helpers read back
 * field names, type names and the record schema held by a field. The cases cover choosing the root
 * and how each kind of IR type maps to a field type. They also cover recursive types, derivation
 * chains, simple content extension, mixed content, content patterns and the limit on nesting
 * depth.
 */
#include "core/schema_parser/from_ir/schema_from_ir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/schema/content_pattern.h"
#include "core/schema/lexical.h"

namespace quorbin::core {
namespace {

const std::string kNs = "urn:x";
using Kind = SimpleType::Kind;
using Names = std::vector<std::string>;

QName q(std::string local) { return {kNs, std::move(local)}; }
TypeRef named(std::string local) { return TypeRef::named(q(std::move(local))); }
TypeRef builtin(BuiltinType t) { return TypeRef::builtin(t); }

// The name is used as both the field name and the XML name, and the kind defaults to an element.
IrField field(std::string name, TypeRef type, IrFieldKind kind = IrFieldKind::Element) {
  IrField f;
  f.name = f.xml_name = std::move(name);
  f.type = std::move(type);
  f.kind = kind;
  return f;
}

// The field of an extracted choice that repeats: no XML name of its own.
IrField items_field(std::string name, TypeRef type) {
  IrField f = field(std::move(name), std::move(type));
  f.xml_name.clear();
  // A max_occurs of nullopt makes the field repeat, as the field many in FieldTypes shows.
  f.max_occurs = std::nullopt;
  return f;
}

ComplexTypeDef& add_complex(SchemaIR& ir, std::string name, std::vector<IrField> fields,
                            std::optional<std::string> base = std::nullopt) {
  // name is copied into t.name before the lookup at the end moves it into the key, so the order of
  // these uses matters.
  ComplexTypeDef t;
  t.name = name;
  t.namespace_uri = kNs;
  t.fields = std::move(fields);
  if (base) t.base = q(*base);
  ir.insert_type(std::move(t));
  // insert_type takes the definition by move, so the stored copy is found again by qualified name;
  // the returned reference lets a test set further members such as mixed.
  return *ir.find_type(q(std::move(name)))->complex();
}

void add_element(SchemaIR& ir, std::optional<std::string> ns, std::string name, TypeRef type) {
  ElementDecl e;
  e.name = std::move(name);
  e.namespace_uri = std::move(ns);
  e.type = std::move(type);
  ir.insert_element(std::move(e));
}

// On failure the error is reported as a test failure and nullptr is returned.
SchemaRef build(const SchemaIR& ir, std::optional<std::string_view> root = std::nullopt) {
  Result<SchemaRef> schema = build_root_schema(ir, root);
  EXPECT_TRUE(schema.has_value()) << schema.error().message();
  return schema ? *schema : nullptr;
}

Names field_names(const Schema& s) {
  Names out;
  for (const Field& f : s.fields()) out.push_back(f.name);
  return out;
}

Names type_names(const std::vector<SchemaRef>& schemas) {
  Names out;
  for (const SchemaRef& s : schemas) out.push_back(s->type_name());
  return out;
}

// The helper looks through one level of repetition before taking the complex schema, so it serves
// both single and repeated record fields.
const Schema& nested(const Schema& s, size_t field) {
  const FieldType* t = &s.field(field).type;
  if (t->kind() == FieldType::Kind::Repeated) t = &t->item();
  return *t->complex_schema();
}

TEST(BuildRootSchemaTest, RootChoice) {
  SchemaIR ir;
  add_complex(ir, "Order", {field("id", builtin(BuiltinType::Int))});
  add_complex(ir, "Other", {});
  add_element(ir, "urn:b", "order", named("Order"));
  add_element(ir, std::nullopt, "order", builtin(BuiltinType::String));
  add_element(ir, "urn:a", "first", named("Order"));

  // No root: the first element in map order, the one without namespace.
  SchemaRef s = build(ir);
  EXPECT_EQ(s->type_name(), "order");
  // By name: elements first, any namespace, absent namespace first; then types.
  EXPECT_EQ(build(ir, "order")->field(0).type.simple_type().kind, Kind::String);
  EXPECT_EQ(build(ir, "first")->type_name(), "Order");
  EXPECT_EQ(build(ir, "Other")->type_name(), "Other");

  // An unknown root name gives a SchemaViolation error with the name quoted.
  Result<SchemaRef> missing = build_root_schema(ir, "nothing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), CoreErrorKind::SchemaViolation);
  EXPECT_EQ(missing.error().message(),
            "Schema error: Root element or type 'nothing' not found in schema");
  Result<SchemaRef> empty = build_root_schema(SchemaIR{}, std::nullopt);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "Schema error: SchemaIR contains no elements or types");

  // With no elements the root is taken from the types: A wins over B although B was inserted
  // first.
  SchemaIR types_only;
  add_complex(types_only, "B", {});
  add_complex(types_only, "A", {});
  EXPECT_EQ(build(types_only)->type_name(), "A");
}

TEST(BuildRootSchemaTest, SimpleRootsHoldOneTextField) {
  SchemaIR ir;
  ChoiceDef whole;  // a complex type whose whole content was one choice
  whole.name = "Pick";
  whole.namespace_uri = kNs;
  whole.alternatives.push_back({"a", "a", kNs, std::nullopt, builtin(BuiltinType::Int)});
  ir.insert_type(std::move(whole));
  add_element(ir, kNs, "count", builtin(BuiltinType::Int));
  add_element(ir, kNs, "pick", named("Pick"));

  // Only count is checked: an element of a builtin simple type becomes a record named after the
  // element, with one text field called value that is also its text_field.
  for (const auto& [root, kind] : {std::pair{"count", Kind::Int}}) {
    SCOPED_TRACE(root);
    SchemaRef s = build(ir, root);
    EXPECT_EQ(s->type_name(), root);
    EXPECT_EQ(s->name(), root);
    EXPECT_EQ(s->namespace_uri(), kNs);
    ASSERT_EQ(s->fields().size(), 1u);
    const Field& value = s->field(0);
    EXPECT_EQ(value.name, "value");
    EXPECT_EQ(value.xml_name, "value");
    EXPECT_EQ(value.kind, FieldKind::Text);
    EXPECT_EQ(value.type.simple_type().kind, kind);
    EXPECT_EQ(s->text_field(), 0u);
  }
}

// A ChoiceDef whose alternatives have XML names becomes a record with one field per alternative.
// The '*' alternative with namespace '##other' becomes the wildcard field, and a field typed by
// the choice holds that same record as a complex type.
TEST(BuildRootSchemaTest, WholeContentChoiceReadsAsARecordOfOptionalFields) {
  SchemaIR ir;
  ChoiceDef whole;
  whole.name = "Pick";
  whole.namespace_uri = kNs;
  whole.alternatives.push_back({"a", "a", kNs, std::nullopt, builtin(BuiltinType::Int)});
  whole.alternatives.push_back({"any", "*", "##other", std::nullopt, builtin(BuiltinType::AnyType)});
  ir.insert_type(std::move(whole));
  add_element(ir, kNs, "pick", named("Pick"));
  add_complex(ir, "Holder", {field("p", named("Pick"))});

  SchemaRef pick = build(ir, "pick");
  EXPECT_EQ(pick->type_name(), "Pick");
  EXPECT_EQ(field_names(*pick), (Names{"a", "any"}));
  EXPECT_EQ(pick->field(0).type.simple_type().kind, Kind::Int);
  EXPECT_EQ(pick->wildcard_field(), 1u);
  EXPECT_EQ(pick->field(1).namespace_uri, "##other");
  const FieldType& held = build(ir, "Holder")->field(0).type;
  ASSERT_EQ(held.kind(), FieldType::Kind::Complex);
  EXPECT_EQ(held.complex_schema()->type_name(), "Pick");
}

TEST(BuildRootSchemaTest, FieldTypes) {
  SchemaIR ir;
  EnumerationDef color;
  color.name = "Color";
  color.namespace_uri = kNs;
  color.members = {{"Red", "red", std::nullopt}, {"Blue", "blue", std::nullopt}};
  ir.insert_type(std::move(color));
  ChoiceDef number;  // a union
  number.name = "Number";
  number.namespace_uri = kNs;
  // These alternatives have empty XML names; Number is expected to become a Union whose members
  // follow the alternatives' types.
  number.alternatives.push_back(
      {"IntValue", "", std::nullopt, std::nullopt, builtin(BuiltinType::Int)});
  number.alternatives.push_back({"TValue", "", std::nullopt, std::nullopt, named("T")});
  ir.insert_type(std::move(number));
  ChoiceDef extracted;
  extracted.name = "TChoice";
  extracted.namespace_uri = kNs;
  extracted.alternatives.push_back({"a", "a", kNs, std::nullopt, builtin(BuiltinType::Int)});
  ir.insert_type(std::move(extracted));
  SimpleTypeDef small;
  small.name = "Small";
  small.namespace_uri = kNs;
  small.base = builtin(BuiltinType::Byte);
  small.facets.max_inclusive = "9";
  ir.insert_type(std::move(small));
  SimpleTypeDef alias;
  alias.name = "Alias";
  alias.namespace_uri = kNs;
  alias.base = named("Small");
  ir.insert_type(std::move(alias));
  SimpleTypeDef cyclic;  // names itself; must not recurse forever
  cyclic.name = "Cyclic";
  cyclic.namespace_uri = kNs;
  cyclic.base = named("Cyclic");
  ir.insert_type(std::move(cyclic));

  IrField many = field("many", builtin(BuiltinType::Int));
  many.max_occurs = std::nullopt;
  IrField two = field("two", TypeRef::list_of(builtin(BuiltinType::Int)));
  two.max_occurs = 2;
  IrField any = field("any", builtin(BuiltinType::AnyType), IrFieldKind::Any);
  any.namespace_uri = "##other";
  IrField with_default = field("d", builtin(BuiltinType::Short), IrFieldKind::Attribute);
  with_default.default_value = "1";
  with_default.fixed_value = "1";
  // Fields keep this order, so the indexes checked below follow it: many is 12, two 13, any 14, d
  // 15 and attrs 16.
  add_complex(ir, "T", {
      field("i", builtin(BuiltinType::UnsignedByte)),
      field("g", builtin(BuiltinType::GYear)),
      field("s", builtin(BuiltinType::Token)),
      field("li", TypeRef::list_of(builtin(BuiltinType::Int))),
      field("lt", TypeRef::list_of(named("T"))),
      field("missing", named("Missing")),
      field("color", named("Color")),
      field("number", named("Number")),
      items_field("choice", named("TChoice")),
      field("small", named("Small")),
      field("alias", named("Alias")),
      field("cyclic", named("Cyclic")),
      many, two, any, with_default,
      field("attrs", builtin(BuiltinType::AnyType), IrFieldKind::AnyAttributes),
  });

  SchemaRef s = build(ir, "T");
  const auto simple = [&](size_t i) -> const SimpleType& { return s->field(i).type.simple_type(); };
  EXPECT_EQ(simple(0).kind, Kind::Int);
  EXPECT_FALSE(read_scalar("256", simple(0), "i").has_value());  // the XSD range applies
  EXPECT_EQ(simple(1).kind, Kind::Gregorian);
  EXPECT_EQ(simple(2).kind, Kind::String);
  EXPECT_EQ(simple(3).kind, Kind::List);
  EXPECT_EQ(simple(3).base().kind, Kind::Int);
  // A list whose item is the complex type T reads as Untyped, and the unknown type Missing falls
  // back to String.
  EXPECT_EQ(simple(4).kind, Kind::Untyped);
  EXPECT_EQ(simple(5).kind, Kind::String);
  EXPECT_EQ(simple(6).kind, Kind::Enumeration);
  EXPECT_EQ(simple(6).texts, (Names{"red", "blue"}));
  EXPECT_EQ(simple(7).kind, Kind::Union);
  ASSERT_EQ(simple(7).members.size(), 2u);
  EXPECT_EQ(simple(7).members[0].kind, Kind::Int);
  // The union member naming the complex type T becomes Untyped, while the builtin member keeps
  // Int.
  EXPECT_EQ(simple(7).members[1].kind, Kind::Untyped);
  // A repeating extracted choice is a list of items; its branches carry the types.
  EXPECT_EQ(s->field(8).type.item().simple_type().kind, Kind::String);
  // mixed_items is the index of that item field, and its branches come from TChoice's
  // alternatives, so branch 0 is alternative a with type Int.
  EXPECT_EQ(s->mixed_items(), 8u);
  ASSERT_TRUE(s->items_element_only());
  EXPECT_EQ((*s->mixed_branches())[0].type.simple_type().kind, Kind::Int);
  // Small restricts Byte, which maps to Restricted over Int with the facets carried along.
  EXPECT_EQ(simple(9).kind, Kind::Restricted);
  EXPECT_EQ(simple(9).base().kind, Kind::Int);
  EXPECT_EQ(simple(9).facets->max_inclusive, "9");
  EXPECT_EQ(simple(10).kind, Kind::Restricted);  // no facets of its own: its base's type
  // Cyclic names itself as its base, and the lookup ends in String.
  EXPECT_EQ(simple(11).kind, Kind::String);

  // Unbounded max_occurs gives Repeated over the simple type; with max_occurs 2, the list field
  // two becomes Repeated over List.
  const FieldType& repeated = s->field(12).type;
  ASSERT_EQ(repeated.kind(), FieldType::Kind::Repeated);
  EXPECT_EQ(repeated.item().simple_type().kind, Kind::Int);
  ASSERT_EQ(s->field(13).type.kind(), FieldType::Kind::Repeated);
  EXPECT_EQ(s->field(13).type.item().simple_type().kind, Kind::List);

  // The Any field becomes the wildcard and keeps its namespace constraint.
  EXPECT_EQ(s->field(14).kind, FieldKind::Wildcard);
  EXPECT_EQ(s->field(14).namespace_uri, "##other");
  EXPECT_EQ(s->wildcard_field(), 14u);
  // The attribute keeps both its default and fixed values and is found by name through
  // attribute_field.
  EXPECT_EQ(s->field(15).kind, FieldKind::Attribute);
  EXPECT_EQ(s->field(15).default_value, "1");
  EXPECT_EQ(s->field(15).fixed_value, "1");
  EXPECT_EQ(s->attribute_field("d"), 15u);
  EXPECT_EQ(s->any_attributes_field(), 16u);
}

TEST(BuildRootSchemaTest, RecursionRefersBackToTheEnclosingType) {
  SchemaIR ir;
  // A boxed self-reference with min_occurs 0 and recursion_break set closes the cycle on T.
  IrField next = field("next", TypeRef::boxed(named("T")));
  next.min_occurs = 0;
  next.recursion_break = true;
  add_complex(ir, "T", {field("v", builtin(BuiltinType::Int)), next});
  add_element(ir, kNs, "T", named("T"));
  add_element(ir, kNs, "root", named("T"));

  // Nested content of a recursive type keeps its fields: the field links back to the record
  // being built instead of to an empty stand-in.
  const SchemaRef by_type_name = build(ir, "T");
  // The back reference reaches the root record itself, as the address comparison shows.
  ASSERT_TRUE(by_type_name->field(1).type.complex_link().is_back_reference());
  EXPECT_EQ(&nested(*by_type_name, 1), by_type_name.get());

  // Under another element name, T is built once more below the root, which links to itself.
  const SchemaRef by_other_name = build(ir, "root");
  const Schema& inner = nested(*by_other_name, 1);
  EXPECT_EQ(field_names(inner), (Names{"v", "next"}));
  // Address equality shows that next links to the same inner Schema object, so following it never
  // yields a new record.
  EXPECT_EQ(&nested(inner, 1), &inner);
  EXPECT_EQ(field_names(nested(inner, 1)), (Names{"v", "next"}));
}

TEST(BuildRootSchemaTest, DerivationsAndInheritedFields) {
  SchemaIR ir;
  add_complex(ir, "Base", {field("b", builtin(BuiltinType::String))});
  add_complex(ir, "Mid", {field("m", builtin(BuiltinType::String))}, "Base");
  add_complex(ir, "Leaf", {field("l", builtin(BuiltinType::String))}, "Mid");
  add_complex(ir, "Restricted", {field("r", builtin(BuiltinType::String))});  // no base
  add_complex(ir, "Holder", {field("x", named("Base"))});
  // Loop1 and Loop2 each name the other as base.
  add_complex(ir, "Loop1", {}, "Loop2");
  add_complex(ir, "Loop2", {field("z", builtin(BuiltinType::String))}, "Loop1");

  SchemaRef base = build(ir, "Base");
  EXPECT_EQ(type_names(base->derivations().snapshot()), (Names{"Leaf", "Mid"}));  // map order
  const std::vector<SchemaRef> derived = base->derivations().snapshot();
  // Inherited fields come first, most basic type first, so Leaf has b, m and then its own l.
  EXPECT_EQ(field_names(*derived[0]), (Names{"b", "m", "l"}));
  EXPECT_EQ(field_names(*derived[1]), (Names{"b", "m"}));
  // Each derived schema carries its own derivations: Mid lists Leaf, and Leaf lists none.
  EXPECT_EQ(type_names(derived[1]->derivations().snapshot()), (Names{"Leaf"}));
  EXPECT_TRUE(derived[0]->derivations().snapshot().empty());
  EXPECT_FALSE(build(ir, "Restricted")->derivations().has_any());

  // A field typed by a base type carries the derivations too.
  const SchemaRef holder = build(ir, "Holder");
  EXPECT_EQ(type_names(nested(*holder, 0).derivations().snapshot()), (Names{"Leaf", "Mid"}));

  // A cycle of bases ends where a type is met again.
  SchemaRef loop = build(ir, "Loop1");
  // Loop1 takes z from Loop2, and the walk stops on meeting Loop1 again, so Loop1's only
  // derivation is Loop2.
  EXPECT_EQ(field_names(*loop), (Names{"z"}));
  EXPECT_EQ(type_names(loop->derivations().snapshot()), (Names{"Loop2"}));
}

// Sixty types each extend the previous one, so D00 must list all 59 descendants. The two D50
// fields of Pair must share one built schema.
TEST(BuildRootSchemaTest, LongDerivationChainsAndSharedTypesBuildOnce) {
  SchemaIR ir;
  constexpr int kDepth = 60;
  add_complex(ir, "D00", {field("f", builtin(BuiltinType::String))});
  for (int i = 1; i < kDepth; ++i) {
    // Eight bytes hold 'D' or 'f', two digits and the terminator.
    char name[8], base[8], own[8];
    std::snprintf(name, sizeof name, "D%02d", i);
    std::snprintf(base, sizeof base, "D%02d", i - 1);
    std::snprintf(own, sizeof own, "f%02d", i);
    add_complex(ir, name, {field(own, builtin(BuiltinType::String))}, base);
  }
  add_complex(ir, "Pair", {field("a", named("D50")), field("b", named("D50"))});
  SchemaRef root = build(ir, "D00");
  EXPECT_EQ(root->derivations().snapshot().size(), size_t{kDepth - 1});
  SchemaRef pair = build(ir, "Pair");
  EXPECT_EQ(&nested(*pair, 0), &nested(*pair, 1));
}

TEST(BuildRootSchemaTest, SimpleContentExtensionKeepsOnlyItsOwnText) {
  SchemaIR ir;
  add_complex(ir, "Price",
              {field("value", builtin(BuiltinType::Decimal), IrFieldKind::Text),
               field("currency", builtin(BuiltinType::String), IrFieldKind::Attribute)});
  add_complex(ir, "Tagged", {field("value", builtin(BuiltinType::Int), IrFieldKind::Text),
                             field("tag", builtin(BuiltinType::String), IrFieldKind::Attribute)},
              "Price");
  add_complex(ir, "Plain", {field("note", builtin(BuiltinType::String), IrFieldKind::Attribute)},
              "Price");
  SchemaRef tagged = build(ir, "Tagged");
  // Price's text field gives way to Tagged's own, which keeps its Int type and its place after the
  // inherited attribute currency.
  EXPECT_EQ(field_names(*tagged), (Names{"currency", "value", "tag"}));
  EXPECT_EQ(tagged->field(1).type.simple_type().kind, Kind::Int);
  // Plain declares no text field, so it keeps Price's value field in Price's order and then adds
  // its own note.
  EXPECT_EQ(field_names(*build(ir, "Plain")), (Names{"value", "currency", "note"}));
}

TEST(BuildRootSchemaTest, MixedContentAndContentPattern) {
  SchemaIR ir;
  ChoiceDef item;
  item.name = "TItem";
  item.namespace_uri = kNs;
  // An alternative named "#text" with an empty TypeRef stands for character data, and its branch
  // reads as String.
  item.alternatives.push_back({"Text", "#text", std::nullopt, std::nullopt, TypeRef()});
  item.alternatives.push_back({"a", "a", kNs, std::nullopt, builtin(BuiltinType::Int)});
  item.alternatives.push_back({"b", "b", kNs, std::nullopt, named("T")});
  ir.insert_type(std::move(item));
  IrField items = field("items", named("TItem"));
  items.xml_name = "";
  items.min_occurs = 0;
  items.max_occurs = std::nullopt;
  add_complex(ir, "T", {field("id", builtin(BuiltinType::String), IrFieldKind::Attribute), items})
      .mixed = true;
  add_complex(ir, "NotMixed", {items});
  add_complex(ir, "Model", {field("x", builtin(BuiltinType::String))});
  // Model's content pattern allows one child, either x or y, independent of its declared fields.
  ir.content_models[q("Model")] =
      ContentModel::choice({ContentModel::element(q("x")), ContentModel::element(q("y"))});

  SchemaRef t = build(ir, "T");
  ASSERT_TRUE(t->mixed_branches().has_value());
  EXPECT_EQ(t->mixed_items(), 1u);
  const std::vector<MixedBranch>& branches = *t->mixed_branches();
  ASSERT_EQ(branches.size(), 3u);
  EXPECT_EQ(branches[0].kind, "Text");
  EXPECT_EQ(branches[0].name, "#text");
  EXPECT_EQ(branches[0].type.simple_type().kind, Kind::String);
  EXPECT_EQ(branches[1].namespace_uri, kNs);
  EXPECT_EQ(branches[1].type.simple_type().kind, Kind::Int);
  EXPECT_EQ(branches[2].type.complex_schema()->type_name(), "T");
  // The item list field itself reads as text.
  EXPECT_EQ(t->field(1).type.item().simple_type().kind, Kind::String);
  // A list of items outside mixed content (one inherited, say) is still read item by item.
  SchemaRef not_mixed = build(ir, "NotMixed");
  ASSERT_TRUE(not_mixed->mixed_branches().has_value());
  EXPECT_EQ(not_mixed->mixed_branches()->size(), 3u);
  // Unlike TChoice in FieldTypes, TItem has a text alternative, and items_element_only is false
  // here.
  EXPECT_FALSE(not_mixed->items_element_only());

  SchemaRef model = build(ir, "Model");
  ASSERT_NE(model->content_pattern(), nullptr);
  // The child sequence is written as "{namespace}local;" per element; two children fail the single
  // choice.
  EXPECT_TRUE(content_matches(*model, "{urn:x}y;"));
  EXPECT_FALSE(content_matches(*model, "{urn:x}x;{urn:x}y;"));
  // T has no entry in content_models, so it gets no pattern.
  EXPECT_EQ(t->content_pattern(), nullptr);
}

TEST(SchemaFromIrTest, OverlyDeepChainOfTypesFailsInsteadOfExhaustingTheStack) {
  SchemaIR ir;
  // Each of 5000 types holds the next, so building from T0 nests far past the limit and must
  // return the depth error.
  for (int i = 0; i < 5000; ++i)
    add_complex(ir, "T" + std::to_string(i), {field("next", named("T" + std::to_string(i + 1)))});
  add_complex(ir, "T5000", {});
  Result<SchemaRef> schema = build_root_schema(ir, "T0");
  ASSERT_FALSE(schema);
  EXPECT_EQ(schema.error().message(), "Schema error: Type definitions nest deeper than 512 levels");
  // From T4600 the chain has 400 more types, which stays under the limit of 512.
  EXPECT_TRUE(build_root_schema(ir, "T4600"));  // 400 levels are fine
}

}  // namespace
}  // namespace quorbin::core
