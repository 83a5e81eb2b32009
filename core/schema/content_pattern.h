#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/base/content_model.h"
#include "core/schema/regex.h"
#include "core/schema/schema.h"

namespace quorbin::core {

// Renders a content model as a pattern over the token string of an element's children
// ("local;" or "{namespace}local;" per child). Pure. Repetitions that the engine would refuse
// for their counts alone are spelled out as equivalent shorter repetitions; counts too large to
// spell out are relaxed (an unbounded maximum, then a minimum of one).
[[nodiscard]] std::string compile_content_model(const ContentModel& model);

// The anchored pattern of a content model, compiled; when the engine refuses it, the model with
// every count above one read as unbounded. On refusal of both, the engine's message.
[[nodiscard]] std::expected<RegexRef, std::string> compile_content_pattern(
    const ContentModel& model);

// The text whose compiled form compile_content_pattern gives (the exact rendering, or the relaxed
// one when the engine refuses it), for those who keep the text.
[[nodiscard]] std::string content_pattern_text(const ContentModel& model);

// "^(?:" + text + ")$", compiled. On refusal, the engine's message.
[[nodiscard]] std::expected<RegexRef, std::string> compile_anchored_content_pattern(
    std::string_view pattern_text);

// Appends the token of one child element to `tokens`: "{namespace}local;", or "local;" when the
// namespace is none or empty.
void append_child_token(std::string& tokens, std::optional<std::string_view> namespace_uri,
                        std::string_view local_name);

// Whether `tokens` satisfies the type's content pattern (always true without one).
[[nodiscard]] bool content_matches(const Schema& schema, std::string_view tokens);

}  // namespace quorbin::core
