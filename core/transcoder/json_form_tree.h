#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/core_error.h"

// Internal to the JSON form: the parsed JSON document that reading works from.
namespace quorbin::core::json_form {

// The parsed document, kept apart from Values because one member may have to be read under more
// than one field, and which member a field takes is known only once its object is complete.
enum class NodeType : uint8_t { Null, False, True, Number, String, Array, Object };

struct Node {
  NodeType type = NodeType::Null;
  // String, Number: bytes of text. Array: elements. Object: members.
  uint32_t size = 0;
  // String, Number: offset of the text (a number keeps its text as written), in Tree::text when
  // kOwnedText is set, else in Tree::source. Array, Object: index of the first child; an
  // object's members are (key, value) node pairs, sorted by key with one pair per key.
  size_t start = 0;
};

// Byte order of keys, the order of an object's members. Keys are short, so a plain loop beats a
// call to memcmp.
[[nodiscard]] inline int compare_keys(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

inline constexpr size_t kOwnedText = size_t{1} << 63;

struct Tree {
  // The input, borrowed: texts that needed no unescaping are read from it in place.
  std::string_view source;
  // Texts that had to be rewritten.
  std::string text;
  std::vector<Node> children;
  Node root;

  [[nodiscard]] std::string_view text_of(const Node& n) const {
    const char* base = (n.start & kOwnedText) ? text.data() : source.data();
    return {base + (n.start & ~kOwnedText), n.size};
  }
  [[nodiscard]] std::span<const Node> items(const Node& n) const {
    return {children.data() + n.start, n.type == NodeType::Object ? 2 * size_t{n.size} : n.size};
  }
};

// Parses exactly one JSON value (only whitespace may follow) from `json`, which is borrowed and
// never changed; the Tree refers to it, so it must outlive the Tree. Nesting beyond
// kJsonMaxDepth, malformed JSON and invalid UTF-8 fail with a Json error ending in " at line L
// column C". Uses heap, not C stack, for nesting.
[[nodiscard]] Result<Tree> parse_tree(std::string_view json);

// Collects finished values into a Tree as their containers close; shared by both readers below
// so that the Tree's shape is decided in one place.
class TreeAssembler {
 public:
  explicit TreeAssembler(Tree& tree) : tree_(tree) {}

  void leaf(NodeType type) { pending_.push_back(Node{.type = type}); }
  // `start` as in Node::start.
  void text_leaf(NodeType type, size_t start, uint32_t size) {
    pending_.push_back(Node{.type = type, .size = size, .start = start});
  }
  // Values (for an object: keys and values) given since the innermost open container began.
  [[nodiscard]] size_t pending() const { return pending_.size(); }
  void close_array(size_t elements);
  // Sorts the members by key and keeps the last of each key.
  void close_object(size_t members);
  // After the whole document: the one value left becomes the root.
  void finish() { tree_.root = pending_.back(); }

 private:
  Tree& tree_;
  std::vector<Node> pending_;  // finished values whose container is still open
  std::vector<uint32_t> order_;
};

// The fast reader for well-formed input: fills `tree` from `json` and returns true, or returns
// false, leaving `tree` in an unspecified state, for anything it does not plainly accept (every
// malformed input among them), which parse_tree then gives to the exact reader.
[[nodiscard]] bool scan_tree(std::string_view json, Tree& tree);

}  // namespace quorbin::core::json_form
