// libFuzzer target for the schema-less JSON to XML conversion, with and without a root name and
// an indentation.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/transcoder/schemaless.h"
#include "fuzz/layout_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorbin::core;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const uint8_t options = quorbin::fuzz::options_byte(data, size);
  const std::optional<uint64_t> indent = quorbin::fuzz::indent_option(options);
  const std::optional<std::string_view> root =
      (options & 2) ? std::optional<std::string_view>("doc") : std::nullopt;
  (void)json_to_xml_schemaless(input, root, indent);
  return 0;
}
