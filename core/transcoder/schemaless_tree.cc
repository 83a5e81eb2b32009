#include "core/transcoder/schemaless_tree.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace quorbin::core::schemaless {

namespace {

constexpr size_t kBlockSize = 64 * 1024;
// Longer strings get a block of their own, so a block wastes at most this much at its end.
constexpr size_t kOwnBlockThreshold = kBlockSize / 8;

// Whether any of the 8 bytes in `word` is below 0x20, '"' or '\\' (exact, not per byte).
bool needs_escape(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  const auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
  return (control | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) != 0;
}

void write_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const char* const data = text.data();
  const size_t size = text.size();
  size_t start = 0;
  size_t i = 0;
  while (i < size) {
    // Most text needs no escaping: step over it a word at a time.
    if (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      if (!needs_escape(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(data + start, i - start);
    start = ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(data + start, size - start);
  out += '"';
}

template <class Integer>
void write_integer(Integer value, std::string& out) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// Shortest digits that read back as the same double (the layout of the schema-typed JSON form);
// an integral value keeps a ".0" so that a reader still sees a float.
void write_finite_float(double value, std::string& out) {
  char digits[32];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const std::string_view text(digits, static_cast<size_t>(end - digits));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void write_scalar(const JsonNode& node, std::string& out) {
  switch (node.kind) {
    case JsonKind::Null: out += "null"; return;
    case JsonKind::Bool: out += node.boolean ? "true" : "false"; return;
    case JsonKind::Int: write_integer(node.integer, out); return;
    case JsonKind::Uint: write_integer(node.unsigned_integer, out); return;
    case JsonKind::Float: write_finite_float(node.number, out); return;
    case JsonKind::Number: out += node.text(); return;
    case JsonKind::String: write_string(node.text(), out); return;
    case JsonKind::Array: out += "[]"; return;
    case JsonKind::Object: out += "{}"; return;
  }
}

}  // namespace

std::string_view StringArena::store(std::string_view text) {
  if (text.empty()) return {};
  char* p = claim(text.size());
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

std::string_view StringArena::store(char prefix, std::string_view text) {
  char* p = claim(text.size() + 1);
  *p = prefix;
  if (!text.empty()) std::memcpy(p + 1, text.data(), text.size());
  return {p, text.size() + 1};
}

void StringArena::clear() {
  blocks_.clear();
  next_ = nullptr;
  room_ = 0;
}

char* StringArena::claim(size_t size) {
  if (size > kOwnBlockThreshold) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    return blocks_.back().get();
  }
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
  node.range = {links_.size(), elements.size()};
  links_.insert(links_.end(), elements.begin(), elements.end());
  return add(node);
}

size_t JsonTree::add_object(std::span<JsonLink> members) {
  sort_by_key(members);
  JsonNode node;
  node.kind = JsonKind::Object;
  node.range.first = links_.size();
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    links_.push_back(members[i]);
  }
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
  for (size_t i = 1; i < links.size(); ++i) {
    const JsonLink moving = links[i];
    size_t j = i;
    for (; j > 0 && key_less(moving.key, links[j - 1].key); --j) links[j] = links[j - 1];
    links[j] = moving;
  }
}

void append_indentation(std::string& out, uint64_t count, uint64_t width) {
  uint64_t spaces;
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

  begin_value(root);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.end) {
      const char close = top.object ? '}' : ']';
      open.pop_back();
      new_line(open.size());
      out += close;
      continue;
    }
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
