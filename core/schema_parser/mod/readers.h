#pragma once

// Readers of the top-level declarations of one schema document and the passes run over every
// document after its main pass. Each reader is called with the cursor just past the tag it
// reads; for a start tag it consumes the element through its end tag.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/schema_error.h"
#include "core/ir/schema_ir.h"
#include "core/schema_parser/mod/prescan.h"
#include "core/schema_parser/mod/xsd_cursor.h"

namespace quorbin::core {

// What the namespace scan found on the schema element, and the declarations made below it.
struct DocumentScope {
  PrefixBindings prefixes;  // declared on the schema element; "" = default namespace
  NestedBindings nested_prefixes;
  std::optional<std::string> target_namespace;
  // elementFormDefault and attributeFormDefault: whether local declarations are qualified.
  bool elements_qualified = false;
  bool attributes_qualified = false;
  std::optional<std::string> block_default;  // the schema element's blockDefault
  // The names of the document's own top-level components, and whether it imports a document of
  // no namespace: together they decide what an unprefixed reference means without a default
  // namespace.
  std::set<std::string, std::less<>> top_level_names;
  bool imports_no_namespace = false;

  // The prefixes in scope at a tag.
  [[nodiscard]] const PrefixBindings& prefixes_at(const XsdTag& tag) const {
    auto nested = nested_prefixes.find(tag.start);
    return nested == nested_prefixes.end() ? prefixes : nested->second;
  }
};

// Everything a reader touches.
struct ReaderContext {
  XsdCursor& cursor;
  const DocumentScope& scope;
  SchemaIR& ir;
  LoadContext& load;
  // Per generated type name, the counter where the search for a free name resumes. Types are
  // only ever added while a document is read, so the counters below it stay taken; without this
  // many anonymous types of one name would make the search quadratic.
  std::map<QName, uint64_t> name_counters = {};
  // While a child of xs:redefine is read: its name, and the name the definition it replaces now
  // has (references to itself mean that one).
  std::optional<std::pair<QName, QName>> redefinition = {};
};

// xs:simpleType (start or empty-element tag); inserts the type into ir.types.
[[nodiscard]] SchemaResult<void> read_top_level_simple_type(ReaderContext& ctx, const XsdTag& tag);
// xs:complexType (start or empty-element tag); inserts the type into ir.types.
[[nodiscard]] SchemaResult<void> read_top_level_complex_type(ReaderContext& ctx, const XsdTag& tag);
// xs:element at the top level, "abstract" included (start or empty-element tag).
[[nodiscard]] SchemaResult<void> read_top_level_element(ReaderContext& ctx, const XsdTag& tag);
// xs:attribute at the top level (start or empty-element tag).
[[nodiscard]] SchemaResult<void> read_top_level_attribute(ReaderContext& ctx, const XsdTag& tag);
// xs:group with "name" (start or empty-element tag); registers it in ctx.load.
[[nodiscard]] SchemaResult<void> read_named_group(ReaderContext& ctx, const XsdTag& tag);
// The children of xs:redefine (start or empty-element tag), after the redefined document was
// merged in: each type or group replaces the one of its name, which stays reachable for the
// redefinition's references to itself under a name of its own.
[[nodiscard]] SchemaResult<void> read_redefinitions(ReaderContext& ctx, const XsdTag& tag);
// xs:attributeGroup with "name" (start or empty-element tag); registers it in ctx.load. Without
// a name the element is passed over whole.
[[nodiscard]] SchemaResult<void> read_named_attribute_group(ReaderContext& ctx,
                                                            const XsdTag& tag);

// Per-document passes, in the order the driver runs them after the main pass.
void apply_gregorian_types(SchemaIR& ir);
void inherit_patterns(SchemaIR& ir);
void resolve_pending_group_refs(SchemaIR& ir, LoadContext& load);

}  // namespace quorbin::core
