// Compiles a content particle into a nondeterministic automaton whose transitions are labelled by
// term numbers, one term per compiled leaf particle.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/schema_parser/upa/upa_internal.h"

namespace quorbin::core::upa {
namespace {

struct Fragment {
  uint32_t start = 0;
  uint32_t end = 0;
};

std::unexpected<SchemaError> state_budget_error() {
  return std::unexpected(SchemaError::malformed(std::string(kStateBudgetText)));
}

class Compiler {
 public:
  explicit Compiler(CompileTables& tables) : tables_(tables) {}

  SchemaResult<Automaton> run(const UpaParticle& particle) {
    SchemaResult<Fragment> fragment = compile(particle);
    if (!fragment) return std::unexpected(std::move(fragment.error()));
    if (automaton_.moves > kMaxMoves) return state_budget_error();
    automaton_.start = fragment->start;
    return std::move(automaton_);
  }

 private:
  SchemaResult<Fragment> compile(const UpaParticle& particle) {
    if (depth_ >= kMaxCompileDepth) return state_budget_error();
    ++depth_;
    SchemaResult<Fragment> fragment = compile_variant(particle);
    --depth_;
    return fragment;
  }

  SchemaResult<Fragment> compile_variant(const UpaParticle& particle) {
    using Kind = UpaParticle::Kind;
    switch (particle.kind) {
      case Kind::Element:
        return leaf(UpaTerm{std::make_shared<const std::vector<QName>>(1, particle.name)});
      case Kind::ElementRef:
        return leaf(UpaTerm{tables_.reference_terms(particle.name)});
      case Kind::Wildcard:
        return leaf(UpaTerm{nullptr, &particle.wildcard});
      case Kind::Sequence:
        return sequence(particle);
      case Kind::Choice:
        return choice(particle);
      case Kind::All:
        return all(particle);
      case Kind::Occurs:
        return occurs(particle);
      case Kind::GroupRef:
        return group_ref(particle);
      case Kind::Extension:
        return extension(particle);
    }
    return empty();
  }

  SchemaResult<uint32_t> new_state() {
    if (automaton_.states.size() >= kMaxStates || automaton_.moves > kMaxMoves)
      return state_budget_error();
    automaton_.states.emplace_back();
    return static_cast<uint32_t>(automaton_.states.size() - 1);
  }

  SchemaResult<Fragment> new_pair() {
    SchemaResult<uint32_t> start = new_state();
    if (!start) return std::unexpected(std::move(start.error()));
    SchemaResult<uint32_t> end = new_state();
    if (!end) return std::unexpected(std::move(end.error()));
    return Fragment{*start, *end};
  }

  void epsilon(uint32_t from, uint32_t to) {
    automaton_.states[from].epsilon.push_back(to);
    ++automaton_.moves;
  }

  void transition(uint32_t from, uint32_t term, uint32_t to) {
    automaton_.states[from].transitions.push_back({term, to});
    ++automaton_.moves;
  }

  // Two states joined by an epsilon move: accepts the empty sequence only.
  SchemaResult<Fragment> empty() {
    SchemaResult<Fragment> pair = new_pair();
    if (pair) epsilon(pair->start, pair->end);
    return pair;
  }

  SchemaResult<Fragment> leaf(UpaTerm term) {
    SchemaResult<Fragment> pair = new_pair();
    if (!pair) return pair;
    auto number = static_cast<uint32_t>(automaton_.terms.size());
    automaton_.terms.push_back(std::move(term));
    transition(pair->start, number, pair->end);
    return pair;
  }

  SchemaResult<Fragment> sequence(const UpaParticle& particle) {
    SchemaResult<Fragment> pair = empty();
    if (!pair) return pair;
    Fragment result = *pair;
    for (const UpaParticle& child : particle.children) {
      SchemaResult<Fragment> inner = compile(child);
      if (!inner) return inner;
      epsilon(result.end, inner->start);
      result.end = inner->end;
    }
    return result;
  }

