#pragma once

// Validating an XML document against a validation model: one pass over the text with an explicit
// stack, no tree of the document, every problem collected with its place. Thread-safe for
// distinct calls; the model is only read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/validate/model.h"

namespace quorbin::core::validate {

// One problem. `reason` is a short fixed word ("unexpected-element", "pattern", ...), a static
// string.
struct Issue {
  uint64_t line = 1;
  uint64_t column = 1;  // in characters, from 1
  std::string path;     // "/po:order/item[3]/@sku", with the document's prefixes
  std::string message;
  const char* reason = "";
  uint64_t offset = 0;  // byte offset of the place in the document
};

struct Options {
  // The global element to validate the root against: "{namespace}local" or "local" (then the
  // namespace is any); none takes the declaration of the root's own name.
  std::optional<std::string> root;
  size_t max_errors = 1000;  // then one "too many errors" entry ends the list
  size_t max_depth = 2048;   // deeper elements are reported and skipped
};

// Every problem of `document`, in document order; empty when it is valid.
[[nodiscard]] std::vector<Issue> validate_document(const Model& model, std::string_view document,
                                                   const Options& options);

}  // namespace quorbin::core::validate
