#pragma once

// The model the UPA check reads from each schema document's text, independent of the schema IR.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/qname.h"

namespace quorbin::core {

// Which namespaces a wildcard admits. An absent optional stands for "no namespace".
struct NamespaceConstraint {
  enum class Kind : uint8_t { Any, Other, Names };

  Kind kind = Kind::Any;
  std::optional<std::string> other_target;              // Other: the document's target namespace
  std::set<std::optional<std::string>> names;           // Names
  std::optional<std::optional<std::string>> target;     // Names: ##targetNamespace, when given

  friend bool operator==(const NamespaceConstraint&, const NamespaceConstraint&) = default;
};

// One particle of a content model, as written in the schema document.
struct UpaParticle {
  enum class Kind : uint8_t {
    Element, ElementRef, Wildcard, GroupRef, Extension, Sequence, Choice, All, Occurs
  };

  Kind kind = Kind::Sequence;
  QName name;                           // Element, ElementRef, GroupRef; Extension: its base
  NamespaceConstraint wildcard;         // Wildcard
  std::vector<UpaParticle> children;    // Sequence, Choice, All; Extension, Occurs: one inner
  uint64_t min = 1;                     // Occurs
  std::optional<uint64_t> max;          // Occurs; absent = unbounded
  // GroupRef, Extension: the name is that of the redefinition holding the particle, and means
  // the definition it redefines (xs:redefine of a type or group in terms of itself).
  bool original = false;

  friend bool operator==(const UpaParticle&, const UpaParticle&) = default;
};

// The content models of one schema document.
struct UpaModel {
  std::map<QName, UpaParticle> complex_types;
  std::map<QName, UpaParticle> groups;
  std::vector<std::pair<std::string, UpaParticle>> anonymous_types;  // label, content
  // The named types and groups that this document redefines (children of xs:redefine): they
  // replace the definitions of the same name in other documents.
  std::set<QName> redefinitions;

  friend bool operator==(const UpaModel&, const UpaModel&) = default;
};

}  // namespace quorbin::core
