/*
 * Wraps the RE2 engine behind Regex and keeps one process-wide cache of facet patterns.
 * compile_regex compiles a text as given and hands back the engine's message on refusal.
 * cached_facet_pattern wraps a pattern in \A(?:…)\z, so that the unanchored search in
 * Regex::search has to cover the whole text, and it stores the result keyed by the pattern text
 * under a reader-writer lock. A null result is stored too, so a failing pattern is not recompiled
 * on lookup. facet_pattern_error and facet_pattern_matches both go through the cache.
 */
#include "core/schema/regex.h"

#include <re2/re2.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace quorbin::core {

Regex::Regex(std::unique_ptr<re2::RE2> compiled) : compiled_(std::move(compiled)) {}
Regex::~Regex() = default;

bool Regex::search(std::string_view text) const {
  // PartialMatch searches anywhere in the text; whole-text matching for facets comes only from the
  // anchors that the cache wraps around the pattern.
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *compiled_);
}

std::expected<RegexRef, std::string> compile_regex(std::string_view pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);  // the library never prints; the caller reports the message
  auto compiled =
      std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  // On refusal the RE2 object is dropped and only its error text is returned.
  if (!compiled->ok()) return std::unexpected(compiled->error());
  return std::make_shared<const Regex>(std::move(compiled));
}

namespace {

constexpr size_t kMaxCachedPatternBytes = 4096;

// Together with std::equal_to<> this makes lookup heterogeneous, so find() takes the string_view
// as it is and only the insertion builds a std::string key.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class PatternCache {
 public:
  RegexRef get(std::string_view pattern) {
    {
      std::shared_lock lock(mutex_);
      // A hit may hold null for a pattern that did not compile; it is returned as it is.
      if (auto it = entries_.find(pattern); it != entries_.end()) return it->second;
    }
    // Compile outside the lock; a concurrent insertion of the same text is equivalent.
    RegexRef compiled = compile_anchored(pattern);
    std::unique_lock lock(mutex_);
    // If another thread inserted the same text between the two locks, try_emplace keeps that entry
    // and returns it, so every caller gets the same object and the fresh compile is dropped.
    return entries_.try_emplace(std::string(pattern), std::move(compiled)).first->second;
  }

  static RegexRef compile_anchored(std::string_view pattern) {
    auto compiled = compile_regex(anchored(pattern));
    return compiled ? *compiled : nullptr;
  }

  static std::string anchored(std::string_view pattern) {
    std::string text;
    text.reserve(pattern.size() + 8);
    // The group keeps alternation inside the anchors: "a|b" becomes \A(?:a|b)\z, whereas \Aa|b\z
    // would accept "ab". The eight reserved bytes are the five of the prefix and the three of the
    // suffix.
    text.append("\\A(?:").append(pattern).append(")\\z");
    return text;
  }

 private:
  std::shared_mutex mutex_;
  std::unordered_map<std::string, RegexRef, StringHash, std::equal_to<>> entries_;
};

PatternCache& pattern_cache() {
  static auto* cache = new PatternCache();  // never destroyed: used until process exit
  return *cache;
}

}  // namespace

RegexRef cached_facet_pattern(std::string_view pattern) {
  // Over the limit, each call compiles again and nothing is stored, so no cache key is longer than
  // 4096 bytes.
  if (pattern.size() > kMaxCachedPatternBytes) return PatternCache::compile_anchored(pattern);
  return pattern_cache().get(pattern);
}

std::optional<std::string> facet_pattern_error(std::string_view pattern) {
  if (cached_facet_pattern(pattern)) return std::nullopt;
  // The cache keeps only null for a failure, so the message comes from compiling the same anchored
  // text a second time, and it refers to that wrapped text.
  auto compiled = compile_regex(PatternCache::anchored(pattern));
  return compiled ? std::nullopt : std::optional(compiled.error());
}

bool facet_pattern_matches(std::string_view pattern, std::string_view text) {
  RegexRef compiled = cached_facet_pattern(pattern);
  return compiled && compiled->search(text);
}

}  // namespace quorbin::core
