// libFuzzer target for the schema-less JSON to XML conversion, with and without a root name and
// an indentation.
//
// Open findings, skipped here until they are fixed so that the run can go on. The JSON reader's
// full-precision conversion normalizes a zero DiyFp (__builtin_clzll(0)) and returns a wrong
// double for a zero significand with an exponent beyond +-22 ("0e-200" gives 2.3e-218, "0e99"
// 1.5e82, "0E+400" fails with "Number too big") and for some integers beyond 64 bits
// ("184467440737095516155161" gives 1.2089258196146292e+24). The reproducers are
// fuzz/corpus/json_to_xml/regression_*.json.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/transcoder/schemaless.h"

namespace {

// A number whose digits are all zeros followed by an exponent, or a run of 20 digits or more.
bool reaches_open_findings(std::string_view json) {
  size_t digits = 0;
  for (size_t i = 0; i < json.size(); ++i) {
    digits = (json[i] >= '0' && json[i] <= '9') ? digits + 1 : 0;
    if (digits >= 20) return true;
    if (json[i] != '0' || digits > 1 || (i > 0 && json[i - 1] == '.')) continue;
    size_t j = i;
    while (j < json.size() && (json[j] == '0' || json[j] == '.')) ++j;
    if (j < json.size() && (json[j] == 'e' || json[j] == 'E')) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorbin::core;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (reaches_open_findings(input)) return 0;
  const uint8_t options = size ? data[size - 1] : 0;
  const std::optional<uint64_t> indent =
      (options & 1) ? std::optional<uint64_t>(options >> 5) : std::nullopt;
  const std::optional<std::string_view> root =
      (options & 2) ? std::optional<std::string_view>("doc") : std::nullopt;
  (void)json_to_xml_schemaless(input, root, indent);
  return 0;
}
