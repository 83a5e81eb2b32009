#include "core/transcoder/schemaless_members.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/transcoder/schemaless_tree.h"

namespace quorbin::core::schemaless {

namespace {

// Objects up to this many members are sorted in place; larger ones, rare, by a merge sort.
constexpr size_t kInsertionSortLimit = 16;

bool member_less(const Member& a, const Member& b) { return key_less(a.key, b.key); }

}  // namespace

void sort_members(std::span<Member> members) {
  if (members.size() <= kInsertionSortLimit) {
    for (size_t i = 1; i < members.size(); ++i) {
      if (!member_less(members[i], members[i - 1])) continue;
      const Member moving = members[i];
      size_t j = i;
      for (; j > 0 && member_less(moving, members[j - 1]); --j) members[j] = members[j - 1];
      members[j] = moving;
    }
    return;
  }
  // Long lists are mostly one repeated name, or names already in order, after the attributes:
  // the two parts are sorted apart and merged.
  const auto children = std::find_if(members.begin(), members.end(),
                                     [](const Member& m) { return !m.key.starts_with('@'); });
  const std::span<Member> attributes(members.begin(), children);
  for (const auto part : {attributes, std::span(children, members.end())}) {
    if (!std::is_sorted(part.begin(), part.end(), member_less)) {
      std::stable_sort(part.begin(), part.end(), member_less);
    }
  }
  if (children != members.begin() && children != members.end() &&
      member_less(*children, children[-1])) {
    std::inplace_merge(members.begin(), children, members.end(), member_less);
  }
}

void JsonBuffer::adopt(size_t used) {
  bytes_.resize_and_overwrite(bytes_.capacity(), [](char*, size_t n) { return n; });
  cur_ = bytes_.data() + used;
  limit_ = bytes_.data() + bytes_.size();
}

void JsonBuffer::grow(size_t n) {
  const size_t used = size();
  if (n > bytes_.max_size() - used) throw std::length_error("JSON text longer than a string");
  bytes_.resize(used);  // only what was written is copied over
  bytes_.reserve(std::max(used + n, 2 * bytes_.capacity()));
  adopt(used);
}

std::string JsonBuffer::take() {
  bytes_.resize(size());
  std::string taken = std::move(bytes_);
  bytes_.clear();
  adopt(0);
  return taken;
}

void write_json_string(std::string_view text, JsonBuffer& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  out.ensure(text.size() + 2);
  out.put('"');
  for (;;) {
    const char* const stop = find_json_escape(p, end);
    out.put({p, static_cast<size_t>(stop - p)});
    if (stop == end) break;
    p = stop + 1;
    // Room for the escape, the rest unescaped and the closing quote.
    out.ensure(6 + static_cast<size_t>(end - p) + 1);
    out.advance(write_json_escape(static_cast<unsigned char>(*stop), out.cursor()));
  }
  out.put('"');
}

namespace {

template <bool kIndent>
class Writer {
 public:
  Writer(std::span<const Member> links, const char* rendered, uint64_t width, JsonBuffer& out)
      : links_(links.data()), rendered_(rendered), width_(width), out_(out) {}

  void write(const Member& root) {
    // Deep documents need indentation quadratic in their depth: room for all of it is asked for
    // at once, so that what cannot be held fails before any of it is written.
    if constexpr (kIndent) out_.ensure(indentation(root));
    out_.ensure(1);
    out_.put('{');
    // The document is an object whose only member is the root.
    open_.push_back({&root + 1, kObjectBit});
    const Member* item = &root;
    bool in_object = true;
    for (;;) {
      if (item != nullptr) {
        new_line(open_.size());
        if (in_object) write_key(item->key);
        const Member& value = *item;
        item = nullptr;
        if (!begin_value(value)) {
          // A non-empty container: its first item follows at once, the others from open_.
          item = links_ + value.first();
          in_object = value.kind() == ValueKind::Object;
        }
        continue;
      }
      if (open_.empty()) break;
      Open& top = open_.back();
      if ((top.left & ~kObjectBit) == 0) {
        const char close = top.left & kObjectBit ? '}' : ']';
        open_.pop_back();
        new_line(open_.size());
        out_.ensure(1);
        out_.put(close);
        continue;
      }
      out_.ensure(1);
      out_.put(',');
      item = top.next++;
      --top.left;
      in_object = top.left & kObjectBit;
    }
  }

