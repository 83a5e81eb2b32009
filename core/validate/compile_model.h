#pragma once

// Compiling the validation model from the documents of a load.

#include <expected>
#include <memory>
#include <string>

#include "core/ir/schema_ir.h"
#include "core/validate/model.h"

namespace quorbin::core::validate {

// The model of every component the documents declare. References that lead nowhere compile to
// the ur-type (a type) or to nothing (an element, attribute or group), as the loader has already
// refused schemas that are not usable. Fails only on nesting beyond the builder's depth limit.
[[nodiscard]] std::expected<std::shared_ptr<const Model>, std::string> compile_validation_model(
    const SchemaIR& ir);

}  // namespace quorbin::core::validate
