#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/value.h"
#include "core/schema/schema.h"

namespace quorbin::core {

// The branch of `branches` that a mixed-content item of kind `kind` is written with: the first
// branch with that kind, else the first whose element name is `kind` (items converted from
// objects may carry the element name). Null when none.
[[nodiscard]] const MixedBranch* find_branch_linear(const std::vector<MixedBranch>& branches,
                                                    std::string_view kind);

// The same look-up for all items of one mixed element. It searches linearly unless the element
// is large (64 or more branches and items, and at least half as many items as branches) and a
// sample of sixteen items finds its branches far enough down the list; then it builds hash maps
// once. The answer is the same either way. Borrows `branches` while in use.
class BranchLookup {
 public:
  void reset(const std::vector<MixedBranch>& branches, const ValueList& items);
  [[nodiscard]] const MixedBranch* find(std::string_view kind) const;
  [[nodiscard]] bool hashed() const { return hashed_; }

 private:
  void build_maps();

  const std::vector<MixedBranch>* branches_ = nullptr;
  bool hashed_ = false;
  std::unordered_map<std::string_view, const MixedBranch*> by_kind_;
  std::unordered_map<std::string_view, const MixedBranch*> by_name_;
};

}  // namespace quorbin::core