 private:
  // The bytes of all line breaks and indentation: a container of n items with s containers
  // around it puts its items on lines indented s + 1 levels and its end on one indented s.
  uint64_t indentation(const Member& root) const {
    const auto add = [](uint64_t& sum, uint64_t more) {
      if (__builtin_add_overflow(sum, more, &sum)) too_wide();
    };
    const auto times = [](uint64_t a, uint64_t b) {
      uint64_t product;
      if (__builtin_mul_overflow(a, b, &product)) too_wide();
      return product;
    };
    uint64_t levels = 1;  // the root's line in the document object
    uint64_t lines = 2;
    // Items still to look at, with the number of containers around them.
    std::vector<std::pair<std::span<const Member>, uint64_t>> pending = {{{&root, 1}, 1}};
    while (!pending.empty()) {
      const auto [items, around] = pending.back();
      pending.pop_back();
      for (const Member& item : items) {
        const ValueKind kind = item.kind();
        if ((kind != ValueKind::Object && kind != ValueKind::Array) || item.size() == 0) continue;
        add(levels, times(item.size(), around + 1));
        add(levels, around);
        add(lines, item.size() + 1);
        pending.push_back({{links_ + item.first(), item.size()}, around + 1});
      }
    }
    uint64_t bytes = times(levels, width_);
    add(bytes, lines);
    if (bytes >= SIZE_MAX / 2) too_wide();
    return bytes;
  }

  [[noreturn]] static void too_wide() {
    throw std::length_error("indentation wider than a string can hold");
  }

  // An open container: its next item and how many are left, the top bit telling an object.
  struct Open {
    const Member* next;
    size_t left;
  };
  static constexpr size_t kObjectBit = size_t{1} << (sizeof(size_t) * 8 - 1);

  // Writes a scalar or an empty container whole; opens a non-empty container and returns false.
  bool begin_value(const Member& value) {
    const ValueKind kind = value.kind();
    if (kind != ValueKind::Object && kind != ValueKind::Array) {
      write_scalar(value, rendered_, out_);
      return true;
    }
    const bool object = kind == ValueKind::Object;
    out_.ensure(2);
    out_.put(object ? '{' : '[');
    if (value.size() == 0) {
      out_.put(object ? '}' : ']');
      return true;
    }
    open_.push_back({links_ + value.first() + 1, (value.size() - 1) | (object ? kObjectBit : 0)});
    return false;
  }

  // Keys are XML names, which hold nothing a JSON string escapes.
  void write_key(std::string_view key) {
    out_.ensure(key.size() + 4);
    out_.put('"');
    out_.put(key);
    out_.put('"');
    out_.put(':');
    if constexpr (kIndent) out_.put(' ');
  }

  void new_line(size_t level) {
    if constexpr (kIndent) {
      uint64_t spaces;
      if (__builtin_mul_overflow(level, width_, &spaces) || spaces >= SIZE_MAX / 2) too_wide();
      out_.ensure(static_cast<size_t>(spaces) + 1);
      out_.put('\n');
      out_.put_spaces(static_cast<size_t>(spaces));
    }
  }

  const Member* links_;
  const char* rendered_;
  uint64_t width_;
  JsonBuffer& out_;
  std::vector<Open> open_;
};

}  // namespace

void write_document(const Member& root, std::span<const Member> links, const char* rendered,
                    std::optional<uint64_t> indent, JsonBuffer& out) {
  if (indent) {
    Writer<true>(links, rendered, *indent, out).write(root);
  } else {
    Writer<false>(links, rendered, 0, out).write(root);
  }
}

}  // namespace quorbin::core::schemaless
