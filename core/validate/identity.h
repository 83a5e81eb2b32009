#pragma once

// Identity constraints while the document streams past: the elements each xs:unique, xs:key and
// xs:keyref selects below its element, the values of their fields, and the tables that must hold
// no duplicate and, for a keyref, every value it names. Tables live as long as their element is
// open; they are the only memory the validator keeps that grows with the document.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/parser/namespace_scope.h"
#include "core/validate/model.h"

namespace quorbin::core::validate {

class IdentityTracker {
 public:
  using Report = std::function<void(uint64_t offset, std::string message)>;
  explicit IdentityTracker(Report report) : report_(std::move(report)) {}

  // An element opens at `depth` (the root at 1) with its raw attribute region. True when its
  // text is a field value, which close() must then be given.
  // `type` is the element's type, whose attribute uses give attribute fields their types.
  [[nodiscard]] bool open(size_t depth, std::optional<std::string_view> ns, std::string_view local,
                          const Element* element, const Type* type, std::string_view attributes,
                          const NamespaceScope& scope, uint64_t offset);
  // The element at `depth` closes; `text` is its character data when open() asked for it, a
  // value of `type` (its simple type or simple content, or null).
  void close(size_t depth, std::string_view text, const Type* type, const NamespaceScope& scope);

 private:
  using Tuple = std::vector<std::string>;
  struct Scope {
    const IdentityConstraint* constraint;
    size_t depth;
    std::set<Tuple> keys;                                // unique, key
    std::vector<std::pair<Tuple, uint64_t>> references;  // keyref; also those deferred to a key
    std::set<Tuple> found;                               // keyref: keys from its subtree
    bool has_source = false;
  };
  struct Target {
    size_t scope;
    size_t depth;
    uint64_t offset;
    std::vector<std::optional<std::string>> values;
    std::vector<uint32_t> counts;
  };
  struct Capture {
    size_t target;
    size_t field;
    size_t depth;
  };

  [[nodiscard]] bool chain_matches(const IdentityConstraint::Path& path, size_t base,
                                   size_t depth, bool attribute_last) const;
  [[nodiscard]] bool fields_at(Target& target, size_t target_index, size_t depth,
                               const Type* type, std::string_view attributes,
                               const NamespaceScope& scope);
  void finish_target(const Target& target);
  void finish_scopes(size_t depth);

  Report report_;
  std::vector<std::pair<std::optional<std::string>, std::string>> names_;  // by depth - 1
  std::vector<Scope> scopes_;
  std::vector<Target> targets_;
  std::vector<Capture> captures_;
};

}  // namespace quorbin::core::validate
