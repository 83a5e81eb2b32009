#pragma once

// The JSON tree that both schema-less transcoders build. Nodes and links live in two flat pools
// and refer to each other by index, so building, writing and dropping a tree of any depth takes
// no recursion. Internal to core/transcoder.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Flags, in the high bit of each byte, the bytes of `word` that a JSON string must escape. Each
// term flags its bytes exactly up to its first hit (a borrow only spoils higher bytes), so the
// lowest flag is exact and no flag at all means nothing to escape.
[[nodiscard]] inline uint64_t json_escape_flags(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  const auto zero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  return ((word - kOnes * 0x20) & ~word & kHigh) | zero(word ^ (kOnes * '"')) |
         zero(word ^ (kOnes * '\\'));
}

[[nodiscard]] inline bool needs_json_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// First byte in [p, end) that a JSON string must escape ('"', '\\' or a control byte), or end.
// Most text has none: it is stepped over a word at a time, the last word overlapping the one
// before rather than ending in a loop over single bytes.
[[nodiscard]] inline const char* find_json_escape(const char* p, const char* end) {
  const auto hits = [](const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return json_escape_flags(word);
  };
  if constexpr (std::endian::native == std::endian::little) {
    if (end - p >= 8) {
      for (; end - p > 8; p += 8) {
        if (const uint64_t found = hits(p)) return p + (std::countr_zero(found) >> 3);
      }
      const char* const last = end - 8;  // its bytes before p are known clean
      if (const uint64_t found = hits(last)) return last + (std::countr_zero(found) >> 3);
      return end;
    }
  }
  for (; p != end; ++p) {
    if (needs_json_escape(static_cast<unsigned char>(*p))) return p;
  }
  return end;
}

// The escape sequence of a byte find_json_escape stopped at, written at `out` (room for 6);
// returns its length.
size_t write_json_escape(unsigned char c, char* out);

// The shortest digits that read back as the finite `value`, with ".0" added when they would read
// as an integer; at most kFloatTextSize bytes, written at `out`. Returns the length.
constexpr size_t kFloatTextSize = 32;
size_t write_finite_float(double value, char* out);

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
