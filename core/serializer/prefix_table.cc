#include "core/base/qname.h"
#include "core/serializer/prefix_table.h"

#include <algorithm>
#include <unordered_set>

#include "core/parser/type_substitution.h"
#include "core/serializer/value_checks.h"

namespace quorbin::core {

namespace {

constexpr std::string_view kXsNamespace = "http://www.w3.org/2001/XMLSchema";

// Types already walked. Most graphs are small, so a short vector is searched before any hashing
// is set up.
class VisitedSet {
 public:
  // True when `schema` was not yet in the set.
  bool insert(const Schema* schema) {
    if (hashed_.empty()) {
      if (std::find(few_.begin(), few_.end(), schema) != few_.end()) return false;
      if (few_.size() < kFew) {
        few_.push_back(schema);
        return true;
      }
      hashed_.insert(few_.begin(), few_.end());
    }
    return hashed_.insert(schema).second;
  }

 private:
  static constexpr size_t kFew = 32;
  std::vector<const Schema*> few_;
  std::unordered_set<const Schema*> hashed_;
};

class NamespaceCollector {
 public:
  std::vector<std::string> run(const Schema& root) {
    visited_.insert(&root);
    enter(root);
    while (!stack_.empty()) {
      // Each step either enters one nested type (and goes on with it) or finishes the top one.
      if (const Schema* next = advance(stack_.back())) {
        enter(*next);
      } else {
        stack_.pop_back();
      }
    }
    return std::move(found_);
  }

  // Whether run() met an element in the empty namespace (an unqualified local element).
  [[nodiscard]] bool met_unqualified_element() const { return unqualified_; }

  // The namespaces of qualified attributes met by run(), each once.
  std::vector<std::string> take_attribute_namespaces() { return std::move(attribute_found_); }

 private:
  // Progress through one type: its fields, then its branches, then its derived types.
  struct Cursor {
    const Schema* schema;
    size_t field = 0;
    size_t branch = 0;
    size_t derived = 0;
    bool derivations_taken = false;
    std::vector<SchemaRef> derivations;  // kept alive while they are walked
  };

  // `schema` is already marked visited.
  void enter(const Schema& schema) {
    add(schema.namespace_uri());
    stack_.push_back(Cursor{.schema = &schema});
  }

  void add(const std::optional<std::string>& namespace_uri) {
    if (!namespace_uri) return;
    add(std::string_view(*namespace_uri));
  }
  void add(std::string_view namespace_uri) {
    if (namespace_uri.empty()) return;
    if (std::find(found_.begin(), found_.end(), namespace_uri) != found_.end()) return;
    found_.emplace_back(namespace_uri);
  }

  // The complex type to walk into from `type`, or null. A back reference contributes only its
  // target's namespace, as the placeholder of a recursive type would.
  const Schema* nested(const FieldType& type) {
    const FieldType* t = &type;
    if (t->kind() == FieldType::Kind::Repeated) t = &t->item();
    if (t->kind() != FieldType::Kind::Complex) return nullptr;
    const Schema* target = t->complex_schema();
    if (!target) return nullptr;
    if (t->complex_link().is_back_reference()) {
      add(target->namespace_uri());
      return nullptr;
    }
    return visited_.insert(target) ? target : nullptr;
  }

  // Adds what comes before the next nested type of `c` and returns that type; null when `c` is
  // done. `c` may be invalidated by the caller's push, so everything is read before returning.
  const Schema* advance(Cursor& c) {
    const auto& fields = c.schema->fields();
    while (c.field < fields.size()) {
      const Field& f = fields[c.field++];
      // A wildcard holds a namespace constraint (##other, a list of URIs), not a namespace;
      // what it captures declares its own.
      if (f.kind != FieldKind::Wildcard && f.kind != FieldKind::Attributes) add(f.namespace_uri);
      if (f.kind == FieldKind::Element && f.namespace_uri && f.namespace_uri->empty())
        unqualified_ = true;
      if (f.nillable) add(kXsiNamespace);
      if (f.kind == FieldKind::Attribute && f.namespace_uri && !f.namespace_uri->empty() &&
          std::find(attribute_found_.begin(), attribute_found_.end(), *f.namespace_uri) ==
              attribute_found_.end())
        attribute_found_.push_back(*f.namespace_uri);
      if (const Schema* next = nested(f.type)) return next;
    }
    if (const auto& branches = c.schema->mixed_branches()) {
      while (c.branch < branches->size()) {
        const MixedBranch& b = (*branches)[c.branch++];
        if (b.name != MixedBranch::kWildcardName) {  // as for a wildcard
          add(b.namespace_uri);
          if (b.namespace_uri && b.namespace_uri->empty()) unqualified_ = true;
        }
        if (b.type.kind() != FieldType::Kind::Complex) continue;
        if (const Schema* next = nested(b.type)) return next;
      }
    }
    if (!c.derivations_taken) {
      c.derivations_taken = true;
      if (c.schema->derivations().has_any()) c.derivations = c.schema->derivations().snapshot();
      if (!c.derivations.empty()) add(kXsiNamespace);
    }
    while (c.derived < c.derivations.size()) {
      const Schema* next = c.derivations[c.derived++].get();
      if (next && visited_.insert(next)) return next;
    }
    return nullptr;
  }

