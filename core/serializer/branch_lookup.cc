#include "core/serializer/branch_lookup.h"

namespace quorbin::core {

namespace {

constexpr size_t kLargeCount = 64;
constexpr size_t kSamples = 16;
constexpr std::string_view kTextKind = "#text";

// The kind of a mixed item, when it has a usable one.
[[nodiscard]] const std::string* item_kind(const Value& item) {
  if (!item.is(Value::Kind::Object)) return nullptr;
  const Value* kind = item.as_object().find("kind");
  return kind && kind->is(Value::Kind::String) ? &kind->as_string() : nullptr;
}

// Whether the sampled items' branches sit deep enough in the list for hashing to pay: more than
// three found, at an average 1-based position of sixteen or more.
[[nodiscard]] bool sample_favours_hashing(const std::vector<MixedBranch>& branches,
                                          const ValueList& items) {
  const size_t stride = items.size() / kSamples;
  size_t sum = 0, hits = 0;
  for (size_t i = 0; i < kSamples; ++i) {
    const std::string* kind = item_kind(items[(17 * i + 7) % stride + i * stride]);
    if (!kind || *kind == kTextKind) continue;
    if (const MixedBranch* branch = find_branch_linear(branches, *kind)) {
      sum += static_cast<size_t>(branch - branches.data()) + 1;
      ++hits;
    }
  }
  return hits > 3 && sum >= 16 * hits;
}

}  // namespace

const MixedBranch* find_branch_linear(const std::vector<MixedBranch>& branches,
                                      std::string_view kind) {
  for (const MixedBranch& b : branches)
    if (b.kind == kind) return &b;
  for (const MixedBranch& b : branches)
    if (b.name == kind) return &b;
  return nullptr;
}

void BranchLookup::reset(const std::vector<MixedBranch>& branches, const ValueList& items) {
  branches_ = &branches;
  hashed_ = branches.size() >= kLargeCount && items.size() >= kLargeCount &&
            2 * items.size() >= branches.size() && sample_favours_hashing(branches, items);
  if (hashed_) build_maps();
}

void BranchLookup::build_maps() {
  by_kind_.clear();
  by_name_.clear();
  by_kind_.reserve(branches_->size());
  by_name_.reserve(branches_->size());
  // try_emplace keeps the first branch of each kind and name, as the linear search finds it.
  for (const MixedBranch& b : *branches_) {
    by_kind_.try_emplace(b.kind, &b);
    by_name_.try_emplace(b.name, &b);
  }
}

const MixedBranch* BranchLookup::find(std::string_view kind) const {
  if (!branches_) return nullptr;
  if (!hashed_) return find_branch_linear(*branches_, kind);
  if (auto it = by_kind_.find(kind); it != by_kind_.end()) return it->second;
  if (auto it = by_name_.find(kind); it != by_name_.end()) return it->second;
  return nullptr;
}

}  // namespace quorbin::core
