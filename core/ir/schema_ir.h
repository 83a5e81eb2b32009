#pragma once

// The XSD loader's intermediate representation: what the schema documents declare, with names
// still unresolved, anonymous types named, and complex types flattened into ordered field lists.
// Filled by the readers, resolved by the final passes, turned into Schema records by the builder.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/content_model.h"
#include "core/base/qname.h"
#include "core/ir/schema_document.h"
#include "core/schema/builtin_type.h"
#include "core/schema/restriction_facets.h"
#include "core/schema_parser/upa/upa_model.h"
#include "core/util/box.h"

namespace quorbin::core {

// How a declaration names its type.
class TypeRef {
 public:
  enum class Kind : uint8_t { Builtin, Named, Boxed, ListOf };

  TypeRef() = default;  // Builtin string
  static TypeRef builtin(BuiltinType type) { return TypeRef(Payload(type)); }
  static TypeRef named(QName name) { return TypeRef(Payload(std::move(name))); }
  // Placed by recursion analysis on a field that closes a cycle of types.
  static TypeRef boxed(TypeRef inner) { return TypeRef(Payload(Boxed{std::move(inner)})); }
  static TypeRef list_of(TypeRef item) { return TypeRef(Payload(ListOf{std::move(item)})); }

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(payload_.index()); }
  [[nodiscard]] BuiltinType builtin_type() const { return std::get<BuiltinType>(payload_); }
  [[nodiscard]] const QName& name() const { return std::get<QName>(payload_); }
  [[nodiscard]] QName& name() { return std::get<QName>(payload_); }
  // The inner reference of Boxed or ListOf.
  [[nodiscard]] const TypeRef& inner() const;
  [[nodiscard]] TypeRef& inner();
  // This reference with every Boxed wrapper looked through; ListOf stays.
  [[nodiscard]] const TypeRef& unboxed() const;
  [[nodiscard]] bool is_named() const { return unboxed().kind() == Kind::Named; }

  friend bool operator==(const TypeRef& a, const TypeRef& b);

 private:
  struct Boxed {
    Box<TypeRef> inner;
  };
  struct ListOf {
    Box<TypeRef> inner;
  };
  using Payload = std::variant<BuiltinType, QName, Boxed, ListOf>;
  explicit TypeRef(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_ = BuiltinType::String;
};

// How a field is written in XML. The codes are fixed.
enum class IrFieldKind : uint8_t { Element = 0, Attribute = 1, Text = 2, Any = 3, AnyAttributes = 4 };

// One field of a complex type or of a model group.
struct IrField {
  std::optional<uint64_t> max_occurs = 1;  // absent = unbounded
  uint64_t min_occurs = 1;
  std::optional<RestrictionFacets> facets;
  std::string name;                          // snake case of the XML name
  std::string xml_name;
  std::optional<std::string> namespace_uri;  // of xml_name; for Any: the namespace constraint text
  std::optional<std::string> default_value;
  std::optional<std::string> fixed_value;
  std::optional<std::string> documentation;
  TypeRef type;
  bool nillable = false;
  bool recursion_break = false;
  IrFieldKind kind = IrFieldKind::Element;

