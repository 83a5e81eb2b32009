#pragma once

// Checking a text against a simple type: whitespace, lexical form, facets, list items and union
// members. Builds no values: every comparison works on the texts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/parser/namespace_scope.h"
#include "core/schema/utf8.h"
#include "core/validate/model.h"

namespace quorbin::core::validate {

// Where the prefixes of a QName value are looked up: the instance's scope, or the declarations
// of the schema document that wrote a value.
struct Prefixes {
  const NamespaceScope* scope = nullptr;
  const Namespaces* written = nullptr;

  [[nodiscard]] std::optional<std::string_view> lookup(std::string_view prefix) const;
};

struct ValueProblem {
  const char* reason = "type";
  std::string message;
};

// What a valid value declared as identifiers, for the ID and IDREF checks.
struct IdTokens {
  std::vector<std::string> ids;
  std::vector<std::string> idrefs;
  void clear() {
    ids.clear();
    idrefs.clear();
  }
};

// Checks `text` (as it stood, references replaced) against `type`. None when valid; `ids`, when
// given, receives the value's ID and IDREF tokens.
[[nodiscard]] std::optional<ValueProblem> check_simple(const Type& type, std::string_view text,
                                                       const Prefixes& prefixes, IdTokens* ids);

// The commonest valid value, settled inline ahead of check_simple: ASCII text of a string type
// without facets (its whitespace rule cannot make such a text invalid).
[[nodiscard]] inline bool plainly_valid(const Type& type, std::string_view text) {
  return type.lexical_only && type.builtin == BuiltinType::String && is_ascii(text);
}

// Whether two texts of `type` stand for the same value (fixed values).
[[nodiscard]] bool same_value(const Type& type, std::string_view a, const Prefixes& a_prefixes,
                              std::string_view b, const Prefixes& b_prefixes);

// A text of `type` (or, without one, any text collapsed) in a form that equal values share, for
// the tables of identity constraints. Values of different primitive types never share one.
[[nodiscard]] std::string canonical_value(const Type* type, std::string_view text,
                                          const Prefixes& prefixes);

// "xs:int", "{urn:x}price" or "the anonymous type", for messages.
[[nodiscard]] std::string type_label(const Type& type);

// The whitespace-normalized form of `text` for `rule`, over `scratch` when it changes.
[[nodiscard]] std::string_view normalize_space(std::string_view text, WhiteSpace rule,
                                               std::string& scratch);

}  // namespace quorbin::core::validate
