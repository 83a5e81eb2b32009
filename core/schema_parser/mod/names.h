#pragma once

// Identifiers the XSD loader generates from XML names and enumeration values.

#include <string>
#include <string_view>

namespace quorbin::core {

// Words split at every character that is not a letter or digit and where a lower-case letter or
// digit meets an upper-case one (an upper-case run followed by a lower-case letter starts a word
// at its last upper-case letter); lower-cased and joined with "_". "HTTPRequest" and
// "http-request" both give "http_request". Empty gives "field"; a leading digit gets "_".
[[nodiscard]] std::string snake_case(std::string_view name);

// The same words, each capitalised, joined without separator. Empty gives "Variant"; a leading
// digit gets "V".
[[nodiscard]] std::string upper_camel_case(std::string_view value);

}  // namespace quorbin::core
