/*
 * Builds a JSON value tree and writes it out as text. Strings live in a `StringArena`, nodes and
 * links in `JsonTree`, and each container's links are one contiguous run of `links_`. `add_object`
 * sorts and dedupes its members before storing them, so `write_json` can emit keys in stored
 * order. `write_json` walks containers with an explicit stack rather than recursion, so the depth
 * of a document is bounded by memory, not by the call stack.
 */
#include "core/transcoder/schemaless_tree.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace quorbin::core::schemaless {

namespace {

// Blocks of this size hold many short strings.
constexpr size_t kBlockSize = 64 * 1024;
// Longer strings get a block of their own, so a block wastes at most this much at its end.
constexpr size_t kOwnBlockThreshold = kBlockSize / 8;

// Copies each run up to the next byte that `find_json_escape` stops at in one append, then writes
// that byte's escape, until the end of the text.
void write_string(std::string_view text, std::string& out) {
  out += '"';
  const char* p = text.data();
  const char* const end = p + text.size();
  for (;;) {
    const char* const stop = find_json_escape(p, end);
    out.append(p, static_cast<size_t>(stop - p));
    if (stop == end) break;
    char escape[6];
    out.append(escape, write_json_escape(static_cast<unsigned char>(*stop), escape));
    p = stop + 1;
  }
  out += '"';
}

template <class Integer>
void write_integer(Integer value, std::string& out) {
  // Twenty digits and a sign cover any 64-bit value, so 24 bytes always suffice.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// Reached only for scalars and for containers with no items, which is why Array and Object print
// as empty brackets.
void write_scalar(const JsonNode& node, std::string& out) {
  switch (node.kind) {
    case JsonKind::Null: out += "null"; return;
    case JsonKind::Bool: out += node.boolean ? "true" : "false"; return;
    case JsonKind::Int: write_integer(node.integer, out); return;
    case JsonKind::Uint: write_integer(node.unsigned_integer, out); return;
    case JsonKind::Float: {
      char digits[kFloatTextSize];
      out.append(digits, write_finite_float(node.number, digits));
      return;
    }
    case JsonKind::Number: out += node.text(); return;
    case JsonKind::String: write_string(node.text(), out); return;
    case JsonKind::Array: out += "[]"; return;
    case JsonKind::Object: out += "{}"; return;
  }
}

}  // namespace

size_t write_json_escape(unsigned char c, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out[0] = '\\';
  switch (c) {
    case '"': out[1] = '"'; return 2;
    case '\\': out[1] = '\\'; return 2;
    case '\b': out[1] = 'b'; return 2;
    case '\f': out[1] = 'f'; return 2;
    case '\n': out[1] = 'n'; return 2;
    case '\r': out[1] = 'r'; return 2;
    case '\t': out[1] = 't'; return 2;
    default:
      std::memcpy(out + 1, "u00", 3);
      out[4] = kHex[c >> 4];
      out[5] = kHex[c & 0xF];
      return 6;
  }
}

// Shortest digits that read back as the same double (the layout of the schema-typed JSON form);
// an integral value keeps a ".0" so that a reader still sees a float.
size_t write_finite_float(double value, char* out) {
  // Two bytes are kept free for a possible ".0". For example, 3.0 prints as "3" and becomes "3.0",
  // while 1e+300 already has an 'e' and is left alone.
  char* end = std::to_chars(out, out + kFloatTextSize - 2, value).ptr;
  const std::string_view text(out, static_cast<size_t>(end - out));
  if (text.find_first_of(".e") == std::string_view::npos) {
    *end++ = '.';
    *end++ = '0';
  }
  return static_cast<size_t>(end - out);
}

std::string_view StringArena::store(std::string_view text) {
  // An empty text claims no space.
  if (text.empty()) return {};
  char* p = claim(text.size());
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

std::string_view StringArena::store(char prefix, std::string_view text) {
  // Always claims at least the prefix byte, even when `text` is empty.
  char* p = claim(text.size() + 1);
  *p = prefix;
  if (!text.empty()) std::memcpy(p + 1, text.data(), text.size());
  return {p, text.size() + 1};
}

void StringArena::clear() {
  // Frees every block, so each view that `store` has returned is left dangling.
  blocks_.clear();
  next_ = nullptr;
  room_ = 0;
}

char* StringArena::claim(size_t size) {
  // A large string's block leaves `next_` and `room_` alone, so the current shared block keeps
  // filling.
  if (size > kOwnBlockThreshold) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    return blocks_.back().get();
  }
  // What is left of the old block is abandoned; it is smaller than `size`, so at most
  // `kOwnBlockThreshold` bytes.
  if (size > room_) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    next_ = blocks_.back().get();
    room_ = kBlockSize;
  }
  char* p = next_;
  next_ += size;
  room_ -= size;
  return p;
}

size_t JsonTree::add_bool(bool value) {
  JsonNode node;
  node.kind = JsonKind::Bool;
  node.boolean = value;
  return add(node);
}

