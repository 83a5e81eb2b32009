/*
 * Reads an XSD wildcard's namespace attribute into a NamespaceConstraint of kind Any, Other (all
 * namespaces but one target) or Names (an explicit set, where an empty optional stands for no
 * namespace). admits tests a name against a constraint, and constraint_union and
 * constraint_intersection combine two constraints into a new one. A default-constructed constraint
 * serves as Any throughout.
 */
#include "core/validate/wildcard.h"

namespace quorbin::core::validate {

using Kind = NamespaceConstraint::Kind;

NamespaceConstraint read_namespace_constraint(const std::string* text,
                                              const std::optional<std::string>& target) {
  NamespaceConstraint constraint;
  // A null text reads as ##any. Whitespace around the value is trimmed, so " ##other\n" still
  // reads as ##other.
  std::string_view value = text ? std::string_view(*text) : "##any";
  constexpr std::string_view kSpace = " \t\r\n";
  size_t first = value.find_first_not_of(kSpace);
  value = first == std::string_view::npos
              ? std::string_view()
              : value.substr(first, value.find_last_not_of(kSpace) - first + 1);
  if (value == "##any") return constraint;
  if (value == "##other") {
    constraint.kind = Kind::Other;
    constraint.other_target = target;
    return constraint;
  }
  // Any other value, even an empty one, is a list of tokens; no tokens gives a Names that admits
  // nothing.
  constraint.kind = Kind::Names;
  for (size_t begin = value.find_first_not_of(kSpace); begin != std::string_view::npos;) {
    size_t end = std::min(value.find_first_of(kSpace, begin), value.size());
    std::string_view token = value.substr(begin, end - begin);
    // Without a target namespace, ##targetNamespace adds the same empty optional as ##local.
    if (token == "##targetNamespace") constraint.names.insert(target);
    else if (token == "##local") constraint.names.insert(std::nullopt);
    else constraint.names.insert(std::string(token));
    begin = value.find_first_not_of(kSpace, end);
  }
  return constraint;
}

bool admits(const NamespaceConstraint& constraint, std::optional<std::string_view> namespace_uri) {
  switch (constraint.kind) {
    case Kind::Any: return true;
    case Kind::Other:
      // Names with no namespace always fail here. With target "urn:a", "urn:b" passes; with no
      // target, every namespaced name passes.
      return namespace_uri && (!constraint.other_target || *namespace_uri != *constraint.other_target);
    case Kind::Names:
      for (const auto& name : constraint.names) {
        if (!name && !namespace_uri) return true;
        if (name && namespace_uri && *name == *namespace_uri) return true;
      }
      return false;
  }
  return false;
}

NamespaceConstraint constraint_union(const NamespaceConstraint& a, const NamespaceConstraint& b) {
  if (a.kind == Kind::Any || b.kind == Kind::Any) return {};
  if (a.kind == Kind::Names && b.kind == Kind::Names) {
    NamespaceConstraint out = a;
    out.names.insert(b.names.begin(), b.names.end());
    return out;
  }
  if (a.kind == Kind::Other && b.kind == Kind::Other)
    return a.other_target == b.other_target ? a : NamespaceConstraint{};
  const NamespaceConstraint& other = a.kind == Kind::Other ? a : b;
  const NamespaceConstraint& names = a.kind == Kind::Other ? b : a;
  // not(t) with a set holding t and no-namespace is everything; with one of them it is not(t)
  // or not-absent, which XSD 1.0 approximates by not(t).
  if (names.names.contains(other.other_target) && names.names.contains(std::nullopt)) return {};
  return other;
}

NamespaceConstraint constraint_intersection(const NamespaceConstraint& a,
                                            const NamespaceConstraint& b) {
  // Any is the identity for intersection.
  if (a.kind == Kind::Any) return b;
  if (b.kind == Kind::Any) return a;
  if (a.kind == Kind::Names && b.kind == Kind::Names) {
    NamespaceConstraint out;
    out.kind = Kind::Names;
    for (const auto& name : a.names)
      if (b.names.contains(name)) out.names.insert(name);
    return out;
  }
  if (a.kind == Kind::Other && b.kind == Kind::Other) {
    if (a.other_target == b.other_target) return a;
    // Different targets give an empty Names, which admits nothing.
    NamespaceConstraint none;
    none.kind = Kind::Names;
    return none;
  }
  const NamespaceConstraint& other = a.kind == Kind::Other ? a : b;
  NamespaceConstraint out = a.kind == Kind::Other ? b : a;
  // Other admits neither its target nor no namespace, so both leave the set: {urn:a, urn:b,
  // absent} with not(urn:a) leaves {urn:b}.
  out.names.erase(other.other_target);
  out.names.erase(std::nullopt);
  return out;
}

}  // namespace quorbin::core::validate
