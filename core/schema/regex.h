#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace quorbin::core {

// A compiled regular expression in the engine's own syntax. Immutable; matched from any number
// of threads at once (the engine pools its per-search scratch space).
class Regex {
 public:
  explicit Regex(std::unique_ptr<re2::RE2> compiled);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Unanchored search: is there a match anywhere in `text`?
  [[nodiscard]] bool search(std::string_view text) const;

 private:
  std::unique_ptr<re2::RE2> compiled_;
};

using RegexRef = std::shared_ptr<const Regex>;

// Compiles `pattern` as it stands. On refusal returns the engine's own message.
[[nodiscard]] std::expected<RegexRef, std::string> compile_regex(std::string_view pattern);

// The process-wide cache of facet patterns, keyed by pattern text. Returns the compiled form of
// "\A(?:" + pattern + ")\z", or null when it does not compile (the failure is remembered).
// Texts over 4096 bytes bypass the cache. Thread-safe.
[[nodiscard]] RegexRef cached_facet_pattern(std::string_view pattern);

// The engine's message when the facet pattern `pattern` does not compile, or none when it does
// (its compiled form is then in the cache).
[[nodiscard]] std::optional<std::string> facet_pattern_error(std::string_view pattern);

// Whether `pattern` (a facet pattern, implicitly anchored) matches the whole of `text`.
// A pattern that does not compile never matches.
[[nodiscard]] bool facet_pattern_matches(std::string_view pattern, std::string_view text);

}  // namespace quorbin::core
