// libFuzzer target for the schema-less XML to JSON conversion. What it writes must be JSON that
// the schema-less JSON reader accepts, since that side fails only on malformed JSON.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/transcoder/schemaless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorbin::core;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The last byte picks the layout, so the same document is tried compact and indented.
  const uint8_t options = size ? data[size - 1] : 0;
  const std::optional<uint64_t> indent =
      (options & 1) ? std::optional<uint64_t>(options >> 5) : std::nullopt;
  auto json = xml_to_json_schemaless(input, indent);
  if (json && !json_to_xml_schemaless(*json, std::nullopt, std::nullopt)) abort();
  return 0;
}
