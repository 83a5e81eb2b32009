// Stub: replaced by the real implementation.
#include "core/schema/utf8.h"
namespace quorbin::core {
std::optional<size_t> find_invalid_utf8(std::string_view) { return std::nullopt; }
std::string invalid_utf8_message(std::string_view, size_t) { return {}; }
size_t count_code_points(std::string_view text) { return text.size(); }
std::string_view trim_ascii_space(std::string_view text) { return text; }
std::string_view trim_xml_space(std::string_view text) { return text; }
}  // namespace quorbin::core
