// Breadth-first exploration of the deterministic automaton of a compiled content model, looking
// for a state in which two different terms could accept the same element.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/schema_parser/upa/upa_internal.h"

namespace quorbin::core::upa {
namespace {

// The sets are sorted before hashing, so equal state sets give equal hashes under this FNV-1a mix
// of the state numbers.
struct StateSetHash {
  size_t operator()(const std::vector<uint32_t>& set) const {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (uint32_t state : set) hash = (hash ^ state) * 0x100000001b3ULL;
    return static_cast<size_t>(hash);
  }
};

std::unexpected<SchemaError> budget_error() {
  return std::unexpected(SchemaError::malformed(std::string(kDeterminizationBudgetText)));
}

// This is a subset construction: each distinct epsilon-closed set of states is queued once,
// checked for overlapping terms, and then expanded by one successor set per term.
class Explorer {
 public:
  Explorer(const Automaton& automaton, WorkMeter& meter)
      : automaton_(automaton), meter_(meter), marks_(automaton.states.size(), 0) {}

  SchemaResult<void> run(std::string_view label) {
    if (SchemaResult<void> recorded = record(closure({automaton_.start})); !recorded)
      return recorded;
    while (!queue_.empty()) {
      // The reference stays valid after pop_front because the queue holds pointers into seen_, not
      // copies.
      const std::vector<uint32_t>& set = *queue_.front();
      queue_.pop_front();
      // Term number -> targets, ascending by term.
      std::map<uint32_t, std::vector<uint32_t>> moves;
      for (uint32_t state : set) {
        const std::vector<Transition>& transitions = automaton_.states[state].transitions;
        // Each state costs one unit plus its transitions, so states without transitions still use
        // up the budget.
        if (!meter_.spend(transitions.size() + 1)) return budget_error();
        for (const Transition& t : transitions) moves[t.term].push_back(t.target);
      }
      std::vector<uint32_t> terms;
      terms.reserve(moves.size());
      for (const auto& [term, targets] : moves) terms.push_back(term);
      // The terms are taken in ascending order from the map, so the pair reported is the lowest
      // one in the first set, in breadth-first order, that holds a conflict.
      auto conflict = first_overlap(automaton_.terms, terms, meter_);
      if (!conflict) return std::unexpected(std::move(conflict.error()));
      if (*conflict) {
        return std::unexpected(overlap_error(label, term_text(automaton_.terms[(*conflict)->first]),
                                             term_text(automaton_.terms[(*conflict)->second])));
      }
      for (const auto& [term, targets] : moves) {
        if (SchemaResult<void> recorded = record(closure(targets)); !recorded) return recorded;
      }
    }
    return {};
  }

 private:
  // The epsilon closure as a sorted set; charges the states and moves it looks at.
  std::vector<uint32_t> closure(const std::vector<uint32_t>& seeds) {
    std::vector<uint32_t> set;
    // A new stamp for each call marks states as visited without clearing marks_, which starts at
    // zero while stamps start at one.
    epsilon_closure(automaton_, seeds, marks_, ++stamp_, set);
    uint64_t work = seeds.size();
    for (uint32_t state : set) work += 1 + automaton_.states[state].epsilon.size();
    // An overrun here only sets a flag, because closure returns a set; record then turns the flag
    // into the error.
    if (!meter_.spend(work)) exhausted_ = true;
    std::sort(set.begin(), set.end());
    return set;
  }

  SchemaResult<void> record(std::vector<uint32_t> set) {
    if (exhausted_ || !meter_.spend(set.size() + 1)) return budget_error();
    if (seen_.contains(set)) return {};
    auto it = seen_.insert(std::move(set)).first;
    // The set is inserted before the count is checked, so the error comes when the limit is
    // exceeded by one.
    if (seen_.size() > kMaxDeterminizedSets) return budget_error();
    queue_.push_back(&*it);  // node-based set: elements stay where they are
    return {};
  }

  const Automaton& automaton_;
  WorkMeter& meter_;
  std::vector<uint32_t> marks_;
  uint32_t stamp_ = 0;
  bool exhausted_ = false;
  std::unordered_set<std::vector<uint32_t>, StateSetHash> seen_;
  std::deque<const std::vector<uint32_t>*> queue_;
};

}  // namespace

SchemaResult<void> explore(const Automaton& automaton, std::string_view label, WorkMeter& meter) {
  return Explorer(automaton, meter).run(label);
}

}  // namespace quorbin::core::upa