  // Bounded and below 2.
  [[nodiscard]] bool single_valued() const { return max_occurs && *max_occurs < 2; }
};

struct ComplexTypeDef {
  std::string name;
  std::optional<std::string> namespace_uri;
  std::vector<IrField> fields;
  std::optional<QName> base;  // xs:extension, or xs:restriction inside xs:simpleContent
  bool derived_by_restriction = false;  // `base` comes from xs:restriction
  // The derivations that `block` (or the schema's blockDefault) keeps from standing in for this
  // type through xsi:type.
  bool blocks_extension = false;
  bool blocks_restriction = false;
  std::optional<std::string> documentation;
  bool abstract = false;
  bool mixed = false;
};

struct SimpleTypeDef {
  RestrictionFacets facets;  // patterns: one entry per derivation step
  std::string name;
  std::optional<std::string> namespace_uri;
  std::optional<std::string> documentation;
  TypeRef base;
  // The xs:pattern values of this step as written, for tools that show them; `facets` holds
  // them in the engine's syntax, with those of the base types.
  std::vector<std::string> xsd_patterns;
};

struct EnumMember {
  std::string name;   // upper camel case of the value
  std::string value;  // as written
  std::optional<std::string> documentation;
};

struct EnumerationDef {
  std::string name;
  std::optional<std::string> namespace_uri;
  std::vector<EnumMember> members;
  std::optional<std::string> documentation;
  TypeRef base;
};

struct ChoiceAlternative {
  std::string name;
  std::string xml_name;  // empty for union members
  std::optional<std::string> namespace_uri;
  std::optional<std::string> documentation;
  TypeRef type;
};

// An extracted xs:choice, the ordered items of mixed content, an xs:union, or a complex type
// whose whole content is one xs:choice.
struct ChoiceDef {
  std::string name;
  std::optional<std::string> namespace_uri;
  std::vector<ChoiceAlternative> alternatives;
  std::optional<std::string> documentation;
};

// A named type definition.
class TypeDef {
 public:
  enum class Kind : uint8_t { Complex, Enumeration, Choice, Simple };

  TypeDef(ComplexTypeDef def) : payload_(std::move(def)) {}  // NOLINT: implicit by design
  TypeDef(EnumerationDef def) : payload_(std::move(def)) {}  // NOLINT
  TypeDef(ChoiceDef def) : payload_(std::move(def)) {}       // NOLINT
  TypeDef(SimpleTypeDef def) : payload_(Box<SimpleTypeDef>(std::move(def))) {}  // NOLINT

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(payload_.index()); }
  [[nodiscard]] const std::string& name() const;
  [[nodiscard]] const std::optional<std::string>& namespace_uri() const;
  [[nodiscard]] QName qname() const { return {namespace_uri(), name()}; }
  void rename(std::string name);

  // Null when the definition is of another kind.
  [[nodiscard]] ComplexTypeDef* complex() { return std::get_if<ComplexTypeDef>(&payload_); }
  [[nodiscard]] const ComplexTypeDef* complex() const {
    return std::get_if<ComplexTypeDef>(&payload_);
  }
  [[nodiscard]] EnumerationDef* enumeration() { return std::get_if<EnumerationDef>(&payload_); }
  [[nodiscard]] const EnumerationDef* enumeration() const {
    return std::get_if<EnumerationDef>(&payload_);
  }
  [[nodiscard]] ChoiceDef* choice() { return std::get_if<ChoiceDef>(&payload_); }
  [[nodiscard]] const ChoiceDef* choice() const { return std::get_if<ChoiceDef>(&payload_); }
  [[nodiscard]] SimpleTypeDef* simple();
  [[nodiscard]] const SimpleTypeDef* simple() const;

 private:
  std::variant<ComplexTypeDef, EnumerationDef, ChoiceDef, Box<SimpleTypeDef>> payload_;
};

// A top-level element declaration.
struct ElementDecl {
  std::string name;
  std::optional<std::string> namespace_uri;
  std::optional<QName> substitution_group;
  std::optional<std::string> documentation;
  TypeRef type;
  std::optional<std::string> default_value;
  std::optional<std::string> fixed_value;
  bool nillable = false;

  [[nodiscard]] QName qname() const { return {namespace_uri, name}; }
};

// Model groups (xs:group) and attribute groups are separate symbol spaces: one name may be used
// for one of each.
enum class GroupSpace : uint8_t { Model, Attribute };

struct GroupRef {
  uint64_t position = 0;  // number of fields the holder had when the reference was read
  QName group;
  // The reference (or a group around it) may occur twice or more: the group's elements repeat.
  bool repeats = false;
};

