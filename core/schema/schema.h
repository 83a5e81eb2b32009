#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/schema/field_lookup.h"
#include "core/schema/regex.h"
#include "core/schema/simple_type.h"
#include "core/util/box.h"

namespace quorbin::core {

class Schema;
using SchemaRef = std::shared_ptr<const Schema>;

// How a field is written in XML.
enum class FieldKind : uint8_t { Attribute, Element, Text, Attributes, Wildcard };

// The target of a back reference: a type that is still being built when something inside it
// refers to it. The builder fills `target` once the type exists. Holding only a weak reference
// keeps recursive graphs free of ownership cycles.
struct SchemaBackRef {
  std::weak_ptr<const Schema> target;
};

// A reference from a field to a nested complex type: either an owning shared reference (the
// usual case) or a back reference to an enclosing type that owns this field (recursive types).
class SchemaLink {
 public:
  SchemaLink() = default;
  explicit SchemaLink(SchemaRef owned) : owned_(std::move(owned)) {}
  static SchemaLink back(std::shared_ptr<SchemaBackRef> slot) {
    SchemaLink link;
    link.back_ = std::move(slot);
    return link;
  }

  // The referenced type, or null when a back reference has not been filled or has expired.
  [[nodiscard]] const Schema* get() const {
    if (owned_) return owned_.get();
    return back_ ? back_->target.lock().get() : nullptr;
  }
  // A shared reference to the type (null as for get()).
  [[nodiscard]] SchemaRef shared() const {
    if (owned_) return owned_;
    return back_ ? back_->target.lock() : nullptr;
  }
  [[nodiscard]] bool is_back_reference() const { return back_ != nullptr; }

 private:
  SchemaRef owned_;
  std::shared_ptr<SchemaBackRef> back_;
};

// What a field holds: a scalar, repeated occurrences of an inner type, or a nested complex type.
struct FieldType {
  enum class Kind : uint8_t { Simple, Repeated, Complex };

  static FieldType simple(SimpleType type) { return FieldType(std::move(type)); }
  static FieldType repeated(FieldType item) { return FieldType(Box<FieldType>(std::move(item))); }
  static FieldType complex(SchemaLink link) { return FieldType(std::move(link)); }
  static FieldType complex(SchemaRef schema) { return FieldType(SchemaLink(std::move(schema))); }

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(payload_.index()); }
  [[nodiscard]] const SimpleType& simple_type() const { return std::get<SimpleType>(payload_); }
  [[nodiscard]] const FieldType& item() const { return *std::get<Box<FieldType>>(payload_); }
  [[nodiscard]] const SchemaLink& complex_link() const { return std::get<SchemaLink>(payload_); }
  [[nodiscard]] const Schema* complex_schema() const { return complex_link().get(); }

 private:
  explicit FieldType(SimpleType t) : payload_(std::move(t)) {}
  explicit FieldType(Box<FieldType> t) : payload_(std::move(t)) {}
  explicit FieldType(SchemaLink t) : payload_(std::move(t)) {}

  std::variant<SimpleType, Box<FieldType>, SchemaLink> payload_;
};

struct Field {
  std::string name;      // the Python-side name
  std::string xml_name;  // as written in XML; may carry a "prefix:"
  std::optional<std::string> namespace_uri;
  std::optional<std::string> default_value;
  std::optional<std::string> fixed_value;
  FieldType type = FieldType::simple(SimpleType::of(SimpleType::Kind::String));
  FieldKind kind = FieldKind::Element;
};

// One allowed child element of a type with ordered mixed content. The name "#text" stands for
// character data; the name "*" for any element its namespace constraint admits (held in
// `namespace_uri`, as for a Wildcard field), kept as a captured element.
struct MixedBranch {
  static constexpr std::string_view kWildcardName = "*";

  std::string kind;
  std::string name;
  std::optional<std::string> namespace_uri;
  FieldType type;
};

