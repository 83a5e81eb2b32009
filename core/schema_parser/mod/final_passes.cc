/*
 * Runs the load-wide resolution and checking steps over the merged IR in a fixed order, each
 * changing it in place for the next. The first failing step returns its error at once, leaving the
 * IR as far as it got.
 */
#include "core/schema_parser/mod/final_passes.h"

#include "core/ir/tarjan.h"
#include "core/schema_parser/mod/final_pass_steps.h"
#include "core/schema_parser/upa/upa.h"

namespace quorbin::core {

SchemaResult<void> run_final_passes(SchemaIR& ir, LoadContext& load,
                                    std::string_view top_level_text) {
  resolve_reference_types(ir);
  if (auto ok = check_unresolved_types(ir, top_level_text, load.document_texts); !ok) return ok;
  if (auto ok = resolve_simple_content(ir); !ok) return ok;
  drop_blocked_substitutions(ir);
  if (auto ok = check_upa(ir.upa_models, ir.substitution_groups, ir.abstract_elements); !ok)
    return ok;
  if (auto ok = expand_substitution_content_models(ir); !ok) return ok;
  add_substitution_fields(ir);
  add_ordered_item_lists(ir);
  break_recursion(ir);
  return {};
}

}  // namespace quorbin::core
