// Terms of the UPA automaton: when two of them can accept the same element, and how messages
// write them.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/schema_parser/upa/upa_internal.h"

namespace quorbin::core::upa {
namespace {

using Namespace = std::optional<std::string>;
using Kind = NamespaceConstraint::Kind;

// The length of the UTF-8 sequence at `p`, or 0 when it is not a valid one.
size_t utf8_length(const unsigned char* p, const unsigned char* end, uint32_t& code_point) {
  // p must be before end. Leads below 0xC2 (ASCII, continuation bytes and the overlong C0/C1) and
  // from 0xF5 upward give 0, as does a sequence cut short by end.
  const unsigned char lead = p[0];
  size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || static_cast<size_t>(end - p) < length) return 0;
  // The lead keeps its payload bits: 0x7F >> length leaves 5 bits for a two-byte lead, 4 for three
  // and 3 for four.
  code_point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (p[i] & 0x3F);
  }
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms, values past U+10FFFF and surrogates are rejected: E0 80 80 decodes to 0, which
  // is below the 0x800 minimum for three bytes, so the result is 0.
  if (code_point < kSmallest[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return 0;
  return length;
}

void append_hex_escape(std::string& out, uint32_t code_point) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), kDigits[code_point & 0xF]);
    code_point >>= 4;
  } while (code_point != 0);
  out += "\\u{" + hex + "}";
}

// A string in double quotes with quotes, backslashes and control characters escaped. Bytes that
// are not UTF-8 are written as U+FFFD, so the message stays valid text.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\0': out += "\\0"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
          if (c < 0x20 || c == 0x7F) append_hex_escape(out, c);
          else out += static_cast<char>(c);
      }
      ++p;
      continue;
    }
    uint32_t code_point = 0;
    size_t length = utf8_length(p, end, code_point);
    if (length == 0) {
      // An invalid lead or sequence costs one byte and one U+FFFD, and decoding restarts at the
      // next byte.
      out += "\xEF\xBF\xBD";
      ++p;
    } else if (code_point <= 0x9F) {
      append_hex_escape(out, code_point);
      p += length;
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
  out += '"';
}

void append_namespace(std::string& out, const Namespace& ns) {
  if (!ns) {
    out += "None";
    return;
  }
  out += "Some(";
  append_quoted(out, *ns);
  out += ')';
}

bool allows(const NamespaceConstraint& constraint, const Namespace& ns) {
  switch (constraint.kind) {
    case Kind::Any:
      return true;
    case Kind::Other:
      // Other admits only a present namespace that differs from the document's target, so a name
      // with no namespace never matches it.
      return ns.has_value() && ns != constraint.other_target;
    case Kind::Names:
      // Names matches a listed entry, where an absent entry stands for ##local, or else the
      // ##targetNamespace value when one was given.
      return constraint.names.contains(ns) || (constraint.target.has_value() && *constraint.target == ns);
  }
  return false;
}

// One unit per member looked at; false with the meter spent.
bool wildcards_overlap(const NamespaceConstraint& a, const NamespaceConstraint& b,
                       WorkMeter& meter, bool& overlap) {
  // Any overlaps everything, and two Other wildcards always share a namespace that is neither
  // target, so these cases cost a single unit.
  if (a.kind == Kind::Any || b.kind == Kind::Any || (a.kind == Kind::Other && b.kind == Kind::Other)) {
    overlap = true;
    return meter.spend(1);
  }
  const NamespaceConstraint& names = a.kind == Kind::Names ? a : b;
  const NamespaceConstraint& other = a.kind == Kind::Names ? b : a;
  if (!meter.spend(names.names.size() + 1)) return false;
  // At least one side is Names here, and when both are, a's members are tested against b. Example:
  // Names{"urn:a"} against Other with target "urn:b" overlaps.
  overlap = (names.target && allows(other, *names.target)) ||
            std::any_of(names.names.begin(), names.names.end(),
                        [&](const Namespace& ns) { return allows(other, ns); });
  return true;
}