size_t JsonTree::add_int(int64_t value) {
  JsonNode node;
  node.kind = JsonKind::Int;
  node.integer = value;
  return add(node);
}

size_t JsonTree::add_uint(uint64_t value) {
  JsonNode node;
  node.kind = JsonKind::Uint;
  node.unsigned_integer = value;
  return add(node);
}

size_t JsonTree::add_float(double value) {
  JsonNode node;
  node.kind = JsonKind::Float;
  node.number = value;
  return add(node);
}

size_t JsonTree::add_string(std::string_view value) {
  JsonNode node;
  node.kind = JsonKind::String;
  // Only the view is kept, not a copy of the bytes, so the text must outlive the tree.
  node.string = {value.data(), value.size()};
  return add(node);
}

size_t JsonTree::add_number(std::string_view digits) {
  JsonNode node;
  node.kind = JsonKind::Number;
  node.string = {digits.data(), digits.size()};
  return add(node);
}

size_t JsonTree::add_array(std::span<const JsonLink> elements) {
  JsonNode node;
  node.kind = JsonKind::Array;
  // The node refers to its elements by first index and count in `links_`, where they are copied.
  node.range = {links_.size(), elements.size()};
  links_.insert(links_.end(), elements.begin(), elements.end());
  return add(node);
}

size_t JsonTree::add_object(std::span<JsonLink> members) {
  // Sorts the caller's span in place; the sort is stable, so equal keys stay in the order they
  // were added.
  sort_by_key(members);
  JsonNode node;
  node.kind = JsonKind::Object;
  node.range.first = links_.size();
  for (size_t i = 0; i < members.size(); ++i) {
    // Of each run of equal keys only the last is kept, so the member added last wins. Keys a, b, a
    // sort to a(1), a(3), b, and a(3) and b are kept.
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    links_.push_back(members[i]);
  }
  // The count is of the links kept, which may be fewer than `members.size()`.
  node.range.count = links_.size() - node.range.first;
  return add(node);
}

void JsonTree::clear() {
  nodes_.clear();
  links_.clear();
  arena_.clear();
}

namespace {

// Byte order; keys mostly differ in their first byte, which spares the full comparison.
[[gnu::always_inline]] inline bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return a < b;
}

}  // namespace

void sort_by_key(std::span<JsonLink> links) {
  // Objects are mostly small: sorting them in place spares the merge buffer's allocation.
  constexpr size_t kInsertionLimit = 16;
  if (links.size() > kInsertionLimit) {
    std::stable_sort(links.begin(), links.end(),
                     [](const JsonLink& a, const JsonLink& b) { return key_less(a.key, b.key); });
    return;
  }
  // Insertion sort moves an element only past strictly greater keys, which keeps it stable like
  // the branch above.
  for (size_t i = 1; i < links.size(); ++i) {
    const JsonLink moving = links[i];
    size_t j = i;
    for (; j > 0 && key_less(moving.key, links[j - 1].key); --j) links[j] = links[j - 1];
    links[j] = moving;
  }
}

void append_indentation(std::string& out, uint64_t count, uint64_t width) {
  uint64_t spaces;
  // Throws when `count * width` overflows 64 bits or would take the string past `max_size`.
  if (__builtin_mul_overflow(count, width, &spaces) || spaces > out.max_size() - out.size()) {
    throw std::length_error("indentation wider than a string can hold");
  }
  out.append(spaces, ' ');
}

void write_json(const JsonTree& tree, size_t root, std::optional<uint64_t> indent,
                std::string& out) {
  // One entry per open non-empty container: what is left of its items.
  struct Open {
    const JsonLink* next;
    const JsonLink* end;
    bool object;
    bool started;
  };
  // Each push can move the vector's storage.
  std::vector<Open> open;
  const auto begin_value = [&](size_t index) {
    const JsonNode& node = tree.node(index);
    const auto items = node.is_container() ? tree.items(node) : std::span<const JsonLink>();
    if (items.empty()) {
      write_scalar(node, out);
      return;
    }
    const bool object = node.kind == JsonKind::Object;
    out += object ? '{' : '[';
    open.push_back({items.data(), items.data() + items.size(), object, false});
  };
  const auto new_line = [&](size_t level) {
    if (!indent) return;
    out += '\n';
    append_indentation(out, level, *indent);
  };

  // The root is written bare, with no enclosing object.
  begin_value(root);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.end) {
      const char close = top.object ? '}' : ']';
      open.pop_back();
      // A closing bracket is indented one level less than the items it closes. With an indent of
      // 2, {"a":[1]} puts "a" at 2 spaces, 1 at 4, ']' at 2 and '}' at 0.
      new_line(open.size());
      out += close;
      continue;
    }
    // `started` puts a comma before every item except the first.
    if (top.started) out += ',';
    top.started = true;
    new_line(open.size());
    const JsonLink& link = *top.next++;
    if (top.object) {
      write_string(link.key, out);
      out += indent ? ": " : ":";
    }
    begin_value(link.node);  // may grow `open`: `top` is not used after this
  }
}

}  // namespace quorbin::core::schemaless
