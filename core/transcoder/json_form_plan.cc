/*
 * Builds a type's member plan for the JSON writers. Positions are stable-sorted by written key, so
 * fields with equal keys keep field order. Each run of equal keys becomes one group holding the
 * quoted key and colon, written once. Each group's positions are stored in reverse so the writer
 * meets the last field first.
 */
#include "core/transcoder/json_form_plan.h"

#include <algorithm>

#include "core/transcoder/json_form_write_buffer.h"

namespace quorbin::core::json_form {

MemberPlan make_plan(const Schema& schema, bool alias, bool indented) {
  using Position = Schema::Position;
  const auto key_of = [&](Position p) -> const std::string& {
    const Field& f = schema.field(p);
    // An item list has no XML name of its own: its name keys it either way.
    return alias && !f.xml_name.empty() ? f.xml_name : f.name;
  };
  std::vector<Position> order(schema.fields().size());
  for (Position p = 0; p < order.size(); ++p) order[p] = p;
  std::stable_sort(order.begin(), order.end(),
                   [&](Position a, Position b) { return key_of(a) < key_of(b); });
  MemberPlan plan;
  plan.positions.reserve(order.size());
  for (size_t i = 0; i < order.size();) {
    size_t end = i + 1;
    while (end < order.size() && key_of(order[end]) == key_of(order[i])) ++end;
    OutputBuffer written;
    written.put_string(key_of(order[i]));
    written.put(colon(indented));
    std::string key = written.take();
    const size_t length = key.size();
    // Pads up to a whole number of OutputBuffer blocks for put_padded(); key_length keeps the real
    // length to write.
    key.resize((length + OutputBuffer::kBlock - 1) / OutputBuffer::kBlock * OutputBuffer::kBlock);
    plan.groups.push_back({std::move(key), length,
                           static_cast<uint32_t>(plan.positions.size()),
                           static_cast<uint32_t>(end - i)});
    // Reversed so the first present position is the last such field in field order, matching a map
    // where the later entry wins.
    for (size_t k = end; k > i; --k) plan.positions.push_back(order[k - 1]);
    i = end;
  }
  return plan;
}

}  // namespace quorbin::core::json_form
