/*
 * Tracks xs:unique, xs:key and xs:keyref while elements open and close in document order. open()
 * records each element's name by depth, starts a target wherever an active constraint's selector
 * matches, and matches field paths: attribute values are read at once, while an element field
 * registers a capture for the element's text. close() fills captured fields from that text and
 * turns each finished target into a tuple for its scope's table. When a scope's element closes,
 * close() checks for duplicates and resolves keyrefs against key tables. Scopes, targets and
 * captures are stacks ordered by depth, so everything at the closing depth sits at their backs.
 */
#include "core/validate/identity.h"

#include <algorithm>

#include "core/schema/utf8.h"
#include "core/validate/simple_value.h"
#include "core/xml/tokenizer.h"
#include "core/xml/unescape.h"

namespace quorbin::core::validate {
namespace {

using Kind = IdentityConstraint::Kind;

// A step of "*" matches any local name; otherwise the namespace must be equal, with nullopt
// standing for no namespace.
bool step_matches(const IdentityConstraint::Step& step, const std::optional<std::string>& ns,
                  std::string_view local) {
  if (step.local != "*" && step.local != local) return false;
  if (step.any_namespace) return true;
  return step.namespace_uri == ns;
}

// Quotes and joins the values: {"a", "b"} becomes 'a', 'b'.
std::string display(const std::vector<std::string>& tuple) {
  std::string out;
  for (size_t i = 0; i < tuple.size(); ++i) out += (i ? ", '" : "'") + tuple[i] + "'";
  return out;
}

}  // namespace

// Matches the element steps of `path` against the names ending at `depth`, counting levels below
// `base`; a descendant path needs at least that many levels, others exactly that many. With base
// 1, depth 3 and two steps, names_[1] and names_[2], the elements at depths 2 and 3, are compared.
bool IdentityTracker::chain_matches(const IdentityConstraint::Path& path, size_t base,
                                    size_t depth, bool attribute_last) const {
  const size_t steps = path.steps.size() - (attribute_last ? 1 : 0);
  const size_t length = depth - base;
  if (path.descendants ? length < steps : length != steps) return false;
  for (size_t i = 0; i < steps; ++i) {
    const auto& [ns, local] = names_[depth - steps + i];  // names_[k] is depth k + 1
    if (!step_matches(path.steps[i], ns, local)) return false;
  }
  return true;
}

// For each field of the target's constraint, tries every alternative path from the target's depth.
// An element match registers a Capture for close(), and an attribute match reads and canonicalizes
// the attribute now. Returns true when an element field matched, so the caller must collect this
// element's text.
bool IdentityTracker::fields_at(Target& target, size_t target_index, size_t depth,
                                const Type* type, std::string_view attributes,
                                const NamespaceScope& scope) {
  const IdentityConstraint& constraint = *scopes_[target.scope].constraint;
  bool capture = false;
  for (size_t f = 0; f < constraint.fields.size(); ++f) {
    // Alternatives that select the same node select it once.
    bool element_taken = false;
    std::vector<std::string_view> attributes_taken;
    for (const IdentityConstraint::Path& path : constraint.fields[f]) {
      const bool attribute = !path.steps.empty() && path.steps.back().attribute;
      if (!chain_matches(path, target.depth, depth, attribute)) continue;
      if (!attribute) {
        if (!element_taken) captures_.push_back({target_index, f, depth});
        element_taken = capture = true;
        continue;
      }
      const IdentityConstraint::Step& step = path.steps.back();
      for (XmlAttribute a : XmlAttributes(attributes)) {
        if (is_namespace_declaration(a.name)) continue;
        SplitName name = split_qualified_name(a.name);
        std::optional<std::string> ns;
        if (!name.prefix.empty()) {
          // An attribute whose prefix is unbound cannot match any step and is passed over.
          auto uri = scope.lookup(name.prefix);
          if (!uri) continue;
          ns = std::string(*uri);
        }
        if (!step_matches(step, ns, name.local)) continue;
        if (std::find(attributes_taken.begin(), attributes_taken.end(), a.name) !=
            attributes_taken.end())
          continue;
        attributes_taken.push_back(a.name);
        std::string value;
        if (!unescape_append(a.value, value)) value.assign(a.value);
        const Type* attribute_type = nullptr;
        // The type comes from the element type's matching attribute use; without one the value is
        // canonicalized with a null type.
        if (type)
          for (const AttributeUse& use : type->attributes)
            if (use.attribute->name.local == name.local && use.attribute->name.namespace_uri == ns)
              attribute_type = use.attribute->type;
        target.values[f] = canonical_value(attribute_type, value, Prefixes{&scope, nullptr});
        // Each selected value counts, and finish_target rejects a field with more than one.
        ++target.counts[f];
      }
    }
  }
  return capture;
}

bool IdentityTracker::open(size_t depth, std::optional<std::string_view> ns,
                           std::string_view local, const Element* element, const Type* type,
                           std::string_view attributes, const NamespaceScope& scope,
                           uint64_t offset) {
  // names_[depth - 1] becomes this element, dropping the names of closed siblings' subtrees.
  names_.resize(depth - 1);
  names_.emplace_back(ns ? std::optional<std::string>(std::string(*ns)) : std::nullopt,
                      std::string(local));
  // Nothing to track when no constraint is active and the element declares none, though its name
  // was still recorded for later paths.
  if (scopes_.empty() && (!element || element->identity.empty())) return false;
  bool capture = false;
  for (size_t t = 0; t < targets_.size(); ++t)
    capture |= fields_at(targets_[t], t, depth, type, attributes, scope);
  // The element's own constraints are pushed before selectors are tried, so a selector with no
  // steps selects the element itself (length 0).
  if (element)
    for (const IdentityConstraint* constraint : element->identity)
      scopes_.push_back(Scope{constraint, depth, {}, {}, {}, false});
  for (size_t s = 0; s < scopes_.size(); ++s) {
    for (const IdentityConstraint::Path& path : scopes_[s].constraint->selector) {
      if (!chain_matches(path, scopes_[s].depth, depth, false)) continue;
      const size_t fields = scopes_[s].constraint->fields.size();
      targets_.push_back(Target{s, depth, offset, std::vector<std::optional<std::string>>(fields),
                                std::vector<uint32_t>(fields)});
      capture |= fields_at(targets_.back(), targets_.size() - 1, depth, type, attributes, scope);
      // One target per scope and element, even when several selector alternatives match.
      break;
    }
  }
  return capture;
}

// Builds the tuple of field values. A field with several values is reported; a missing one is an
// error only for a key, and either way the target stays out of the tables. Keyref tuples wait for
// the scope to close.
void IdentityTracker::finish_target(const Target& target) {
  Scope& scope = scopes_[target.scope];
  const IdentityConstraint& constraint = *scope.constraint;
  Tuple tuple;
  for (size_t f = 0; f < target.values.size(); ++f) {
    if (target.counts[f] > 1) {
      report_(target.offset, "a field of " + constraint.name.display() +
                                 " selects more than one value");
      return;
    }
    if (!target.values[f]) {
      if (constraint.kind == Kind::Key)
        report_(target.offset, "the key " + constraint.name.display() + " has no value for field " +
                                   std::to_string(f + 1));
      return;
    }
    tuple.push_back(*target.values[f]);
  }
  if (constraint.kind == Kind::KeyRef) {
    scope.references.emplace_back(std::move(tuple), target.offset);
    return;
  }
  std::string shown = display(tuple);
  if (!scope.keys.insert(std::move(tuple)).second)
    report_(target.offset, "duplicate value " + shown + " for " +
                               (constraint.kind == Kind::Key ? "the key " : "the unique constraint ") +
                               constraint.name.display());
}

// Scopes of the closing element are the last ones, from `first`. Key and unique tables go first
// into every keyref that refers to them, marking that keyref as having a source, and check any
// references deferred to them. Then each closing keyref with no source in its subtree hands its
// references to the nearest enclosing scope of its key, or else checks them against what it found.
void IdentityTracker::finish_scopes(size_t depth) {
  size_t first = scopes_.size();
  while (first > 0 && scopes_[first - 1].depth == depth) --first;
  // Key tables first: they serve the keyrefs of this element and of its ancestors.
  for (size_t s = first; s < scopes_.size(); ++s) {
    if (scopes_[s].constraint->kind == Kind::KeyRef) continue;
    for (size_t r = 0; r < scopes_.size(); ++r) {
      if (scopes_[r].constraint->refer != scopes_[s].constraint) continue;
      scopes_[r].found.insert(scopes_[s].keys.begin(), scopes_[s].keys.end());
      scopes_[r].has_source = true;
    }
    // References deferred to this key by keyrefs below.
    for (const auto& [tuple, offset] : scopes_[s].references)
      if (!scopes_[s].keys.contains(tuple))
        report_(offset, "no " + scopes_[s].constraint->name.display() + " has the value " +
                            display(tuple));
  }
  for (size_t s = first; s < scopes_.size(); ++s) {
    Scope& scope = scopes_[s];
    if (scope.constraint->kind != Kind::KeyRef) continue;
    if (!scope.has_source) {
      // The key belongs to an ancestor: its table is complete only when that one closes.
      Scope* key = nullptr;
      // Walks down from first - 1, so the nearest ancestor's scope wins.
      for (size_t k = first; k-- > 0;)
        if (scopes_[k].constraint == scope.constraint->refer) {
          key = &scopes_[k];
          break;
        }
      if (key) {
        key->references.insert(key->references.end(), scope.references.begin(),
                               scope.references.end());
        continue;
      }
    }
    for (const auto& [tuple, offset] : scope.references)
      if (!scope.found.contains(tuple))
        report_(offset, "no " + scope.constraint->refer->name.display() + " has the value " +
                            display(tuple) + " that " + scope.constraint->name.display() +
                            " refers to");
  }
  scopes_.resize(first);
}

void IdentityTracker::close(size_t depth, std::string_view text, const Type* type,
                            const NamespaceScope& scope) {
  // Captures are pushed in opening order, so those of the closing element are on top; its text
  // becomes their field value.
  while (!captures_.empty() && captures_.back().depth == depth) {
    const Capture capture = captures_.back();
    captures_.pop_back();
    Target& target = targets_[capture.target];
    target.values[capture.field] = canonical_value(type, text, Prefixes{&scope, nullptr});
    ++target.counts[capture.field];
  }
  // Targets at this depth finish after this element's captures are filled, and scopes after their
  // targets.
  while (!targets_.empty() && targets_.back().depth == depth) {
    finish_target(targets_.back());
    targets_.pop_back();
  }
  if (!scopes_.empty() && scopes_.back().depth == depth) finish_scopes(depth);
}

}  // namespace quorbin::core::validate
