#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/qname.h"

namespace quorbin::core {

// The particle tree of a complex type, kept for types whose content needs a content pattern.
struct ContentModel {
  enum class Kind : uint8_t { ElementLeaf, ElementRefLeaf, Sequence, Choice, Repeat };

  Kind kind = Kind::Sequence;
  QName name;                          // ElementLeaf, ElementRefLeaf
  std::vector<ContentModel> children;  // Sequence, Choice; Repeat: exactly one, the inner node
  uint64_t min = 0;                    // Repeat
  std::optional<uint64_t> max;         // Repeat; absent = unbounded

  static ContentModel element(QName name) { return leaf(Kind::ElementLeaf, std::move(name)); }
  static ContentModel element_ref(QName name) { return leaf(Kind::ElementRefLeaf, std::move(name)); }
  static ContentModel sequence(std::vector<ContentModel> items) {
    return group(Kind::Sequence, std::move(items));
  }
  static ContentModel choice(std::vector<ContentModel> items) {
    return group(Kind::Choice, std::move(items));
  }
  static ContentModel repeat(uint64_t min, std::optional<uint64_t> max, ContentModel inner) {
    ContentModel m;
    m.kind = Kind::Repeat;
    m.min = min;
    m.max = max;
    m.children.push_back(std::move(inner));
    return m;
  }

 private:
  static ContentModel leaf(Kind kind, QName name) {
    ContentModel m;
    m.kind = kind;
    m.name = std::move(name);
    return m;
  }
  static ContentModel group(Kind kind, std::vector<ContentModel> items) {
    ContentModel m;
    m.kind = kind;
    m.children = std::move(items);
    return m;
  }
};

}  // namespace quorbin::core
