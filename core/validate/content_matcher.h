#pragma once

// Matching a parent's children against its content model, one child at a time. The model is
// walked directly, with a count per open particle instead of unrolled copies, so that large
// occurrence bounds cost nothing extra. UPA leaves one configuration in all but the rare case
// of nested counted repeats, where a few run side by side. A MatcherCache turns the walks into a
// deterministic automaton built as the document needs it: a state per distinct configuration
// set, an edge per child name, so that a warm step is one lookup.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/validate/model.h"

namespace quorbin::core::validate {

class MatcherCache;

class ContentMatcher {
 public:
  struct Match {
    const Particle* leaf = nullptr;     // an Element or Wildcard particle
    const Element* element = nullptr;   // Element: the declaration the child matched
  };

  // Starts on the children of an element whose content model is `root` (null: no children).
  // With a cache, steps already taken by any matcher sharing it are looked up, not walked.
  void reset(const Particle* root, MatcherCache* cache = nullptr);
  // Takes the next child; none when the model does not allow it here, and then the state stays
  // as it was, so that the following children are matched as if this one were absent.
  [[nodiscard]] std::optional<Match> step(std::optional<std::string_view> namespace_uri,
                                          std::string_view local);
  // Whether the children so far complete the model.
  [[nodiscard]] bool can_end() const;
  // The names that could come next, for messages: "a, {urn:x}b or any element".
  [[nodiscard]] std::string expected() const;

 private:
  friend class MatcherCache;
  struct Frame {
    const Particle* node = nullptr;
    uint64_t iteration = 1;
    uint32_t position = 0;
    uint64_t used = 0;  // All: the children taken in this iteration
    friend bool operator==(const Frame&, const Frame&) = default;
  };
  using Config = std::vector<Frame>;
  struct Target {
    std::optional<std::string_view> namespace_uri;
    std::string_view local;
    bool probe = false;  // collect the leaves reached instead of matching
  };

  void enter(const Particle* node, uint64_t iteration, const Target& target, Config& work);
  void advance(const Config& config, const Target& target);
  static bool rest_nullable(const Frame& frame);
  static bool may_leave(const Frame& frame);
  void emit(const Config& work, const Element* element);
  std::optional<Match> walk_step(std::optional<std::string_view> namespace_uri,
                                 std::string_view local);
  // A step the cache does not know yet: walked from the cached state, then remembered.
  [[gnu::noinline]] std::optional<Match> learn_step(std::optional<std::string_view> namespace_uri,
                                                    std::string_view local);
  [[nodiscard]] bool walk_can_end() const;

  const Particle* root_ = nullptr;
  bool started_ = false;
  // Both lists keep their vectors between steps, so that a step allocates nothing once warm:
  // the first `*_size_` entries are live.
  std::vector<Config> configs_;
  std::vector<Config> next_;
  size_t configs_size_ = 0;
  size_t next_size_ = 0;
  Config work_;
  std::optional<Match> first_match_;
  std::vector<const Particle*>* probed_ = nullptr;
  // With a cache: the state the matcher is in (then the fields above are stale), or kNoState
  // when the cache is full and the walk goes on by itself.
  MatcherCache* cache_ = nullptr;
  uint32_t state_ = UINT32_MAX;
};

// The automaton states and edges met during one validation. Not shared between threads.
class MatcherCache {
 public:
  static constexpr uint32_t kNoState = UINT32_MAX;

 private:
  friend class ContentMatcher;
  struct Edge {
    bool has_namespace = false;
    std::string namespace_uri;
    std::string local;
    uint32_t next = kNoState;
    ContentMatcher::Match match;
  };
  struct State {
    const Particle* root = nullptr;
    bool started = false;
    bool can_end = false;
    std::vector<ContentMatcher::Config> configs;
    std::vector<Edge> edges;
  };
  // Beyond these the cache stops growing (counted repeats with huge bounds, wildcards meeting
  // endless names) and the walks go on uncached.
  static constexpr size_t kMaxStates = 1 << 14;
  static constexpr size_t kMaxFrames = 1 << 17;  // over all states: a few MB at most
  static constexpr size_t kMaxEdges = 64;

  uint32_t initial(const Particle* root);
  // The state of `matcher`'s live configurations, added when new; kNoState when full.
  uint32_t intern(const ContentMatcher& matcher);

  std::deque<State> states_;  // small blocks only: see Engine::stack_
  std::unordered_map<std::string, uint32_t> index_;
  std::unordered_map<const Particle*, uint32_t> initial_;
  // In front of `initial_`: the last state met per slot of the root's address.
  struct Recent {
    const Particle* root = nullptr;
    uint32_t state = kNoState;
  };
  std::array<Recent, 64> recent_{};
  std::string key_;
  size_t frames_ = 0;
};

}  // namespace quorbin::core::validate