  std::vector<Cursor> stack_;
  VisitedSet visited_;
  std::vector<std::string> found_;
  std::vector<std::string> attribute_found_;
  bool unqualified_ = false;
};

[[nodiscard]] bool looks_like_uri(std::string_view s) {
  return s.find("://") != std::string_view::npos || s.starts_with("urn:");
}

}  // namespace

std::vector<std::string> collect_namespaces(const Schema& root) {
  return NamespaceCollector().run(root);
}

Result<std::optional<PrefixTable>> PrefixTable::build(const Schema& root,
                                                      const NamespaceMap& ns_map) {
  NamespaceCollector collector;
  std::vector<std::string> collected = collector.run(root);
  if (collected.empty() && ns_map.empty()) return std::optional<PrefixTable>();

  PrefixTable table;
  for (const auto& [first, second] : ns_map) {
    if (auto ok = check_utf8(first); !ok) return fail(std::move(ok.error()));
    if (auto ok = check_utf8(second); !ok) return fail(std::move(ok.error()));
    const bool swapped = !looks_like_uri(second) && looks_like_uri(first);
    const std::string& prefix = swapped ? second : first;
    const std::string& namespace_uri = swapped ? first : second;
    if (namespace_uri.empty() || table.prefix_of(namespace_uri)) continue;
    // An element in no namespace would fall into a default namespace; its parent takes a
    // prefix instead.
    if (prefix.empty() && collector.met_unqualified_element()) continue;
    table.add(prefix, namespace_uri);
  }

  uint64_t counter = 0;
  auto new_prefix = [&](std::string_view namespace_uri) {
    if (namespace_uri == kXsNamespace) return std::string("xs");
    if (namespace_uri == kXmlNamespace) return std::string("xml");
    if (namespace_uri == kXsiNamespace) return std::string("xsi");
    std::string prefix;
    do {
      prefix = "ns" + std::to_string(counter++);
    } while (table.uses_prefix(prefix));
    return prefix;
  };
  for (std::string& namespace_uri : collected) {
    if (table.prefix_of(namespace_uri)) continue;
    std::string prefix = new_prefix(namespace_uri);
    table.add(std::move(prefix), std::move(namespace_uri));
  }
  // The default namespace does not apply to attributes: a qualified attribute in the namespace
  // that the caller made the default one needs a prefix of its own as well.
  for (std::string& namespace_uri : collector.take_attribute_namespaces()) {
    if (table.attribute_prefix_of(namespace_uri)) continue;
    std::string prefix = new_prefix(namespace_uri);
    table.add(std::move(prefix), std::move(namespace_uri));
  }
  return std::optional<PrefixTable>(std::move(table));
}

void PrefixTable::add(std::string prefix, std::string namespace_uri) {
  pairs_.emplace_back(std::move(prefix), std::move(namespace_uri));
}

bool PrefixTable::uses_prefix(std::string_view prefix) const {
  return std::any_of(pairs_.begin(), pairs_.end(),
                     [&](const auto& pair) { return pair.first == prefix; });
}

const std::string* PrefixTable::prefix_of(std::string_view namespace_uri) const {
  for (const auto& [prefix, uri] : pairs_)
    if (uri == namespace_uri) return &prefix;
  return nullptr;
}

const std::string* PrefixTable::default_namespace() const {
  for (const auto& [prefix, uri] : pairs_)
    if (prefix.empty()) return &uri;
  return nullptr;
}

const std::string* PrefixTable::attribute_prefix_of(std::string_view namespace_uri) const {
  for (const auto& [prefix, uri] : pairs_)
    if (uri == namespace_uri && !prefix.empty()) return &prefix;
  return nullptr;
}

}  // namespace quorbin::core
