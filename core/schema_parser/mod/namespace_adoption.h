#pragma once

// Chameleon inclusion: a document without a target namespace, included by one with a target
// namespace, takes on the including namespace.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ir/schema_ir.h"

namespace quorbin::core {

// Every name in `ir` that has no namespace takes `target_namespace`: map and set keys, type and
// element records, Named references, substitution heads and members, content-model leaves, and
// element fields (attribute fields keep none).
void adopt_namespace(SchemaIR& ir, const std::string& target_namespace);

// The same for the groups registered since `first_logged`, which move to their new keys, and for
// the pending group references read by documents numbered after `last_document_before`.
void adopt_group_namespace(LoadContext& context, size_t first_logged,
                           uint32_t last_document_before, const std::string& target_namespace);

}  // namespace quorbin::core
