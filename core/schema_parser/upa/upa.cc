// The UPA check over all models of one load: which models to check, in what order, and the
// cheap verdicts that spare most of them an automaton.

#include "core/schema_parser/upa/upa.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/schema_parser/upa/upa_internal.h"

namespace quorbin::core {
namespace {

using upa::WorkMeter;

// A stretch of consecutive occurrences of one element name, between min and max times, with an
// empty max meaning unbounded; name points into the particle that produced it.
struct Run {
  const QName* name = nullptr;
  uint64_t min = 0;
  std::optional<uint64_t> max;
};

// Appends the runs of `particle`; false when it does not flatten into runs.
bool flatten_runs(const UpaParticle& particle, std::vector<Run>& runs) {
  using Kind = UpaParticle::Kind;
  // A Sequence appends its children's runs in order and all_of stops at the first child that does
  // not flatten, leaving partial runs behind, which callers discard on false; Choice, All,
  // wildcards, references and the other kinds fall to the default and return false.
  switch (particle.kind) {
    case Kind::Element:
      runs.push_back({&particle.name, 1, 1});
      return true;
    case Kind::Sequence:
      return std::all_of(particle.children.begin(), particle.children.end(),
                         [&](const UpaParticle& child) { return flatten_runs(child, runs); });
    case Kind::Occurs: {
      // A particle allowed zero times adds no run but does not stop the rest of the model from
      // flattening.
      if (particle.max == 0) return true;
      std::vector<Run> inner;
      // Only the first child is read, and it must yield exactly one run, whose bounds are then
      // scaled: element a inside an Occurs of (2, 3) gives the run a{2, 3}, and that inside an
      // Occurs of (2, unbounded) gives a{4, unbounded}.
      if (particle.children.empty() || !flatten_runs(particle.children[0], inner) ||
          inner.size() != 1)
        return false;
      Run run = inner[0];
      // On overflow the model is left to the other checks instead of carrying a wrapped bound.
      if (__builtin_mul_overflow(run.min, particle.min, &run.min)) return false;
      // The product is unbounded when either factor is.
      if (!run.max || !particle.max) {
        run.max = std::nullopt;
      } else if (__builtin_mul_overflow(*run.max, *particle.max, &*run.max)) {
        return false;
      }
      runs.push_back(run);
      return true;
    }
    default:
      return false;
  }
}

enum class RunVerdict : uint8_t { NotApplicable, Pass, Fail };

// A model made of runs of one element name is decided arithmetically: each run but the last must
// have a fixed count, or the reader could not tell where one run ends.
RunVerdict judge_runs(const UpaParticle& particle) {
  std::vector<Run> runs;
  if (!flatten_runs(particle, runs)) return RunVerdict::NotApplicable;
  std::erase_if(runs, [](const Run& run) { return run.max == 0; });
  // An empty sequence leaves no runs and is not decided here.
  if (runs.empty()) return RunVerdict::NotApplicable;
  // Runs of different names are left to the automaton.
  for (const Run& run : runs)
    if (*run.name != *runs.front().name) return RunVerdict::NotApplicable;
  // Only the last run may vary, because nothing follows it in the model: a{2,2} a{0,3} passes,
  // while a{1,2} a{1,1} fails at i = 0 because 2 != 1.
  for (size_t i = 0; i + 1 < runs.size(); ++i)
    if (runs[i].max != runs[i].min) return RunVerdict::Fail;
  return RunVerdict::Pass;
}

// The all-group a model consists of (through single-child sequences and occurrences of at most
// one), or null.
const UpaParticle* sole_all_group(const UpaParticle& particle) {
  using Kind = UpaParticle::Kind;
  // The walk goes through single-child sequences and through occurrences with a finite max of at
  // most one, so sequence(occurs(0,1, all(...))) reaches the all-group; an unbounded occurrence
  // stops it because its max is empty.
  const UpaParticle* p = &particle;
  while (p->children.size() == 1 &&
         (p->kind == Kind::Sequence || (p->kind == Kind::Occurs && p->max && *p->max <= 1)))
    p = &p->children[0];
  return p->kind == Kind::All ? p : nullptr;
}

// Applies false means the other checks decide; applies true with a null duplicate means the model
// passes.
struct AllVerdict {
  bool applies = false;
  const QName* duplicate = nullptr;  // the name two members share, when they do
};

// An all-group of elements that occur at most once each is ambiguous exactly when two members
// share a name: decided without an automaton, whose subset states would grow as 2^n.
AllVerdict judge_all_group(const UpaParticle& particle) {
  using Kind = UpaParticle::Kind;
  const UpaParticle* all = sole_all_group(particle);
  if (!all) return {};
  std::map<QName, size_t> first_position;
  std::optional<std::pair<size_t, const QName*>> earliest;  // lowest first member of a pair
  for (size_t i = 0; i < all->children.size(); ++i) {
    const UpaParticle* member = &all->children[i];
    if (member->kind == Kind::Occurs) {
      // A member allowed zero times can never appear, so it cannot clash with another member.
      if (member->max == 0) continue;
      // A member that may repeat, or an occurrence without exactly one child, puts the group
      // outside this shortcut.
      if (!member->max || *member->max > 1 || member->children.size() != 1) return {};
      member = &member->children[0];
    }
    // References, wildcards and nested groups also fall back to the later checks.
    if (member->kind != Kind::Element) return {};
    auto [seen, inserted] = first_position.emplace(member->name, i);
    // The reported name is the repeated one whose first member comes earliest: for members b, a,
    // b, a, i = 2 records (0, b), and at i = 3 the earlier a at 1 is not below 0, so b stays.
    if (!inserted && (!earliest || seen->second < earliest->first))
      earliest = {seen->second, &member->name};
  }
  return {true, earliest ? earliest->second : nullptr};
}

void hash_mix(size_t& hash, size_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

void hash_namespace(size_t& hash, const std::optional<std::string>& ns) {
  // An absent namespace still mixes in a fixed constant, so it changes the hash like a present one
  // does.
  hash_mix(hash, ns ? std::hash<std::string>()(*ns) : 0x5bd1e995);
}

// Equal particles must hash alike for first_sighting to find them; collisions are settled by the
// full comparison in the bucket.
size_t particle_hash(const UpaParticle& particle) {
  size_t hash = static_cast<size_t>(particle.kind);
  hash_namespace(hash, particle.name.namespace_uri);
  hash_mix(hash, std::hash<std::string>()(particle.name.local));
  hash_mix(hash, particle.min);
  hash_mix(hash, particle.max.value_or(~uint64_t{0}));
  hash_mix(hash, static_cast<size_t>(particle.wildcard.kind));
  for (const auto& ns : particle.wildcard.names) hash_namespace(hash, ns);
  for (const UpaParticle& child : particle.children) hash_mix(hash, particle_hash(child));
  return hash;
}

// One Checker serves one load: the merged tables, the particles already checked and the work spent
// so far all span the models of that load.
class Checker {
 public:
  Checker(const std::map<QName, std::vector<QName>>& substitution_groups,
          const std::set<QName>& abstract_elements)
      : tables_(substitution_groups, abstract_elements) {}

  // All models are registered before any is checked, because compiling one model may reach types
  // and groups of any document; a later document's definition replaces an earlier one of the same
  // name.
  SchemaResult<void> run(const std::vector<UpaModel>& models) {
    std::map<QName, const UpaParticle*> redefined_types;
    std::map<QName, const UpaParticle*> redefined_groups;
    for (const UpaModel& model : models) {
      for (const auto& [name, particle] : model.complex_types) {
        auto& table = model.redefinitions.contains(name) ? redefined_types : tables_.complex_types;
        table.insert_or_assign(name, &particle);
      }
      for (const auto& [name, particle] : model.groups) {
        auto& table = model.redefinitions.contains(name) ? redefined_groups : tables_.groups;
        table.insert_or_assign(name, &particle);
      }
    }
    // The snapshot is taken before redefinitions are applied, so the original tables keep the
    // replaced definitions for a redefinition's references to itself.
    tables_.original_complex_types = tables_.complex_types;
    tables_.original_groups = tables_.groups;
    for (const auto& [name, particle] : redefined_types)
      tables_.complex_types.insert_or_assign(name, particle);
    for (const auto& [name, particle] : redefined_groups)
      tables_.groups.insert_or_assign(name, particle);
    // Checking stops at the first model that fails and returns its error.
    for (const UpaModel& model : models) {
      for (const auto& [name, particle] : model.complex_types) {
        if (auto checked = check(upa::qname_debug_text(name), particle); !checked) return checked;
      }
      for (const auto& [name, particle] : model.groups) {
        if (auto checked = check("model group " + upa::qname_debug_text(name), particle); !checked)
          return checked;
      }
      for (const auto& [label, particle] : model.anonymous_types) {
        if (auto checked = check(label, particle); !checked) return checked;
      }
    }
    return {};
  }

 private:
  SchemaResult<void> check(const std::string& label, const UpaParticle& particle) {
    // A particle equal to one already checked is skipped: run stops at the first failure, so an
    // earlier one passed.
    if (!first_sighting(particle)) return {};
    // An all-group verdict that applies is final either way, and a duplicate is reported as its
    // name overlapping itself.
    if (AllVerdict all = judge_all_group(particle); all.applies) {
      if (!all.duplicate) return {};
      const std::string text = upa::qname_debug_text(*all.duplicate);
      return std::unexpected(upa::overlap_error(label, text, text));
    }
    switch (judge_runs(particle)) {
      case RunVerdict::Pass:
        return {};
      case RunVerdict::Fail:
        return std::unexpected(SchemaError::malformed(
            "Unique Particle Attribution (UPA) violation in " + label +
            ": adjacent element occurrence ranges overlap"));
      case RunVerdict::NotApplicable:
        break;
    }
    // Compile errors return at once, without charging the load's work.
    SchemaResult<upa::Automaton> automaton = upa::compile_automaton(particle, tables_);
    if (!automaton) return std::unexpected(std::move(automaton.error()));

    // The limit is the per-model budget or what is left of the load's, whichever is smaller: after
    // 55,000,000 units the next model may use only 5,000,000.
    WorkMeter meter(std::min(upa::kMaxModelWork, upa::kMaxLoadWork - load_work_));
    // Compiling is charged once it is done: 1,000 states and 3,000 moves cost 4 × 4,000 = 16,000
    // units.
    const bool compiled_within_budget =
        meter.spend(upa::kCompileWeight * (automaton->states.size() + automaton->moves));
    SchemaResult<void> result = {};
    if (!compiled_within_budget) {
      result = std::unexpected(SchemaError::malformed(std::string(upa::kStateBudgetText)));
    } else {
      // When no two terms overlap at all, no state can hold a conflict, so the exploration is
      // skipped.
      SchemaResult<bool> overlap = upa::any_overlap(automaton->terms, meter);
      if (!overlap) result = std::unexpected(std::move(overlap.error()));
      else if (*overlap) result = upa::explore(*automaton, label, meter);
    }
    // A failed meter reports one unit over its limit; the clamp keeps load_work_ at most
    // kMaxLoadWork, so the subtraction on the next model cannot wrap.
    load_work_ += std::min(meter.used(), upa::kMaxLoadWork - load_work_);
    return result;
  }

  // False when a structurally equal particle was checked before in this load.
  bool first_sighting(const UpaParticle& particle) {
    // The stored pointers point into the models passed to run, which outlive the Checker.
    std::vector<const UpaParticle*>& bucket = checked_[particle_hash(particle)];
    for (const UpaParticle* seen : bucket)
      if (*seen == particle) return false;
    bucket.push_back(&particle);
    return true;
  }

  upa::CompileTables tables_;
  std::unordered_map<size_t, std::vector<const UpaParticle*>> checked_;
  uint64_t load_work_ = 0;
};

}  // namespace

// A fresh Checker per call keeps deduplication and the work total within one load.
SchemaResult<void> check_upa(const std::vector<UpaModel>& models,
                             const std::map<QName, std::vector<QName>>& substitution_groups,
                             const std::set<QName>& abstract_elements) {
  return Checker(substitution_groups, abstract_elements).run(models);
}

}  // namespace quorbin::core
