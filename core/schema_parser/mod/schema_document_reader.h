#pragma once

// Reads one schema document's text into the element tree the validator compiles from.

#include <cstdint>
#include <string_view>

#include "core/base/schema_error.h"
#include "core/ir/schema_document.h"

namespace quorbin::core {

// How a QName value without a prefix, where no default namespace is declared, resolves: to no
// namespace (as XSD has it), or to the target namespace (the leniency of the UPA check, which
// also reads an undeclared prefix as no namespace).
enum class UnprefixedNames : uint8_t { NoNamespace, TargetNamespace };

// The tree of the document's first element (annotations and their content included). Fails with the tokenizer's
// error, or "Missing schema" when the text holds no element.
[[nodiscard]] SchemaResult<SchemaDocument> read_schema_document(
    std::string_view text, UnprefixedNames unprefixed = UnprefixedNames::NoNamespace);

}  // namespace quorbin::core