bool element_and_wildcard_overlap(const std::vector<QName>& elements,
                                  const NamespaceConstraint& wildcard, WorkMeter& meter,
                                  bool& overlap) {
  if (!meter.spend(elements.size() + 1)) return false;
  overlap = std::any_of(elements.begin(), elements.end(),
                        [&](const QName& name) { return allows(wildcard, name.namespace_uri); });
  return true;
}

// Hashes the name it points to, not the pointer, so with QNamePointerEqual equal names held by
// different terms meet in one slot without being copied.
struct QNamePointerHash {
  size_t operator()(const QName* name) const {
    size_t hash = std::hash<std::string>()(name->local);
    if (name->namespace_uri) hash ^= std::hash<std::string>()(*name->namespace_uri) * 31 + 1;
    return hash;
  }
};

struct QNamePointerEqual {
  bool operator()(const QName* a, const QName* b) const { return *a == *b; }
};

// A hashed name lookup costs several closure steps.
constexpr uint64_t kNameOperationWeight = 4;

using NameSet = std::unordered_set<const QName*, QNamePointerHash, QNamePointerEqual>;
template <class T>
using NameMap = std::unordered_map<const QName*, T, QNamePointerHash, QNamePointerEqual>;

}  // namespace

std::string qname_debug_text(const QName& name) {
  // Example: local "x" in namespace "urn:a" prints QName { namespace: Some("urn:a"), local: "x" }.
  std::string out = "QName { namespace: ";
  append_namespace(out, name.namespace_uri);
  out += ", local: ";
  append_quoted(out, name.local);
  out += " }";
  return out;
}

SchemaError overlap_error(std::string_view label, std::string_view first,
                          std::string_view second) {
  std::string message = "Unique Particle Attribution (UPA) violation in ";
  message.append(label).append(": ").append(first).append(" overlaps ").append(second);
  return SchemaError::malformed(std::move(message));
}

std::string term_text(const UpaTerm& term) {
  std::string out;
  if (term.elements) {
    for (const QName& name : *term.elements) {
      if (!out.empty()) out += ", ";
      out += qname_debug_text(name);
    }
    return out;
  }
  // A term without elements must hold a wildcard.
  const NamespaceConstraint& constraint = *term.wildcard;
  out = "wildcard ";
  switch (constraint.kind) {
    case Kind::Any:
      out += "Any";
      break;
    case Kind::Other:
      out += "Other(";
      append_namespace(out, constraint.other_target);
      out += ')';
      break;
    case Kind::Names: {
      out += "Names { names: {";
      bool first = true;
      for (const Namespace& ns : constraint.names) {
        if (!first) out += ", ";
        first = false;
        append_namespace(out, ns);
      }
      out += "}, target: ";
      // target is doubly optional: absent prints None, a target with no namespace prints
      // Some(None), and "urn:t" prints Some(Some("urn:t")).
      if (!constraint.target) {
        out += "None";
      } else {
        out += "Some(";
        append_namespace(out, *constraint.target);
        out += ')';
      }
      out += " }";
      break;
    }
  }
  return out;
}

