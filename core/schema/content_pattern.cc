// Stub: replaced by the real implementation.
#include "core/schema/content_pattern.h"
namespace quorbin::core {
std::string compile_content_model(const ContentModel&) { return {}; }
std::expected<RegexRef, std::string> compile_anchored_content_pattern(std::string_view text) {
  return compile_regex("^(?:" + std::string(text) + ")$");
}
void append_child_token(std::string& tokens, std::optional<std::string_view> ns,
                        std::string_view local) {
  if (ns) tokens.append("{").append(*ns).append("}");
  tokens.append(local).push_back(';');
}
bool content_matches(const Schema& schema, std::string_view tokens) {
  return !schema.content_pattern() || schema.content_pattern()->search(tokens);
}
}  // namespace quorbin::core
