// Stub: replaced by the real implementation.
#include "core/schema/lexical.h"
namespace quorbin::core {
Result<Value> read_scalar(std::string_view text, const SimpleType&, std::string_view) {
  return Value::string(text);
}
bool write_scalar(const Value&, std::string&) { return false; }
void write_float(double, std::string&) {}
std::optional<int64_t> parse_int64(std::string_view) { return std::nullopt; }
std::optional<double> parse_xsd_float(std::string_view) { return std::nullopt; }
}  // namespace quorbin::core
