/*
 * Builds the code-point set of a Unicode general category from a run table. Each entry packs a
 * run's first code point above a five-bit category index, and a run lasts until the next entry
 * begins.
 */
#include "core/schema/unicode_categories.h"

#include <array>

namespace quorbin::core {
namespace {

// In the order of the generator's category indices.
constexpr std::array<std::string_view, 30> kCategoryNames = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Zs", "Zl", "Zp", "Sm", "Sc", "Sk", "So", "Cc", "Cf", "Cs", "Co", "Cn"};

}  // namespace

std::optional<CodePointSet> unicode_category(std::string_view name) {
  if (name.empty() || name.size() > 2) return std::nullopt;
  uint32_t wanted = 0;  // a bit per category index
  for (size_t i = 0; i < kCategoryNames.size(); ++i) {
    // A one-letter name selects every category sharing that first letter, so "N" sets the bits of
    // Nd, Nl and No.
    if (kCategoryNames[i] == name || (name.size() == 1 && kCategoryNames[i][0] == name[0]))
      wanted |= uint32_t{1} << i;
  }
  if (wanted == 0) return std::nullopt;
  using unicode_data::kCategoryRunCount;
  using unicode_data::kCategoryRuns;
  CodePointSet set;
  for (size_t i = 0; i < kCategoryRunCount; ++i) {
    if (!(wanted & (uint32_t{1} << (kCategoryRuns[i] & 31)))) continue;
    char32_t first = kCategoryRuns[i] >> 5;
    // The final run extends to kMaxCodePoint, since no entry follows to end it.
    char32_t last = i + 1 < kCategoryRunCount ? (kCategoryRuns[i + 1] >> 5) - 1 : kMaxCodePoint;
    set.add(first, last);
  }
  return set;
}

}  // namespace quorbin::core
