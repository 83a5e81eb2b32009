#pragma once

// The validation model: the schema's components as the validator needs them, compiled once from
// the loaded documents and read-only afterwards (shared by any number of validations at once).
// Components refer to one another by pointer; the model owns them all.

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/qname.h"
#include "core/schema/builtin_type.h"
#include "core/schema/regex.h"
#include "core/schema_parser/upa/upa_model.h"

namespace quorbin::core::validate {

inline constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// Derivation methods as bits, for block and final sets.
enum Derivation : uint8_t {
  kExtension = 1,
  kRestriction = 2,
  kSubstitution = 4,
  kListDerivation = 8,
  kUnionDerivation = 16,
};

enum class WhiteSpace : uint8_t { Preserve, Replace, Collapse };
enum class Variety : uint8_t { Atomic, List, Union };
enum class ContentKind : uint8_t { Empty, Simple, ElementOnly, Mixed };
enum class Process : uint8_t { Strict, Lax, Skip };

// A prefix map as written in a schema document, for values that name things by prefix.
using Namespaces = std::vector<std::pair<std::string, std::string>>;

struct Type;
struct Element;

// The facets of a simple type, every derivation step's together: a value must satisfy each.
struct Facets {
  std::optional<uint64_t> length, min_length, max_length;
  std::optional<uint64_t> total_digits, fraction_digits;
  std::vector<std::string> min_inclusive, max_inclusive, min_exclusive, max_exclusive;
  // One entry per step that has patterns: a value matches some pattern of every step.
  std::vector<std::vector<RegexRef>> patterns;
  // The nearest step's enumeration; values compare by value in the type's value space.
  bool has_enumeration = false;
  std::vector<std::pair<std::string, const Namespaces*>> enumeration;

  [[nodiscard]] bool empty() const {
    return !length && !min_length && !max_length && !total_digits && !fraction_digits &&
           min_inclusive.empty() && max_inclusive.empty() && min_exclusive.empty() &&
           max_exclusive.empty() && patterns.empty() && !has_enumeration;
  }
};

struct Wildcard {
  NamespaceConstraint namespaces;
  Process process = Process::Strict;
};

struct Particle {
  enum class Kind : uint8_t { Element, Wildcard, Sequence, Choice, All };
  Kind kind = Kind::Sequence;
  uint64_t min = 1;
  uint64_t max = 1;
  const Element* element = nullptr;  // Element: the declaration the particle names
  // Element: the declarations a child of this name may match: the element and the members of
  // its substitution group that may stand in for it (abstract ones left out).
  std::vector<const Element*> candidates;
  Wildcard wildcard;                      // Wildcard
  std::vector<const Particle*> children;  // Sequence, Choice, All
  bool content_nullable = false;          // one iteration may match nothing
  [[nodiscard]] bool nullable() const { return min == 0 || content_nullable; }
};

struct Attribute {
  QName name;
  const Type* type = nullptr;
  std::optional<std::string> default_value, fixed_value;
  const Namespaces* namespaces = nullptr;  // where the value constraint was written
};

struct AttributeUse {
  const Attribute* attribute = nullptr;
  bool required = false;
  std::optional<std::string> default_value, fixed_value;  // the use's own, else the declaration's
  const Namespaces* namespaces = nullptr;
};

struct IdentityConstraint {
  enum class Kind : uint8_t { Unique, Key, KeyRef };
  Kind kind = Kind::Unique;
  QName name;
  const IdentityConstraint* refer = nullptr;  // KeyRef
  // Each path: steps of (namespace, local) where local "*" is any name and "" a '.' step; a
  // leading "//" sets `descendants`. A field path may end with an attribute step.
  struct Step {
    std::optional<std::string> namespace_uri;
    std::string local;
    bool any_namespace = false;
    bool attribute = false;
  };
  struct Path {
    bool descendants = false;
    std::vector<Step> steps;
  };
  std::vector<Path> selector;  // alternatives joined by '|'
  std::vector<std::vector<Path>> fields;
};

struct Type {
  QName name;  // empty local name for an anonymous type
  bool simple = false;
  const Type* base = nullptr;
  Derivation method = kRestriction;
  uint8_t final_set = 0;
  uint8_t block_set = 0;
  bool abstract = false;
  bool any_type = false;  // the ur-type

  // Simple types, and the value of complex types with simple content (`content_type`).
  Variety variety = Variety::Atomic;
  BuiltinType builtin = BuiltinType::AnySimpleType;  // nearest built-in ancestor (atomic)
  WhiteSpace white_space = WhiteSpace::Preserve;
  Facets facets;
  // Set once the model is complete: an atomic type without facets whose value is checked by
  // its built-in type's lexical space alone (no prefixes, no identifiers), so that the checks
  // of a valid value take the short road.
  bool lexical_only = false;
  const Type* item_type = nullptr;           // List
  std::vector<const Type*> members;          // Union
  // Complex types.
  ContentKind content = ContentKind::Empty;
  const Type* content_type = nullptr;        // Simple: the simple type of the text
  const Particle* particle = nullptr;        // ElementOnly, Mixed; null matches nothing
  std::vector<AttributeUse> attributes;
  std::optional<Wildcard> attribute_wildcard;
};

struct Element {
  QName name;
  const Type* type = nullptr;
  bool nillable = false;
  bool abstract = false;
  bool global = false;
  uint8_t block_set = 0;
  std::optional<std::string> default_value, fixed_value;
  const Namespaces* namespaces = nullptr;
  const Element* head = nullptr;  // substitution group
  std::vector<const IdentityConstraint*> identity;
};

// The whole model. Built by compile_validation_model().
struct Model {
  std::map<QName, const Element*> elements;
  std::map<QName, const Type*> types;
  std::map<QName, const Attribute*> attributes;
  std::set<QName> notations;
  const Type* any_type = nullptr;
  const Type* any_simple_type = nullptr;
  bool has_identity_constraints = false;

  // Storage: deques keep addresses stable as they grow.
  std::deque<Type> type_store;
  std::deque<Element> element_store;
  std::deque<Attribute> attribute_store;
  std::deque<Particle> particle_store;
  std::deque<IdentityConstraint> identity_store;
  std::deque<Namespaces> namespace_store;

  [[nodiscard]] const Element* element(const QName& name) const {
    auto it = elements.find(name);
    return it == elements.end() ? nullptr : it->second;
  }
  [[nodiscard]] const Type* type(const QName& name) const {
    auto it = types.find(name);
    return it == types.end() ? nullptr : it->second;
  }
  [[nodiscard]] const Attribute* attribute(const QName& name) const {
    auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : it->second;
  }
};

}  // namespace quorbin::core::validate
