/*
 * Matches a parent's children against a particle tree by keeping a set of configurations, each a
 * stack of frames from the root down to the leaf last matched. walk_step enters the root on the
 * first child and later advances every live configuration. enter recurses to the leaves, and emit
 * gathers the configurations that matched into next_, which then swaps with configs_. A
 * MatcherCache memoizes this as an automaton: states are keyed by the bytes of their
 * configurations and edges by child name, and learn_step learns each the first time it is met.
 * expected reuses enter and advance in probe mode to list the leaves that could come next.
 */
#include "core/validate/content_matcher.h"

#include <algorithm>

#include "core/validate/names.h"
#include "core/validate/wildcard.h"

namespace quorbin::core::validate {
namespace {

// Configurations beyond this many are dropped: only pathological nested counted repeats get
// near it, and dropping one can only turn a valid verdict into a false rejection.
constexpr size_t kMaxConfigs = 64;

// The first of the leaf's candidate declarations whose name equals the child's; null when none
// does.
const Element* matching_candidate(const Particle& leaf, std::optional<std::string_view> ns,
                                  std::string_view local) {
  for (const Element* candidate : leaf.candidates)
    if (same_name(candidate->name, ns, local)) return candidate;
  return nullptr;
}

}  // namespace

// The configuration vectors are kept and only their live count is cleared. With a cache the
// matcher starts in the root's initial state; kNoState there means the cache is full and every
// step is walked.
void ContentMatcher::reset(const Particle* root, MatcherCache* cache) {
  root_ = root;
  started_ = false;
  configs_size_ = 0;
  cache_ = cache;
  state_ = cache ? cache->initial(root) : MatcherCache::kNoState;
}

// The initial state of a root, created the first time the root is seen while there is room. A
// 64-slot table, indexed by the address with its low four bits dropped, answers repeats of the
// same root without a hash lookup.
uint32_t MatcherCache::initial(const Particle* root) {
  Recent& recent = recent_[(reinterpret_cast<uintptr_t>(root) >> 4) % recent_.size()];
  // A slot that recorded kNoState is not used and falls through to the map.
  if (recent.root == root && recent.state != kNoState) return recent.state;
  // A root first met while the cache is full is stored with kNoState and keeps it, since later
  // calls find the entry already present.
  auto [it, added] = initial_.try_emplace(root, kNoState);
  if (added && states_.size() < kMaxStates) {
    it->second = static_cast<uint32_t>(states_.size());
    // Not started, no configurations, and able to end exactly when there is no model or it is
    // nullable: the same answer walk_can_end gives before the first step.
    states_.push_back(State{root, false, !root || root->nullable(), {}, {}});
  }
  recent = Recent{root, it->second};
  return it->second;
}

uint32_t MatcherCache::intern(const ContentMatcher& matcher) {
  // The key: the fields of every live frame, written out (no padding bytes).
  key_.clear();
  auto put = [this](const auto& value) {
    key_.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  put(matcher.root_);
  size_t frames = 0;
  // Only the first configs_size_ configurations are live; the rest are kept storage and stay out
  // of the key, so equal live lists in equal order give equal keys.
  for (size_t i = 0; i < matcher.configs_size_; ++i) {
    const ContentMatcher::Config& config = matcher.configs_[i];
    frames += config.size();
    put(config.size());
    for (const ContentMatcher::Frame& frame : config) {
      put(frame.node);
      put(frame.iteration);
      put(frame.position);
      put(frame.used);
    }
  }
  if (auto found = index_.find(key_); found != index_.end()) return found->second;
  // When the state count or the total of frames over all states would pass its limit, nothing is
  // added and the matcher goes on walking by itself.
  if (states_.size() >= kMaxStates || frames_ + frames > kMaxFrames) return kNoState;
  frames_ += frames;
  const auto id = static_cast<uint32_t>(states_.size());
  State& state = states_.emplace_back();
  state.root = matcher.root_;
  state.started = true;
  // can_end is worked out once here, so a cached state answers it without walking.
  state.can_end = matcher.walk_can_end();
  state.configs.assign(matcher.configs_.begin(),
                       matcher.configs_.begin() + static_cast<std::ptrdiff_t>(matcher.configs_size_));
  index_.emplace(key_, id);
  return id;
}

// Records a configuration that reached a matching leaf as one to continue from on the next step.
void ContentMatcher::emit(const Config& work, const Element* element) {
  if (probed_) return;
  // The first match is kept even when its configuration is later dropped as a duplicate or past
  // the cap; its leaf is the innermost frame's particle.
  if (!first_match_) first_match_ = Match{work.back().node, element};
  if (next_size_ >= kMaxConfigs) return;
  const auto live_end = next_.begin() + static_cast<std::ptrdiff_t>(next_size_);
  // A configuration reached by two paths is kept once.
  if (std::find(next_.begin(), live_end, work) != live_end) return;
  // Reuses an old vector's storage when there is one.
  if (next_size_ < next_.size()) next_[next_size_].assign(work.begin(), work.end());
  else next_.push_back(work);
  ++next_size_;
}

// Pushes a frame for `node`, recurses to every leaf that could take the target from there, and
// pops the frame again, so `work` is as the caller left it.
void ContentMatcher::enter(const Particle* node, uint64_t iteration, const Target& target,
                           Config& work) {
  // Unbounded: every iteration past the minimum is alike, and counting them on would make each
  // repeat a configuration of its own.
  if (node->max == kUnbounded) iteration = std::min(iteration, std::max<uint64_t>(node->min, 1));
  work.push_back(Frame{node, iteration, 0, 0});
  switch (node->kind) {
    case Particle::Kind::Element:
      if (target.probe) {
        probed_->push_back(node);
      } else if (const Element* element = matching_candidate(*node, target.namespace_uri, target.local)) {
        emit(work, element);
      }
      break;
    case Particle::Kind::Wildcard:
      if (target.probe) probed_->push_back(node);
      else if (admits(node->wildcard.namespaces, target.namespace_uri)) emit(work, nullptr);
      break;
    case Particle::Kind::Sequence:
      // Children are tried in order up to and including the first that cannot be empty, since no
      // child after it can come first.
      for (uint32_t i = 0; i < node->children.size(); ++i) {
        work.back().position = i;
        enter(node->children[i], 1, target, work);
        if (!node->children[i]->nullable()) break;
      }
      break;
    case Particle::Kind::Choice:
      // Every branch of a choice may take the child.
      for (uint32_t i = 0; i < node->children.size(); ++i) {
        work.back().position = i;
        enter(node->children[i], 1, target, work);
      }
      break;
    case Particle::Kind::All:
      // Any child may come first, and `used` marks it. Only the first 64 children are tried,
      // because `used` has 64 bits.
      for (uint32_t i = 0; i < node->children.size() && i < 64; ++i) {
        work.back().position = i;
        work.back().used = uint64_t{1} << i;
        enter(node->children[i], 1, target, work);
      }
      break;
  }
  work.pop_back();
}

// Whether what remains of the frame's current iteration can be empty. For a Sequence that is the
// children after `position`, for All the children not yet used; a choice or a leaf has nothing
// left once entered.
bool ContentMatcher::rest_nullable(const Frame& frame) {
  const Particle* node = frame.node;
  switch (node->kind) {
    case Particle::Kind::Sequence:
      for (size_t i = frame.position + 1; i < node->children.size(); ++i)
        if (!node->children[i]->nullable()) return false;
      return true;
    case Particle::Kind::All:
      for (size_t i = 0; i < node->children.size() && i < 64; ++i)
        if (!(frame.used >> i & 1) && !node->children[i]->nullable()) return false;
      return true;
    default: return true;
  }
}

// Example: a particle with min 3 that is in its second iteration may be left only when its
// content_nullable flag is set.
bool ContentMatcher::may_leave(const Frame& frame) {
  return rest_nullable(frame) &&
         (frame.iteration >= frame.node->min || frame.node->content_nullable);
}

// Continues every way open from `config`, whose innermost frame is the leaf last matched. From the
// leaf upward, each level tries its next children, then a new iteration of its particle, and the
// walk moves up only while the frame may be left. Example: in a sequence of a then b, with b min 2
// and max 3, after one b the walk tries b again and stops there, since b cannot be left after one
// iteration.
void ContentMatcher::advance(const Config& config, const Target& target) {
  // `work` holds the frames from the root down to the level being tried; going up a level drops
  // the last one, so that nothing is copied twice.
  Config& work = work_;
  work.assign(config.begin(), config.end());
  for (size_t level = config.size(); level-- > 0;) {
    const Frame& frame = config[level];
    const Particle* node = frame.node;
    if (node->kind == Particle::Kind::Sequence) {
      // The next siblings, up to the first that cannot be empty.
      for (uint32_t j = frame.position + 1; j < node->children.size(); ++j) {
        work.back().position = j;
        enter(node->children[j], 1, target, work);
        if (!node->children[j]->nullable()) break;
      }
    } else if (node->kind == Particle::Kind::All) {
      // Any child not yet used in this iteration.
      for (uint32_t j = 0; j < node->children.size() && j < 64; ++j) {
        if (frame.used >> j & 1) continue;
        work.back().position = j;
        work.back().used = frame.used | uint64_t{1} << j;
        enter(node->children[j], 1, target, work);
      }
    }
    // The frame is popped first, so that a new iteration's frame takes its place at the same depth
    // instead of nesting inside it.
    work.pop_back();
    if (rest_nullable(frame) && frame.iteration < node->max)
      enter(node, frame.iteration + 1, target, work);
    // An incomplete frame keeps every outer level from moving on.
    if (!may_leave(frame)) break;
  }
}

// With a state, the edges out of it are scanned for this exact name: the local part, whether a
// namespace is present, and the URI. A hit moves the state and returns the stored match without
// walking.
std::optional<ContentMatcher::Match> ContentMatcher::step(std::optional<std::string_view> ns,
                                                          std::string_view local) {
  if (state_ == MatcherCache::kNoState) return walk_step(ns, local);
  for (const MatcherCache::Edge& edge : cache_->states_[state_].edges) {
    if (!same_short_text(edge.local, local) || edge.has_namespace != ns.has_value()) continue;
    if (ns && edge.namespace_uri != *ns) continue;
    state_ = edge.next;
    return edge.match;
  }
  return learn_step(ns, local);
}

std::optional<ContentMatcher::Match> ContentMatcher::learn_step(
    std::optional<std::string_view> ns, std::string_view local) {
  // While the cache drives the matcher its own fields are stale, so they are reloaded from the
  // cached state before walking.
  const uint32_t from = state_;
  {
    const MatcherCache::State& state = cache_->states_[from];
    root_ = state.root;
    started_ = state.started;
    configs_size_ = state.configs.size();
    // Grows only; vectors past the live count stay as storage.
    if (configs_.size() < configs_size_) configs_.resize(configs_size_);
    for (size_t i = 0; i < configs_size_; ++i)
      configs_[i].assign(state.configs[i].begin(), state.configs[i].end());
  }
  auto match = walk_step(ns, local);
  if (!match) return match;  // refused children are errors: not worth an edge
  // If interning fails, state_ becomes kNoState and the matcher goes on from its own fields, which
  // the walk has just brought up to date.
  state_ = cache_->intern(*this);
  MatcherCache::State& state = cache_->states_[from];
  // A state past kMaxEdges learns no more edges, and further names from it are walked each time.
  if (state_ != MatcherCache::kNoState && state.edges.size() < MatcherCache::kMaxEdges)
    state.edges.push_back(MatcherCache::Edge{ns.has_value(), ns ? std::string(*ns) : std::string(),
                                             std::string(local), state_, *match});
  return match;
}

std::optional<ContentMatcher::Match> ContentMatcher::walk_step(std::optional<std::string_view> ns,
                                                               std::string_view local) {
  next_size_ = 0;
  first_match_.reset();
  Target target{ns, local, false};
  if (!started_) {
    if (root_) {
      work_.clear();
      enter(root_, 1, target, work_);
    }
  } else {
    for (size_t i = 0; i < configs_size_; ++i) advance(configs_[i], target);
  }
  // On refusal nothing is swapped, so configs_ and started_ stay as they were.
  if (next_size_ == 0) return std::nullopt;
  started_ = true;
  // The old list becomes next_, kept as storage for the following step.
  std::swap(configs_, next_);
  configs_size_ = next_size_;
  return first_match_;
}

bool ContentMatcher::can_end() const {
  if (state_ != MatcherCache::kNoState) return cache_->states_[state_].can_end;
  return walk_can_end();
}

// Before the first child, the model must be absent or nullable. After it, some configuration must
// have every frame able to be left.
bool ContentMatcher::walk_can_end() const {
  if (!started_) return !root_ || root_->nullable();
  for (size_t i = 0; i < configs_size_; ++i) {
    const Config& config = configs_[i];
    bool ok = true;
    for (const Frame& frame : config) ok = ok && may_leave(frame);
    if (ok) return true;
  }
  return false;
}

std::string ContentMatcher::expected() const {
  // A cached state is turned back into a plain walker with no cache, and that walker does the
  // probing.
  if (state_ != MatcherCache::kNoState) {
    const MatcherCache::State& state = cache_->states_[state_];
    ContentMatcher walker;
    walker.root_ = state.root;
    walker.started_ = state.started;
    walker.configs_ = state.configs;
    walker.configs_size_ = state.configs.size();
    return walker.expected();
  }
  std::vector<const Particle*> leaves;
  // Probing walks the same paths as a step; the matcher's state is left as it was.
  auto* self = const_cast<ContentMatcher*>(this);
  self->probed_ = &leaves;
  Target target{std::nullopt, {}, true};
  if (!started_) {
    if (root_) {
      Config work;
      self->enter(root_, 1, target, work);
    }
  } else {
    for (size_t i = 0; i < configs_size_; ++i) self->advance(configs_[i], target);
  }
  self->probed_ = nullptr;
  std::vector<std::string> names;
  for (const Particle* leaf : leaves) {
    // Each name is listed once, in the order the walk reaches it.
    std::string name = leaf->kind == Particle::Kind::Wildcard ? "any element"
                                                               : leaf->element->name.display();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string out;
  // At most ten names are shown. Example: a, b and c give "a, b or c"; twelve names give the first
  // ten joined by commas, then ", ...".
  for (size_t i = 0; i < names.size() && i < 10; ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  if (names.size() > 10) out += ", ...";
  return out;
}

}  // namespace quorbin::core::validate
