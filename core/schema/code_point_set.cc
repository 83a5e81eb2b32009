/*
 * Keeps a set of code points as a sorted vector of disjoint, non-touching closed ranges. add
 * preserves that order on every insert, and the other operations rely on it: complement walks the
 * gaps, minus intersects with the complement in one pass, and contains binary-searches by range
 * start.
 */
#include "core/schema/code_point_set.h"

#include <algorithm>

namespace quorbin::core {

CodePointSet CodePointSet::of(char32_t first, char32_t last) {
  CodePointSet set;
  set.add(first, last);
  return set;
}

void CodePointSet::add(char32_t first, char32_t last) {
  // Tables and classes mostly arrive in ascending order: extend or append at the end.
  if (ranges_.empty() || first > ranges_.back().last + 1) {
    // Reached when the new range starts at least two past the last range's end: [1,5] then [7,9]
    // stays two ranges, while [6,9] would extend [1,5] below.
    ranges_.push_back({first, last});
    return;
  }
  if (first >= ranges_.back().first) {
    ranges_.back().last = std::max(ranges_.back().last, last);
    return;
  }
  // Merge with every range that overlaps or touches [first, last].
  auto begin = std::ranges::lower_bound(ranges_, first,
                                        [](char32_t a, char32_t b) { return a + 1 < b; },
                                        &Range::last);
  // begin is the first range whose end plus one reaches first; from there, absorb every range
  // starting no later than last + 1. Adding [21,29] to [10,20],[30,40] absorbs both and leaves
  // [10,40].
  auto end = begin;
  while (end != ranges_.end() && end->first <= last + 1) {
    first = std::min(first, end->first);
    last = std::max(last, end->last);
    ++end;
  }
  begin = ranges_.erase(begin, end);
  ranges_.insert(begin, Range{first, last});
}

void CodePointSet::add(const CodePointSet& other) {
  for (const Range& r : other.ranges_) add(r.first, r.last);
}

CodePointSet CodePointSet::complement() const {
  CodePointSet out;
  char32_t next = 0;
  for (const Range& r : ranges_) {
    if (r.first > next) out.ranges_.push_back({next, r.first - 1});
    // A range ending at kMaxCodePoint pushes next past it, so no tail range follows.
    next = r.last + 1;
  }
  if (next <= kMaxCodePoint) out.ranges_.push_back({next, kMaxCodePoint});
  return out;
}

CodePointSet CodePointSet::minus(const CodePointSet& other) const {
  // A \ B = A ∩ ¬B, walking both sorted lists once.
  const std::vector<Range> keep = other.complement().ranges_;
  CodePointSet out;
  auto k = keep.begin();
  for (const Range& r : ranges_) {
    while (k != keep.end() && k->last < r.first) ++k;
    for (auto j = k; j != keep.end() && j->first <= r.last; ++j)
      out.ranges_.push_back({std::max(r.first, j->first), std::min(r.last, j->last)});
  }
  return out;
}

bool CodePointSet::contains(char32_t cp) const {
  auto it = std::ranges::upper_bound(ranges_, cp, {}, &Range::first);
  return it != ranges_.begin() && std::prev(it)->last >= cp;
}

}  // namespace quorbin::core
