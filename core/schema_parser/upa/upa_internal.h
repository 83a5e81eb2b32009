#pragma once

// Internals of the UPA check shared by its stages: the reader's nesting bound, the automaton that
// content models compile into, its terms, and the budgets that keep hostile schemas cheap.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/qname.h"
#include "core/base/schema_error.h"
#include "core/schema_parser/upa/upa_model.h"

namespace quorbin::core::upa {

inline constexpr size_t kMaxStates = 250'000;
inline constexpr size_t kMaxDeterminizedSets = 100'000;

// Bounds of our own. Particles nest at most this deep in the reader, so every recursion over a
// particle tree (copy, comparison, destruction, compiling) stays far from the end of the stack.
inline constexpr size_t kMaxModelNesting = 128;
// Compiling recurses through group references and extension bases as well, whose chains the
// nesting bound does not limit.
inline constexpr size_t kMaxCompileDepth = 1024;
// The state budget alone does not bound the moves between states.
inline constexpr uint64_t kMaxMoves = 4'000'000;
// Work units: closure steps, set entries and term comparisons of one model's exploration, plus
// kCompileWeight per state and move compiled (compiling costs several times more per unit).
inline constexpr uint64_t kMaxModelWork = 20'000'000;
inline constexpr uint64_t kCompileWeight = 4;
// The same units summed over a whole load, so that many models each just under the per-model
// budgets cannot add up to minutes.
inline constexpr uint64_t kMaxLoadWork = 60'000'000;

inline constexpr std::string_view kStateBudgetText =
    "UPA content model exceeds automaton state budget";
inline constexpr std::string_view kDeterminizationBudgetText =
    "UPA determinization state budget exceeded";

// Counts work against a limit; once spent it stays spent.
class WorkMeter {
 public:
  explicit WorkMeter(uint64_t limit) : limit_(limit) {}
  // False when the limit is passed.
  [[nodiscard]] bool spend(uint64_t units) {
    if (used_ > limit_ || units > limit_ - used_) {
      used_ = limit_ + 1;
      return false;
    }
    used_ += units;
    return true;
  }
  [[nodiscard]] uint64_t used() const { return used_; }

 private:
  uint64_t limit_;
  uint64_t used_ = 0;
};

// The label of a transition: an element set (sorted, unique; shared between terms of the same
// element reference) or a wildcard, borrowed from the particle it came from.
struct UpaTerm {
  std::shared_ptr<const std::vector<QName>> elements;
  const NamespaceConstraint* wildcard = nullptr;
};

struct Transition {
  uint32_t term = 0;
  uint32_t target = 0;
};

struct AutomatonState {
  std::vector<uint32_t> epsilon;
  std::vector<Transition> transitions;
};

struct Automaton {
  std::vector<AutomatonState> states;
  std::vector<UpaTerm> terms;
  uint32_t start = 0;
  uint64_t moves = 0;  // epsilon moves plus transitions
};

// Lookups the compiler needs beyond the particle: the merged tables of the load and the element
// sets of element references, each computed once per load.
class CompileTables {
 public:
  CompileTables(const std::map<QName, std::vector<QName>>& substitution_groups,
                const std::set<QName>& abstract_elements)
      : substitution_groups_(substitution_groups), abstract_elements_(abstract_elements) {}

  std::map<QName, const UpaParticle*> complex_types;
  std::map<QName, const UpaParticle*> groups;
  // The definitions that redefinitions replace, for their references to themselves.
  std::map<QName, const UpaParticle*> original_complex_types;
  std::map<QName, const UpaParticle*> original_groups;

  // The referenced element and, transitively, its substitution group, without abstract elements.
  [[nodiscard]] std::shared_ptr<const std::vector<QName>> reference_terms(const QName& element);

 private:
  const std::map<QName, std::vector<QName>>& substitution_groups_;
  const std::set<QName>& abstract_elements_;
  std::map<QName, std::shared_ptr<const std::vector<QName>>> cache_;
};

// Compiles a content particle. Fails with the budget, circularity and missing-group errors.
[[nodiscard]] SchemaResult<Automaton> compile_automaton(const UpaParticle& particle,
                                                        CompileTables& tables);

// Appends to `out` the states reachable from `seeds` by epsilon moves (seeds included), each once,
// using `marks` (one entry per state, all below `stamp`) to remember what was visited.
void epsilon_closure(const Automaton& automaton, const std::vector<uint32_t>& seeds,
                     std::vector<uint32_t>& marks, uint32_t stamp, std::vector<uint32_t>& out);

// Texts used in messages.
[[nodiscard]] std::string qname_debug_text(const QName& name);
[[nodiscard]] std::string term_text(const UpaTerm& term);
// The overlap failure of a model, from the texts of the two terms.
[[nodiscard]] SchemaError overlap_error(std::string_view label, std::string_view first,
                                        std::string_view second);

// Whether any two different terms overlap. Charges `meter`; an error when it runs out.
[[nodiscard]] SchemaResult<bool> any_overlap(const std::vector<UpaTerm>& terms, WorkMeter& meter);

// The first pair (lowest first term, then lowest second term) of overlapping terms among `ids`
// (ascending term numbers). Charges `meter`; nullopt inside the result when none overlap, an
// error when the meter runs out.
[[nodiscard]] SchemaResult<std::optional<std::pair<uint32_t, uint32_t>>> first_overlap(
    const std::vector<UpaTerm>& terms, const std::vector<uint32_t>& ids, WorkMeter& meter);

// Breadth-first exploration of the deterministic automaton; fails at the first conflict.
[[nodiscard]] SchemaResult<void> explore(const Automaton& automaton, std::string_view label,
                                         WorkMeter& meter);

}  // namespace quorbin::core::upa
