/*
 * Builds Schema records and keeps their DerivationSet. build moves the builder's parts into a new,
 * not yet shared record, then derives the name lookup and the positions of the catch-all fields.
 * set_mixed_content may add the mixed branches before the record is handed out. The derivation
 * list is the one part replaced after sharing, under the set's lock, with an atomic flag that lets
 * readers skip the lock while the list is empty.
 */
#include "core/schema/schema.h"

namespace quorbin::core {

void DerivationSet::replace(std::vector<SchemaRef> derived) {
  std::unique_lock lock(mutex_);
  list_ = std::move(derived);
  // The flag is set under the write lock with release ordering; it only serves as a fast path,
  // since the list itself is always read under the read lock.
  has_any_.store(!list_.empty(), std::memory_order_release);
}

std::vector<SchemaRef> DerivationSet::snapshot() const {
  // When the flag reads false, the copy is skipped without taking the lock.
  if (!has_any()) return {};
  std::shared_lock lock(mutex_);
  return list_;
}

std::shared_ptr<Schema> Schema::build(SchemaBuilder builder) {
  // Plain new is used because the constructor is private and so out of std::make_shared's reach.
  std::shared_ptr<Schema> schema(new Schema());
  schema->type_name_ = std::move(builder.type_name);
  // An absent or empty name falls back to the type name: a name of "" with type "OrderType" gives
  // "OrderType".
  schema->name_ = builder.name && !builder.name->empty() ? std::move(*builder.name)
                                                         : schema->type_name_;
  schema->namespace_ = std::move(builder.namespace_uri);
  schema->fields_ = std::move(builder.fields);
  schema->content_pattern_ = std::move(builder.content_pattern);
  schema->abstract_ = builder.abstract;
  schema->strict_root_ = builder.strict_root;
  schema->simple_value_ = builder.simple_value;
  schema->derivations_ = std::make_shared<DerivationSet>();

  // The lookup is built from the moved fields_, whose names it views, and not from builder.fields,
  // which now holds moved-from values.
  schema->lookup_ = FieldLookup(schema->fields_);
  // A later field replaces an earlier one as the catch-all of its kind.
  for (Position i = 0; i < schema->fields_.size(); ++i) {
    switch (schema->fields_[i].kind) {
      case FieldKind::Text: schema->text_field_ = i; break;
      case FieldKind::Attributes: schema->any_attributes_field_ = i; break;
      case FieldKind::Wildcard: schema->wildcard_field_ = i; break;
      // Attribute and element fields are found by name through the lookup instead.
      case FieldKind::Attribute:
      case FieldKind::Element: break;
    }
  }
  return schema;
}

void Schema::set_mixed_content(std::vector<MixedBranch> branches, Position items_field,
                               bool element_only) {
  mixed_branches_ = std::move(branches);
  mixed_items_ = items_field;
  items_element_only_ = element_only;
}

void Schema::replace_derivations(std::vector<SchemaRef> derived) const {
  derivations_->replace(std::move(derived));
}

bool Schema::is_derivation(const Schema& candidate) const {
  return derivations_->any_of([&](const Schema& listed) {
    // Both namespaces must match as optionals, so two absent namespaces agree, while an absent one
    // never matches a present one.
    return &listed == &candidate ||
           (listed.name_ == candidate.name_ && listed.namespace_ == candidate.namespace_);
  });
}

}  // namespace quorbin::core