// A named model group or attribute group; its references name groups of its own space.
struct GroupDef {
  std::vector<IrField> fields;
  std::vector<GroupRef> group_refs;
};

struct PendingGroupRef {
  QName holder;  // the complex type that holds the reference
  GroupRef ref;
  GroupSpace space = GroupSpace::Model;
  uint32_t document = 0;  // LoadContext::current_document when the reference was read
  // Set when the reference stands in a choice that became this type: the group's elements are
  // its alternatives, not fields of the holder.
  std::optional<QName> into_choice;
};

struct RegisteredGroup {
  QName name;
  GroupDef group;
  GroupSpace space = GroupSpace::Model;
};

struct SchemaIR {
  std::vector<UpaModel> upa_models;
  std::optional<std::string> target_namespace;
  std::map<QName, std::vector<QName>> substitution_groups;  // head -> members, in reading order
  std::map<QName, TypeDef> types;
  std::map<QName, ElementDecl> elements;
  std::set<QName> abstract_elements;
  // Heads whose `block` (or the schema's blockDefault) stops their members from standing in.
  std::set<QName> substitution_blocked;
  std::map<QName, TypeRef> attributes;
  std::set<QName> ordered_content_types;
  std::map<QName, ContentModel> content_models;
  // Every document of the load as written, this one first; for the validator.
  std::vector<SchemaDocument> documents;

  // A later definition with the same (namespace, name) replaces the earlier one.
  void insert_type(TypeDef def);
  // Also appends the element to its head's member list when it names a substitution group.
  void insert_element(ElementDecl decl);
  // Inserts every entry of `from`, which wins on equal keys; appends substitution members and
  // the UPA models not present yet.
  void merge(const SchemaIR& from);

  [[nodiscard]] const TypeDef* find_type(const QName& name) const;
  [[nodiscard]] TypeDef* find_type(const QName& name);
  // The choice of elements that `field` stands for when it is a list of items in document
  // order: an element field without XML name typed by a choice that is not a union (an
  // extracted choice, or the items of mixed or ordered content). Null otherwise.
  [[nodiscard]] const ChoiceDef* item_choice(const IrField& field) const;
  [[nodiscard]] const ElementDecl* find_element(const QName& name) const;
  [[nodiscard]] const TypeRef* find_attribute(const QName& name) const;
};

// State shared by the documents of one load. Not shared between threads.
struct LoadContext {
  std::vector<PendingGroupRef> pending_group_refs;
  std::unordered_map<std::string, SchemaIR> document_cache;  // canonical path -> result
  std::unordered_map<std::string, std::vector<RegisteredGroup>> document_groups;
  std::unordered_set<std::string> loading;  // canonical paths being loaded
  std::map<QName, GroupDef> group_registry;
  std::map<QName, GroupDef> attribute_group_registry;
  // Every registration in order, so a document's additions can be recorded after its load.
  std::vector<RegisteredGroup> group_log;
  // The caller's catalogue: a namespace or a schemaLocation as written -> a local file, for
  // locations that are remote or missing. Read only.
  std::map<std::string, std::string, std::less<>> locations;
  // Each referenced document read, under the name errors give it, with its text: where the
  // final passes look up a name that the top-level document does not mention.
  std::vector<std::pair<std::string, std::string>> document_texts;
  uint32_t depth = 0;
  // Documents are numbered in the order their reading begins, so that what one document and
  // those it includes added can be told apart afterwards.
  uint32_t documents_begun = 0;
  uint32_t current_document = 0;

  void register_group(QName name, GroupDef group, GroupSpace space = GroupSpace::Model);
  [[nodiscard]] std::map<QName, GroupDef>& groups(GroupSpace space) {
    return space == GroupSpace::Model ? group_registry : attribute_group_registry;
  }
  [[nodiscard]] const std::map<QName, GroupDef>& groups(GroupSpace space) const {
    return space == GroupSpace::Model ? group_registry : attribute_group_registry;
  }
};

}  // namespace quorbin::core
