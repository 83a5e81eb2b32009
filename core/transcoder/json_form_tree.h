#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/parser/core_error.h"

// Internal to the JSON form: the parsed JSON document that reading works from.
namespace quorbin::core::json_form {

// The parsed document, kept apart from Values because one member may have to be read under more
// than one field, and which member a field takes is known only once its object is complete.
enum class NodeType : uint8_t { Null, False, True, Number, String, Array, Object };

struct Node {
  NodeType type = NodeType::Null;
  // String, Number: bytes of text. Array: elements. Object: members.
  uint32_t size = 0;
  // String, Number: offset of the text in the arena (a number keeps its text as written).
  // Array, Object: index of the first child; an object's members are (key, value) node pairs,
  // sorted by key with one pair per key.
  size_t start = 0;
};

struct Tree {
  std::string text;
  std::vector<Node> children;
  Node root;

  [[nodiscard]] std::string_view text_of(const Node& n) const {
    return std::string_view(text).substr(n.start, n.size);
  }
  [[nodiscard]] std::span<const Node> items(const Node& n) const {
    return {children.data() + n.start, n.type == NodeType::Object ? 2 * size_t{n.size} : n.size};
  }
  // The value of the member under `key`, if any.
  [[nodiscard]] const Node* member(const Node& object, std::string_view key) const;
};

// Parses exactly one JSON value (only whitespace may follow) from `json`, which is borrowed and
// never changed. Nesting beyond kJsonMaxDepth, malformed JSON and invalid UTF-8 fail with a Json
// error ending in " at line L column C". Uses heap, not C stack, for nesting.
[[nodiscard]] Result<Tree> parse_tree(std::string_view json);

}  // namespace quorbin::core::json_form
