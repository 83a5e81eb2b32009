/*
 * Tests building a Schema from a SchemaBuilder: the name fallback, the lookup indices built over
 * fields by kind, derivation matching, mixed content, recursion through a back reference and deep
 * copying of FieldType. Each test calls Schema::build once and then inspects the result only
 * through its accessors. Derivations and mixed content are set on the built schema afterwards. The
 * field helper supplies an XML name equal to the field name when none is given.
 */
#include "core/schema/schema.h"

#include <gtest/gtest.h>

namespace quorbin::core {
namespace {

// xml_name is assigned before name is moved from, so the fallback copies the original name.
// Swapping these two lines would leave xml_name empty.
Field field(std::string name, FieldKind kind, std::string xml_name = "") {
  Field f;
  f.xml_name = xml_name.empty() ? name : xml_name;
  f.name = std::move(name);
  f.kind = kind;
  return f;
}

TEST(SchemaTest, TypeWithoutFieldsHasEmptyIndices) {
  auto s = Schema::build({.type_name = "Empty"});
  EXPECT_EQ(s->name(), "Empty");
  EXPECT_TRUE(s->fields().empty());
  EXPECT_FALSE(s->text_field());
  EXPECT_FALSE(s->any_attributes_field());
  EXPECT_FALSE(s->wildcard_field());
  EXPECT_FALSE(s->element_field(""));
  EXPECT_FALSE(s->derivations().has_any());
}

// "p:code" is indexed under both its full name and its local name "code". The later field 1, whose
// XML name is exactly "code", takes over the bare name. Attribute "x:id" answers to "id" only
// among attributes, and of the two Text fields the later one (index 4) wins.
TEST(SchemaTest, PrefixedNamesAreIndexedTwiceAndLaterFieldsWin) {
  SchemaBuilder b{.type_name = "T", .name = "root"};
  b.fields.push_back(field("code", FieldKind::Element, "p:code"));
  b.fields.push_back(field("other", FieldKind::Element, "code"));
  b.fields.push_back(field("id", FieldKind::Attribute, "x:id"));
  b.fields.push_back(field("t1", FieldKind::Text));
  b.fields.push_back(field("t2", FieldKind::Text));
  b.fields.push_back(field("any", FieldKind::Wildcard));
  b.fields.push_back(field("attrs", FieldKind::Attributes));
  b.fields.push_back(field("empty", FieldKind::Element, ""));
  // field() would replace an empty XML name with "empty", so it is cleared afterwards to index an
  // element under the empty name.
  b.fields.back().xml_name = "";
  auto s = Schema::build(std::move(b));
  EXPECT_EQ(s->name(), "root");
  EXPECT_EQ(s->element_field("p:code"), 0u);
  EXPECT_EQ(s->element_field("code"), 1u);
  EXPECT_EQ(s->attribute_field("x:id"), 2u);
  EXPECT_EQ(s->attribute_field("id"), 2u);
  EXPECT_FALSE(s->element_field("id"));
  EXPECT_EQ(s->text_field(), 4u);
  EXPECT_EQ(s->wildcard_field(), 5u);
  EXPECT_EQ(s->any_attributes_field(), 6u);
  EXPECT_EQ(s->element_field(""), 7u);
}

TEST(SchemaTest, EmptyNameOverrideFallsBackToTypeName) {
  auto s = Schema::build({.type_name = "T", .name = ""});
  EXPECT_EQ(s->name(), "T");
}

// A derivation matches the same object or another schema with equal type name and namespace. A
// different or absent namespace does not match, and replacing the list with an empty one removes
// every match.
TEST(SchemaTest, DerivationsMatchByIdentityOrByNameAndNamespace) {
  auto base = Schema::build({.type_name = "Base"});
  auto derived = Schema::build({.type_name = "D", .namespace_uri = "urn:a"});
  auto same_name = Schema::build({.type_name = "D", .namespace_uri = "urn:a"});
  auto other_ns = Schema::build({.type_name = "D", .namespace_uri = "urn:b"});
  auto no_ns = Schema::build({.type_name = "D"});
  EXPECT_FALSE(base->is_derivation(*derived));
  base->replace_derivations({derived});
  EXPECT_TRUE(base->derivations().has_any());
  EXPECT_TRUE(base->is_derivation(*derived));
  EXPECT_TRUE(base->is_derivation(*same_name));
  EXPECT_FALSE(base->is_derivation(*other_ns));
  EXPECT_FALSE(base->is_derivation(*no_ns));
  base->replace_derivations({});
  EXPECT_FALSE(base->derivations().has_any());
  EXPECT_FALSE(base->is_derivation(*derived));
}

TEST(SchemaTest, MixedContentIsSetBeforeSharing) {
  auto s = Schema::build({.type_name = "M"});
  EXPECT_FALSE(s->mixed_branches());
  // The mixed content is installed while the schema is still held only by this test, before any
  // other owner sees it.
  s->set_mixed_content({MixedBranch{"#text", "#text", std::nullopt,
                                    FieldType::simple(SimpleType::of(SimpleType::Kind::String))}},
                       0);
  ASSERT_TRUE(s->mixed_branches());
  EXPECT_EQ(s->mixed_branches()->front().name, "#text");
}

// A tree node holding a list of nodes: the inner field refers back to the type being built.
TEST(SchemaTest, RecursiveTypeThroughBackReferenceDoesNotLeak) {
  std::weak_ptr<const Schema> observed;
  {
    // The slot exists before the schema so the field can point into it. It is filled only after
    // build returns, which closes the cycle from node to field to slot.
    auto slot = std::make_shared<SchemaBackRef>();
    SchemaBuilder b{.type_name = "Node"};
    Field children = field("children", FieldKind::Element);
    children.type = FieldType::repeated(FieldType::complex(SchemaLink::back(slot)));
    b.fields.push_back(std::move(children));
    SchemaRef node = Schema::build(std::move(b));
    slot->target = node;
    const FieldType& item = node->field(0).type.item();
    EXPECT_TRUE(item.complex_link().is_back_reference());
    EXPECT_EQ(item.complex_schema(), node.get());
    // shared() hands out an owning pointer to the target, while the slot itself holds it only
    // weakly, as the expiry check below shows.
    EXPECT_EQ(item.complex_link().shared(), node);
    observed = node;
  }
  // Once the last owning pointer leaves the block, the node is destroyed despite its field
  // referring back to it.
  EXPECT_TRUE(observed.expired());
}

TEST(SchemaTest, FieldTypesCopyDeeplyAndShareComplexTypes) {
  auto inner = Schema::build({.type_name = "Inner"});
  FieldType t = FieldType::repeated(FieldType::repeated(FieldType::complex(SchemaRef(inner))));
  FieldType copy = t;
  EXPECT_EQ(copy.kind(), FieldType::Kind::Repeated);
  EXPECT_EQ(copy.item().item().complex_schema(), inner.get());
  // Different addresses of the inner item show that the copy duplicated the nested Repeated
  // wrappers. The complex schema pointer is still the same Inner object.
  EXPECT_NE(&copy.item(), &t.item());
}

}  // namespace
}  // namespace quorbin::core