// The concrete types that may stand in for a type through xsi:type. Filled after the owning
// Schema is shared, so it sits behind its own reader-writer lock. Thread-safe.
class DerivationSet {
 public:
  [[nodiscard]] bool has_any() const { return has_any_.load(std::memory_order_acquire); }
  // Replaces the whole list under the write lock.
  void replace(std::vector<SchemaRef> derived);
  // A copy of the list taken under the read lock.
  [[nodiscard]] std::vector<SchemaRef> snapshot() const;
  // Calls `visit` on each listed type under the read lock until it returns true.
  template <class Visit>
  bool any_of(Visit&& visit) const {
    if (!has_any()) return false;
    std::shared_lock lock(mutex_);
    for (const SchemaRef& s : list_)
      if (visit(*s)) return true;
    return false;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::vector<SchemaRef> list_;
  std::atomic<bool> has_any_{false};
};

// Everything a Schema is built from.
struct SchemaBuilder {
  std::string type_name;
  std::optional<std::string> name;  // element name override; the type name when absent or empty
  std::optional<std::string> namespace_uri;
  std::vector<Field> fields;
  RegexRef content_pattern;  // null: any children in any order
  bool abstract = false;
  bool strict_root = false;
  // Stands for a simple-typed element: its text field holds the element's value, and an empty
  // element has the empty text as its value (or the field's default) rather than none.
  bool simple_value = false;
};

// One compiled complex type. Immutable once shared, except its DerivationSet.
class Schema : public std::enable_shared_from_this<Schema> {
 public:
  using Position = FieldLookup::Position;

  // Not copied: the lookup views the names of this very object's fields.
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  // Builds the type with its indices, no mixed branches and an empty DerivationSet. Never fails.
  // The result is not yet shared: the builder may still call set_mixed_content().
  [[nodiscard]] static std::shared_ptr<Schema> build(SchemaBuilder builder);

  // Only while the builder holds the sole reference, before the Schema is handed out.
  // Mixed content: the items are the whole content, character data included. `element_only`:
  // the items are the children that a choice covers within element-only content; character
  // data is no item, and the other element fields keep their places around the items.
  void set_mixed_content(std::vector<MixedBranch> branches, Position items_field,
                         bool element_only = false);

  const std::string& type_name() const { return type_name_; }
  const std::string& name() const { return name_; }
  const std::optional<std::string>& namespace_uri() const { return namespace_; }
  const std::vector<Field>& fields() const { return fields_; }
  const Field& field(Position position) const { return fields_[position]; }
  std::optional<Position> text_field() const { return text_field_; }
  std::optional<Position> any_attributes_field() const { return any_attributes_field_; }
  std::optional<Position> wildcard_field() const { return wildcard_field_; }
  std::optional<Position> element_field(std::string_view xml_name) const {
    return lookup_.element(xml_name);
  }
  std::optional<Position> attribute_field(std::string_view xml_name) const {
    return lookup_.attribute(xml_name);
  }
  const FieldLookup& lookup() const { return lookup_; }
  const std::optional<std::vector<MixedBranch>>& mixed_branches() const { return mixed_branches_; }
  Position mixed_items() const { return mixed_items_; }
  bool items_element_only() const { return items_element_only_; }
  const RegexRef& content_pattern() const { return content_pattern_; }
  bool is_abstract() const { return abstract_; }
  bool strict_root() const { return strict_root_; }
  bool simple_value() const { return simple_value_; }
  const DerivationSet& derivations() const { return *derivations_; }
  const std::shared_ptr<DerivationSet>& derivation_set() const { return derivations_; }

  // Replaces the derived types wholesale.
  void replace_derivations(std::vector<SchemaRef> derived) const;
  // Whether `candidate` is listed as a derivation: the same record, or the same name and
  // namespace. False without locking when the set is empty.
  [[nodiscard]] bool is_derivation(const Schema& candidate) const;

 private:
  Schema() = default;

  std::string type_name_;
  std::string name_;
  std::optional<std::string> namespace_;
  std::vector<Field> fields_;
  std::optional<Position> text_field_;
  std::optional<Position> any_attributes_field_;
  std::optional<Position> wildcard_field_;
  FieldLookup lookup_;  // views the names of fields_
  std::optional<std::vector<MixedBranch>> mixed_branches_;
  Position mixed_items_ = 0;
  bool items_element_only_ = false;
  RegexRef content_pattern_;
  bool abstract_ = false;
  bool strict_root_ = false;
  bool simple_value_ = false;
  std::shared_ptr<DerivationSet> derivations_;
};

}  // namespace quorbin::core
