#pragma once

// The fixed character sets of XSD regular expressions: multi-character escapes, categories and
// block escapes. Used by the pattern translator only.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/schema/code_point_set.h"

namespace quorbin::core {

// The set of the multi-character escape \`letter` (s S i I c C d D w W), or of '.' (wildcard);
// none for any other letter.
[[nodiscard]] std::optional<CodePointSet> xsd_multi_char_escape(char32_t letter);

// The set named inside \p{...}: a general category ("Lu", "L") or a block ("IsBasicLatin"), or
// why the name is not one.
[[nodiscard]] std::expected<CodePointSet, std::string> xsd_char_property(std::string_view name);

}  // namespace quorbin::core
