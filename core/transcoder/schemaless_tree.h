#pragma once

// The JSON tree that both schema-less transcoders build. Nodes and links live in two flat pools
// and refer to each other by index, so building, writing and dropping a tree of any depth takes
// no recursion. Internal to core/transcoder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorbin::core::schemaless {

// Number: a finite number whose text is already its JSON form, borrowed like a string.
enum class JsonKind : uint8_t { Null, Bool, Int, Uint, Float, Number, String, Array, Object };

// One JSON value. A string borrows its bytes (from the tree's arena or from the caller's input);
// an array or object names a range of the tree's links.
struct JsonNode {
  struct Bytes {
    const char* data;
    size_t size;
  };
  struct Range {
    size_t first;
    size_t count;
  };

  JsonKind kind = JsonKind::Null;
  union {
    bool boolean;
    int64_t integer;
    uint64_t unsigned_integer;
    double number;
    Bytes string;
    Range range = {0, 0};
  };

  [[nodiscard]] bool is_container() const {
    return kind == JsonKind::Array || kind == JsonKind::Object;
  }
  [[nodiscard]] std::string_view text() const { return {string.data, string.size}; }
};

// An object member (key and value) or an array element (empty key). `node` indexes the tree.
struct JsonLink {
  std::string_view key;
  size_t node = 0;
};

// Owns copies of strings for as long as the tree lives; views it hands out stay valid until
// clear(), however many strings follow.
class StringArena {
 public:
  [[nodiscard]] std::string_view store(std::string_view text);
  // `prefix` followed by `text`, as one string.
  [[nodiscard]] std::string_view store(char prefix, std::string_view text);
  void clear();

 private:
  char* claim(size_t size);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t room_ = 0;
};

class JsonTree {
 public:
  size_t add_null() { return add(JsonNode{}); }
  size_t add_bool(bool value);
  size_t add_int(int64_t value);
  size_t add_uint(uint64_t value);
  size_t add_float(double value);
  // Borrows `value`: it must live as long as the tree (input or arena).
  size_t add_string(std::string_view value);
  // Borrows `digits` like add_string; they are written as they stand.
  size_t add_number(std::string_view digits);
  // The elements in the order given.
  size_t add_array(std::span<const JsonLink> elements);
  // Sorts `members` by key in byte order (reordering the caller's span) and keeps, of equal
  // keys, the one that came last.
  size_t add_object(std::span<JsonLink> members);

  [[nodiscard]] const JsonNode& node(size_t index) const { return nodes_[index]; }
  // The members or elements of a container node.
  [[nodiscard]] std::span<const JsonLink> items(const JsonNode& node) const {
    return {links_.data() + node.range.first, node.range.count};
  }
  StringArena& arena() { return arena_; }
  // Drops every node and string: earlier indexes and views are invalid afterwards.
  void clear();

 private:
  size_t add(const JsonNode& node) {
    nodes_.push_back(node);
    return nodes_.size() - 1;
  }

  std::vector<JsonNode> nodes_;
  std::vector<JsonLink> links_;
  StringArena arena_;
};

// Sorts `links` by key in byte order, equal keys keeping their order.
void sort_by_key(std::span<JsonLink> links);

// Appends the value `root` as JSON text: compact without `indent`; otherwise every member and
// element on its own line, `*indent` spaces per level. Throws std::length_error when the
// indentation cannot be held in a string; growing `out` may throw std::bad_alloc.
void write_json(const JsonTree& tree, size_t root, std::optional<uint64_t> indent,
                std::string& out);

// Appends `count` × `width` spaces; std::length_error when the product overflows.
void append_indentation(std::string& out, uint64_t count, uint64_t width);

}  // namespace quorbin::core::schemaless
