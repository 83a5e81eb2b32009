// Stub: replaced by the real implementation.
#include "core/schema/facets.h"
namespace quorbin::core {
Result<Value> check_enumeration(const SimpleType&, std::string_view text, std::string_view) {
  return Value::string(text);
}
Result<Value> check_pattern(const SimpleType&, std::string_view text, std::string_view) {
  return Value::string(text);
}
Result<Value> check_restricted(const SimpleType&, std::string_view text, std::string_view) {
  return Value::string(text);
}
Result<void> check_fixed(const FieldType&, const Value&, std::string_view, std::string_view) {
  return {};
}
}  // namespace quorbin::core
