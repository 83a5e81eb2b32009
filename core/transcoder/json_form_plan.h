#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/schema/schema.h"

// Internal to the JSON form writers (the one over values and the binding's one over objects):
// the order in which a type's members are written and their keys as written.
namespace quorbin::core::json_form {

// The members of one type in key order with their keys written out, made once per type and
// key choice within a call. Fields that share a key form one group, of which the last present
// field is written, as a map would keep it.
struct MemberPlan {
  struct Group {
    // Quoted, with its colon (and the space after it when indenting); padded for put_padded().
    std::string key;
    size_t key_length = 0;
    uint32_t first = 0;
    uint32_t count = 0;
  };
  std::vector<Group> groups;
  std::vector<Schema::Position> positions;  // each group's fields, the last in field order first
};

// What follows a key.
[[nodiscard]] inline std::string_view colon(bool indented) { return indented ? ": " : ":"; }

[[nodiscard]] MemberPlan make_plan(const Schema& schema, bool alias, bool indented);

// The plans of one call, each made on first use. A plan stays where it is while the cache lives.
class MemberPlans {
 public:
  explicit MemberPlans(bool indented) : indented_(indented) {}

  [[nodiscard]] const MemberPlan& plan_for(const Schema& schema, bool alias) {
    // Records of a few types alternate, so a small direct-mapped memo answers most look-ups.
    const uintptr_t address = reinterpret_cast<uintptr_t>(&schema);
    Memo& memo = memo_[((address >> 4) ^ alias) % kMemoSize];
    if (memo.schema == &schema && memo.alias == alias) return *memo.plan;
    auto [it, inserted] = plans_.try_emplace({&schema, alias});
    if (inserted) it->second = make_plan(schema, alias, indented_);
    memo = {&schema, alias, &it->second};
    return it->second;
  }

 private:
  struct PlanKeyHash {
    size_t operator()(const std::pair<const Schema*, bool>& k) const {
      return std::hash<const Schema*>{}(k.first) ^ static_cast<size_t>(k.second);
    }
  };
  struct Memo {
    const Schema* schema = nullptr;
    bool alias = false;
    const MemberPlan* plan = nullptr;
  };
  static constexpr size_t kMemoSize = 16;

  const bool indented_;
  // Node-based, so the memo's plan pointers stay valid as it grows.
  std::unordered_map<std::pair<const Schema*, bool>, MemberPlan, PlanKeyHash> plans_;
  std::array<Memo, kMemoSize> memo_{};
};

}  // namespace quorbin::core::json_form