  SchemaResult<Fragment> choice(const UpaParticle& particle) {
    SchemaResult<Fragment> pair = new_pair();
    if (!pair) return pair;
    for (const UpaParticle& child : particle.children) {
      SchemaResult<Fragment> inner = compile(child);
      if (!inner) return inner;
      epsilon(pair->start, inner->start);
      epsilon(inner->end, pair->end);
    }
    return pair;
  }

  // Members in any order, as a loop through a hub: every member's first elements are open at
  // the start and after each member. This accepts more than the group (repeats, missing
  // required members), but in an all-group each member occurs at most once and the group is a
  // model of its own, so the conflicts it shows are those between members, as in the group; and
  // it stays linear in the members where one state per subset would not.
  SchemaResult<Fragment> all(const UpaParticle& particle) {
    SchemaResult<Fragment> pair = new_pair();
    if (!pair) return pair;
    for (const UpaParticle& child : particle.children) {
      SchemaResult<Fragment> inner = compile(child);
      if (!inner) return inner;
      epsilon(pair->start, inner->start);
      epsilon(inner->end, pair->start);
    }
    epsilon(pair->start, pair->end);
    return pair;
  }

  SchemaResult<Fragment> occurs(const UpaParticle& particle) {
    if (particle.max == 0 || particle.children.empty()) return empty();
    if (!particle.max && particle.min == std::numeric_limits<uint64_t>::max())
      return std::unexpected(SchemaError::malformed("UPA occurrence range overflows"));
    const auto [min, max] = few_copies(particle.min, particle.max);
    SchemaResult<Fragment> outer = new_pair();
    if (!outer) return outer;
    const auto first_state = static_cast<uint32_t>(automaton_.states.size());
    SchemaResult<Fragment> inner = compile(particle.children[0]);
    if (!inner) return inner;
    const auto inner_states = static_cast<uint32_t>(automaton_.states.size()) - first_state;
    const uint64_t copy_count = max ? *max : min + 1;
    std::vector<Fragment> copies{*inner};
    // Each copy adds states, so the state budget ends this loop long before a huge bound does.
    while (copies.size() < copy_count) {
      SchemaResult<uint32_t> offset = copy_states(first_state, inner_states);
      if (!offset) return std::unexpected(std::move(offset.error()));
      copies.push_back({inner->start + *offset, inner->end + *offset});
    }
    uint32_t last = outer->start;
    for (uint64_t i = 0; i < copy_count; ++i) {
      if (i >= min) epsilon(last, outer->end);
      epsilon(last, copies[i].start);
      if (!max && i == min) epsilon(copies[i].end, copies[i].start);
      last = copies[i].end;
    }
    epsilon(last, outer->end);
    return outer;
  }

  // Bounds that unroll into few copies but make the same choices as (min, max). After each copy
  // the model may only go on to another copy, may do either, or may only leave; which of these
  // occur (with whether the particle may be skipped at all) is all that decides whether it is
  // deterministic, and those stay the same when a minimum above 2 becomes 2 and a larger finite
  // maximum becomes one more than the minimum. Small bounds are unrolled as they stand.
  static std::pair<uint64_t, std::optional<uint64_t>> few_copies(uint64_t min,
                                                                 std::optional<uint64_t> max) {
    constexpr uint64_t kMaxExactCopies = 64;
    if ((max ? *max : min) <= kMaxExactCopies || (max && *max < min)) return {min, max};
    const uint64_t fewer = std::min<uint64_t>(min, 2);
    if (!max) return {fewer, std::nullopt};
    if (*max == min) return {fewer, fewer};
    return {fewer, std::max<uint64_t>(fewer, 1) + 1};
  }

  // Appends a duplicate of the `count` states from `first`, with their moves, and returns the
  // distance from each original to its copy. Those states only lead to each other.
  SchemaResult<uint32_t> copy_states(uint32_t first, uint32_t count) {
    const auto offset = static_cast<uint32_t>(automaton_.states.size()) - first;
    for (uint32_t k = 0; k < count; ++k) {
      if (SchemaResult<uint32_t> state = new_state(); !state) return std::unexpected(state.error());
    }
    for (uint32_t k = first; k < first + count; ++k) {
      const AutomatonState& original = automaton_.states[k];
      AutomatonState& copy = automaton_.states[k + offset];
      for (uint32_t to : original.epsilon) copy.epsilon.push_back(to + offset);
      for (const Transition& t : original.transitions)
        copy.transitions.push_back({t.term, t.target + offset});
      automaton_.moves += original.epsilon.size() + original.transitions.size();
    }
    return offset;
  }

