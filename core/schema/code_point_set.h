#pragma once

// A set of Unicode code points as sorted closed ranges, with the set arithmetic that XSD
// character classes need (the engine has no class subtraction, so the translator computes it).

#include <cstdint>
#include <vector>

namespace quorbin::core {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

class CodePointSet {
 public:
  struct Range {
    char32_t first;
    char32_t last;
  };

  CodePointSet() = default;
  [[nodiscard]] static CodePointSet of(char32_t first, char32_t last);

  // Adds [first, last]; ranges may come in any order. first <= last <= kMaxCodePoint.
  void add(char32_t first, char32_t last);
  void add(const CodePointSet& other);

  // Every code point from 0 to kMaxCodePoint that is not in this set.
  [[nodiscard]] CodePointSet complement() const;
  [[nodiscard]] CodePointSet minus(const CodePointSet& other) const;
  [[nodiscard]] bool contains(char32_t cp) const;

  // Disjoint, non-adjacent, ascending.
  [[nodiscard]] const std::vector<Range>& ranges() const { return ranges_; }
  [[nodiscard]] bool empty() const { return ranges_.empty(); }

 private:
  std::vector<Range> ranges_;
};

}  // namespace quorbin::core
