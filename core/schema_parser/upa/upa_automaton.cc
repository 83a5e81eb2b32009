// Compiles a content particle into a nondeterministic automaton whose transitions are labelled by
// term numbers, one term per compiled leaf particle.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/schema_parser/upa/upa_internal.h"

namespace quorbin::core::upa {
namespace {

struct Fragment {
  uint32_t start = 0;
  uint32_t end = 0;
};

bool nullable(const UpaParticle& particle) {
  using Kind = UpaParticle::Kind;
  switch (particle.kind) {
    case Kind::Sequence:
    case Kind::All:
      return std::all_of(particle.children.begin(), particle.children.end(), nullable);
    case Kind::Choice:
      return std::any_of(particle.children.begin(), particle.children.end(), nullable);
    case Kind::Occurs:
      return particle.min == 0 || (!particle.children.empty() && nullable(particle.children[0]));
    default:
      return false;
  }
}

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
    // Moves grow with states everywhere but in all-groups, which check them up front.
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

  // One state per subset of members already seen; a member is entered by one of its first
  // elements and the rest of its content is not followed.
  SchemaResult<Fragment> all(const UpaParticle& particle) {
    const size_t n = particle.children.size();
    if (n > kMaxAllMembers)
      return std::unexpected(SchemaError::malformed("UPA all-group exceeds automaton state budget"));
    std::vector<std::vector<uint32_t>> first_terms(n);
    uint32_t required = 0;  // members that are not nullable, as a bit mask
    uint64_t new_moves = 0;
    for (size_t i = 0; i < n; ++i) {
      const auto first = static_cast<uint32_t>(automaton_.states.size());
      SchemaResult<Fragment> member = compile(particle.children[i]);
      if (!member) return member;
      first_terms[i] = terms_leaving_closure(first, member->start);
      if (!nullable(particle.children[i])) required |= uint32_t{1} << i;
      new_moves += first_terms[i].size() << (n == 0 ? 0 : n - 1);
    }
    if (new_moves > kMaxMoves - std::min(automaton_.moves, kMaxMoves)) return state_budget_error();
    const uint32_t subsets = uint32_t{1} << n;
    const auto base = static_cast<uint32_t>(automaton_.states.size());
    for (uint32_t mask = 0; mask <= subsets; ++mask) {  // the subsets, then the end state
      if (SchemaResult<uint32_t> state = new_state(); !state) return std::unexpected(state.error());
    }
    const uint32_t end = base + subsets;
    for (uint32_t mask = 0; mask < subsets; ++mask) {
      for (size_t i = 0; i < n; ++i) {
        const uint32_t bit = uint32_t{1} << i;
        if (mask & bit) continue;
        for (uint32_t term : first_terms[i]) transition(base + mask, term, base + (mask | bit));
      }
      if ((~mask & required) == 0) epsilon(base + mask, end);
    }
    return Fragment{base, end};
  }

  // Distinct terms of the transitions that leave the epsilon closure of `start`, whose fragment
  // holds the states from `first` on. All of them lead to the same subset state, so one
  // transition per term is enough.
  std::vector<uint32_t> terms_leaving_closure(uint32_t first, uint32_t start) {
    std::vector<bool> seen(automaton_.states.size() - first, false);
    std::vector<uint32_t> closure{start};
    seen[start - first] = true;
    std::vector<uint32_t> terms;
    for (size_t next = 0; next < closure.size(); ++next) {
      const AutomatonState& state = automaton_.states[closure[next]];
      for (const Transition& t : state.transitions) terms.push_back(t.term);
      for (uint32_t to : state.epsilon) {
        if (seen[to - first]) continue;
        seen[to - first] = true;
        closure.push_back(to);
      }
    }
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    return terms;
  }

  SchemaResult<Fragment> occurs(const UpaParticle& particle) {
    const uint64_t min = particle.min;
    const std::optional<uint64_t> max = particle.max;
    if (max == 0 || particle.children.empty()) return empty();
    if (!max && min == std::numeric_limits<uint64_t>::max())
      return std::unexpected(SchemaError::malformed("UPA occurrence range overflows"));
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
    if (!in_progress_.insert(particle.name).second) {
      return std::unexpected(
          SchemaError::malformed("Circular model group in UPA validation: " + qname_debug_text(particle.name)));
    }
    auto it = tables_.groups.find(particle.name);
    if (it == tables_.groups.end()) {
      return std::unexpected(SchemaError::resolution("Missing model group in UPA validation: " +
                                                     qname_debug_text(particle.name)));
    }
    SchemaResult<Fragment> fragment = compile(*it->second);
    in_progress_.erase(particle.name);
    return fragment;
  }

  SchemaResult<Fragment> extension(const UpaParticle& particle) {
    if (!in_progress_.insert(particle.name).second) {
      return std::unexpected(SchemaError::malformed("Circular complex type in UPA validation: " +
                                                    qname_debug_text(particle.name)));
    }
    // A base outside the table is a built-in or simple type: no content of its own.
    auto it = tables_.complex_types.find(particle.name);
    SchemaResult<Fragment> base = it == tables_.complex_types.end() ? empty() : compile(*it->second);
    if (!base) return base;
    in_progress_.erase(particle.name);
    SchemaResult<Fragment> own = particle.children.empty() ? empty() : compile(particle.children[0]);
    if (!own) return own;
    epsilon(base->end, own->start);
    return Fragment{base->start, own->end};
  }

  CompileTables& tables_;
  Automaton automaton_;
  std::set<QName> in_progress_;  // group and complex type names being expanded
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
