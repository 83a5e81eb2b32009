#pragma once

// The builder of the validation model, shared by the files that compile each kind of component.
// Internal to core/validate.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ir/schema_document.h"
#include "core/validate/model.h"

namespace quorbin::core::validate {

inline constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

// A top-level component as written: its node, its document, and for a redefinition the
// component it redefines.
struct Entry {
  const SchemaDocument* document = nullptr;
  const SchemaNode* node = nullptr;
  const Entry* original = nullptr;
};

class Builder {
 public:
  explicit Builder(Model& model) : model_(model) {}

  void index(const std::vector<SchemaDocument>& documents);
  // Compiles every global component; false when nesting went past the limit.
  bool compile_all();

  // Compiling, memoized by node. `document` is the node's document.
  const Type* type_of_node(const SchemaDocument& document, const SchemaNode& node);
  // `document` and `at` say where the reference stands: inside a redefinition, a reference to
  // the redefined name means the original.
  const Type* type_named(const QName& name, const SchemaDocument* document = nullptr,
                         const SchemaNode* at = nullptr);
  // The entry a reference at (`document`, `at`) means.
  [[nodiscard]] const Entry* resolve(const std::map<QName, Entry>& space, const QName& name,
                                     const SchemaDocument& document, const SchemaNode& at) const;
  const Type* builtin(BuiltinType type);
  const Element* element_of_node(const SchemaDocument& document, const SchemaNode& node,
                                 bool global);
  const Attribute* attribute_of_node(const SchemaDocument& document, const SchemaNode& node,
                                     bool global);
  const Particle* particle_of_node(const SchemaDocument& document, const SchemaNode& node);

  // Simple types (builder_simple.cc).
  void fill_simple(Type& type, const SchemaDocument& document, const SchemaNode& node);
  // Applies the facet children of a restriction node to `type`, a copy of its base.
  void apply_facets(Type& type, const SchemaDocument& document, const SchemaNode& node);
  // Complex types (builder_complex.cc).
  void fill_complex(Type& type, const SchemaDocument& document, const SchemaNode& node);

  // Helpers.
  [[nodiscard]] const SchemaNode& child(const SchemaDocument& document, uint32_t index) const {
    return document.nodes[index];
  }
  [[nodiscard]] QName adopt(const SchemaDocument& document, QName name) const {
    if (!name.namespace_uri && document.adopted_namespace)
      name.namespace_uri = document.adopted_namespace;
    return name;
  }
  [[nodiscard]] QName declared_name(const SchemaDocument& document, const SchemaNode& node) const;
  [[nodiscard]] uint8_t derivation_set(const SchemaDocument& document, const SchemaNode& node,
                                       std::string_view attribute, std::string_view fallback,
                                       uint8_t all) const;
  const Namespaces* keep_namespaces(const SchemaNode& node);
  Particle& new_particle() { return model_.particle_store.emplace_back(); }
  [[nodiscard]] const Entry* find(const std::map<QName, Entry>& space, const QName& name) const {
    auto it = space.find(name);
    return it == space.end() ? nullptr : &it->second;
  }
  // Attribute uses and wildcard of the children of `node` (attribute, attributeGroup,
  // anyAttribute), groups expanded.
  void collect_attributes(const SchemaDocument& document, const SchemaNode& node,
                          std::vector<AttributeUse>& uses, std::vector<QName>& prohibited,
                          std::optional<Wildcard>& wildcard, const Entry* redefining, int depth);

  Model& model_;
  std::map<QName, Entry> types_, elements_, attributes_, groups_, attribute_groups_;
  std::map<QName, Entry> identity_;
  std::deque<Entry> redefined_originals_;
  std::map<const SchemaNode*, Type*> type_memo_;
  std::map<const SchemaNode*, Element*> element_memo_;
  std::map<const SchemaNode*, const Attribute*> attribute_memo_;
  std::map<const SchemaNode*, const Particle*> group_memo_;
  std::set<const SchemaNode*> in_progress_;
  std::map<int, const Type*> builtins_;
  std::vector<Particle*> element_particles_;  // candidates filled at the end
  struct IdentityOwner {
    Element* element;
    const SchemaNode* node;
    const SchemaDocument* document;
  };
  std::vector<IdentityOwner> identity_owners_;
  int depth_ = 0;
  bool too_deep_ = false;
};

// An occurrence bound or a facet's count: digits with an optional '+', surrounding whitespace
// ignored; "unbounded" and counts past 64 bits are kUnbounded. None when it is no count.
[[nodiscard]] std::optional<uint64_t> read_count(std::string_view text);

// Sequence, choice and all particles that hold no particle, and occurrence 0..0.
[[nodiscard]] bool particle_is_empty(const Particle* particle);

}  // namespace quorbin::core::validate
