#include "core/schema/schema.h"

namespace quorbin::core {

void DerivationSet::replace(std::vector<SchemaRef> derived) {
  std::unique_lock lock(mutex_);
  list_ = std::move(derived);
  has_any_.store(!list_.empty(), std::memory_order_release);
}

std::vector<SchemaRef> DerivationSet::snapshot() const {
  if (!has_any()) return {};
  std::shared_lock lock(mutex_);
  return list_;
}

std::shared_ptr<Schema> Schema::build(SchemaBuilder builder) {
  std::shared_ptr<Schema> schema(new Schema());
  schema->type_name_ = std::move(builder.type_name);
  schema->name_ = builder.name && !builder.name->empty() ? std::move(*builder.name)
                                                         : schema->type_name_;
  schema->namespace_ = std::move(builder.namespace_uri);
  schema->fields_ = std::move(builder.fields);
  schema->content_pattern_ = std::move(builder.content_pattern);
  schema->abstract_ = builder.abstract;
  schema->strict_root_ = builder.strict_root;
  schema->derivations_ = std::make_shared<DerivationSet>();

  // A later field replaces an earlier one under the same key or catch-all position.
  auto index = [](NameIndex& map, const std::string& xml_name, Position i) {
    map.insert_or_assign(xml_name, i);
    if (size_t colon = xml_name.find(':'); colon != std::string::npos)
      map.insert_or_assign(xml_name.substr(colon + 1), i);
  };
  for (Position i = 0; i < schema->fields_.size(); ++i) {
    const Field& f = schema->fields_[i];
    switch (f.kind) {
      case FieldKind::Attribute: index(schema->attribute_index_, f.xml_name, i); break;
      case FieldKind::Element: index(schema->element_index_, f.xml_name, i); break;
      case FieldKind::Text: schema->text_field_ = i; break;
      case FieldKind::Attributes: schema->any_attributes_field_ = i; break;
      case FieldKind::Wildcard: schema->wildcard_field_ = i; break;
    }
  }
  return schema;
}

void Schema::set_mixed_content(std::vector<MixedBranch> branches, Position items_field) {
  mixed_branches_ = std::move(branches);
  mixed_items_ = items_field;
}

std::optional<Schema::Position> Schema::element_field(std::string_view xml_name) const {
  auto it = element_index_.find(xml_name);
  if (it == element_index_.end()) return std::nullopt;
  return it->second;
}

std::optional<Schema::Position> Schema::attribute_field(std::string_view xml_name) const {
  auto it = attribute_index_.find(xml_name);
  if (it == attribute_index_.end()) return std::nullopt;
  return it->second;
}

void Schema::replace_derivations(std::vector<SchemaRef> derived) const {
  derivations_->replace(std::move(derived));
}

bool Schema::is_derivation(const Schema& candidate) const {
  return derivations_->any_of([&](const Schema& listed) {
    return &listed == &candidate ||
           (listed.name_ == candidate.name_ && listed.namespace_ == candidate.namespace_);
  });
}

}  // namespace quorbin::core
