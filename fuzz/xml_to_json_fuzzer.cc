// libFuzzer target for the schema-less XML to JSON conversion. What it writes must be JSON that
// the schema-less JSON reader accepts, since that side fails only on malformed JSON.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/transcoder/schemaless.h"
#include "fuzz/layout_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorbin::core;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<uint64_t> indent =
      quorbin::fuzz::indent_option(quorbin::fuzz::options_byte(data, size));
  auto json = xml_to_json_schemaless(input, indent);
  if (json && !json_to_xml_schemaless(*json, std::nullopt, std::nullopt)) abort();
  return 0;
}
