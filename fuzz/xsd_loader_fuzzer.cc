// libFuzzer target for the XSD loader: arbitrary bytes as the text of a schema document (no base
// directory, so nothing is read from disk), then the Schema of every element and every type
// that the load produced is built. The UPA budgets keep each run bounded.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/schema_parser/from_ir/schema_from_ir.h"
#include "core/schema_parser/mod/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorbin::core;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  LoadContext context;
  auto ir = load_schema_document(context, text, std::nullopt);
  if (!ir) return 0;
  (void)build_root_schema(*ir, std::nullopt);
  for (const auto& [name, decl] : ir->elements) (void)build_root_schema(*ir, name.local);
  for (const auto& [name, def] : ir->types) (void)build_root_schema(*ir, name.local);
  return 0;
}
