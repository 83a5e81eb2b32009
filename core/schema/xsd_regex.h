#pragma once

// XSD regular expressions (the dialect of xs:pattern) translated into the engine's syntax with
// the same meaning. Patterns declared on classes are the engine's own and never come here.

#include <expected>
#include <string>
#include <string_view>

namespace quorbin::core {

// The engine-syntax form of the UTF-8 XSD pattern `xsd_pattern`, to be compiled with the
// implicit whole-text anchoring of facet patterns, or why the text is not an XSD regular
// expression. Pure; thread-safe.
[[nodiscard]] std::expected<std::string, std::string> translate_xsd_pattern(
    std::string_view xsd_pattern);

}  // namespace quorbin::core