  SchemaResult<Fragment> group_ref(const UpaParticle& particle) {
    std::set<QName>& in_progress = particle.original ? originals_in_progress_ : in_progress_;
    if (!in_progress.insert(particle.name).second) {
      return std::unexpected(
          SchemaError::malformed("Circular model group in UPA validation: " + qname_debug_text(particle.name)));
    }
    const auto& groups = particle.original ? tables_.original_groups : tables_.groups;
    auto it = groups.find(particle.name);
    SchemaResult<Fragment> fragment;
    if (it != groups.end()) {
      fragment = compile(*it->second);
    } else if (particle.original) {
      fragment = empty();  // the redefined document was not read: nothing to check against
    } else {
      return std::unexpected(SchemaError::resolution("Missing model group in UPA validation: " +
                                                     qname_debug_text(particle.name)));
    }
    in_progress.erase(particle.name);
    return fragment;
  }

  SchemaResult<Fragment> extension(const UpaParticle& particle) {
    std::set<QName>& in_progress = particle.original ? originals_in_progress_ : in_progress_;
    if (!in_progress.insert(particle.name).second) {
      return std::unexpected(SchemaError::malformed("Circular complex type in UPA validation: " +
                                                    qname_debug_text(particle.name)));
    }
    // A base outside the table is a built-in or simple type: no content of its own.
    const auto& types = particle.original ? tables_.original_complex_types : tables_.complex_types;
    auto it = types.find(particle.name);
    SchemaResult<Fragment> base = it == types.end() ? empty() : compile(*it->second);
    if (!base) return base;
    in_progress.erase(particle.name);
    SchemaResult<Fragment> own = particle.children.empty() ? empty() : compile(particle.children[0]);
    if (!own) return own;
    epsilon(base->end, own->start);
    return Fragment{base->start, own->end};
  }

  CompileTables& tables_;
  Automaton automaton_;
  std::set<QName> in_progress_;  // group and complex type names being expanded
  std::set<QName> originals_in_progress_;  // the same for definitions that were redefined
  size_t depth_ = 0;
};

}  // namespace

std::shared_ptr<const std::vector<QName>> CompileTables::reference_terms(const QName& element) {
  auto cached = cache_.find(element);
  if (cached != cache_.end()) return cached->second;
  // Substitution groups may form cycles; each member is expanded once.
  std::set<QName> reached{element};
  std::vector<const QName*> pending{&element};
  while (!pending.empty()) {
    const QName* head = pending.back();
    pending.pop_back();
    auto members = substitution_groups_.find(*head);
    if (members == substitution_groups_.end()) continue;
    for (const QName& member : members->second)
      if (reached.insert(member).second) pending.push_back(&member);
  }
  std::vector<QName> names;
  for (const QName& name : reached)
    if (!abstract_elements_.contains(name)) names.push_back(name);
  auto terms = std::make_shared<const std::vector<QName>>(std::move(names));
  cache_.emplace(element, terms);
  return terms;
}

void epsilon_closure(const Automaton& automaton, const std::vector<uint32_t>& seeds,
                     std::vector<uint32_t>& marks, uint32_t stamp, std::vector<uint32_t>& out) {
  const size_t first = out.size();
  for (uint32_t seed : seeds) {
    if (marks[seed] == stamp) continue;
    marks[seed] = stamp;
    out.push_back(seed);
  }
  for (size_t next = first; next < out.size(); ++next) {
    for (uint32_t to : automaton.states[out[next]].epsilon) {
      if (marks[to] == stamp) continue;
      marks[to] = stamp;
      out.push_back(to);
    }
  }
}

SchemaResult<Automaton> compile_automaton(const UpaParticle& particle, CompileTables& tables) {
  return Compiler(tables).run(particle);
}

}  // namespace quorbin::core::upa