// Returns the ids of the overlapping pair with the lowest earlier position in ids, paired with the
// lowest later position that overlaps it. It gives none for fewer than two ids or no overlap, and
// the budget error once the meter is spent.
SchemaResult<std::optional<std::pair<uint32_t, uint32_t>>> first_overlap(
    const std::vector<UpaTerm>& terms, const std::vector<uint32_t>& ids, WorkMeter& meter) {
  if (ids.size() < 2) return std::nullopt;
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  const auto budget_error = [] {
    return std::unexpected(SchemaError::malformed(std::string(kDeterminizationBudgetText)));
  };
  // For each position in `ids`, the lowest later position whose term overlaps it.
  std::vector<size_t> partner(ids.size(), kNone);

  // Element sets against each other, walking backwards so the map holds the lowest later owner
  // of each name.
  NameMap<size_t> later_owner;
  // Walking backwards, each name is looked up before the current term's own names are added, so
  // only later positions count and a term never pairs with itself; each name is charged a find and
  // an insert.
  for (size_t p = ids.size(); p-- > 0;) {
    const UpaTerm& term = terms[ids[p]];
    if (!term.elements) continue;
    if (!meter.spend(kNameOperationWeight * 2 * term.elements->size() + 1)) return budget_error();
    for (const QName& name : *term.elements) {
      auto it = later_owner.find(&name);
      if (it != later_owner.end()) partner[p] = std::min(partner[p], it->second);
    }
    for (const QName& name : *term.elements) later_owner.insert_or_assign(&name, p);
  }

  // Each wildcard against every other term; wildcards are few in real schemas, and the meter
  // bounds the rest.
  for (size_t w = 0; w < ids.size(); ++w) {
    const UpaTerm& wildcard = terms[ids[w]];
    if (!wildcard.wildcard) continue;
    for (size_t p = 0; p < ids.size(); ++p) {
      const UpaTerm& other = terms[ids[p]];
      // Two wildcards are compared once, when the outer loop is at the earlier of them.
      if (p == w || (other.wildcard && p < w)) continue;
      bool overlap = false;
      bool within_budget =
          other.wildcard
              ? wildcards_overlap(*wildcard.wildcard, *other.wildcard, meter, overlap)
              : element_and_wildcard_overlap(*other.elements, *wildcard.wildcard, meter, overlap);
      if (!within_budget) return budget_error();
      if (overlap) {
        // Example: with element {a} at 0, ##any at 1 and element {a} at 2, the names give
        // partner[0]=2, the wildcard lowers it to 1 and sets partner[1]=2, so the result is
        // (ids[0], ids[1]).
        size_t low = std::min(p, w);
        partner[low] = std::min(partner[low], std::max(p, w));
      }
    }
  }

  for (size_t p = 0; p < ids.size(); ++p)
    if (partner[p] != kNone) return std::pair{ids[p], ids[partner[p]]};
  return std::nullopt;
}

// Only says whether some pair overlaps, so it stops at the first hit and never orders pairs.
SchemaResult<bool> any_overlap(const std::vector<UpaTerm>& terms, WorkMeter& meter) {
  const auto budget_error = [] {
    return std::unexpected(SchemaError::malformed(std::string(kDeterminizationBudgetText)));
  };
  // Element sets: every distinct set is looked at once, however many terms share it.
  std::set<const std::vector<QName>*> sets;
  NameSet names;
  std::vector<const UpaTerm*> wildcards;
  for (const UpaTerm& term : terms) {
    if (term.wildcard) {
      wildcards.push_back(&term);
      continue;
    }
    // Terms sharing one element-list object overlap whenever that list has a name; a shared empty
    // list cannot, so it is skipped.
    if (!sets.insert(term.elements.get()).second) {
      if (!term.elements->empty()) return true;
      continue;
    }
    if (!meter.spend(kNameOperationWeight * term.elements->size() + 1)) return budget_error();
    for (const QName& name : *term.elements)
      if (!names.insert(&name).second) return true;
  }
  for (size_t w = 0; w < wildcards.size(); ++w) {
    const NamespaceConstraint& wildcard = *wildcards[w]->wildcard;
    bool overlap = false;
    // Each wildcard meets each distinct list once and each later wildcard once, so every pair is
    // tested a single time.
    for (const std::vector<QName>* set : sets) {
      if (!element_and_wildcard_overlap(*set, wildcard, meter, overlap)) return budget_error();
      if (overlap) return true;
    }
    for (size_t v = w + 1; v < wildcards.size(); ++v) {
      if (!wildcards_overlap(wildcard, *wildcards[v]->wildcard, meter, overlap))
        return budget_error();
      if (overlap) return true;
    }
  }
  return false;
}

}  // namespace quorbin::core::upa
