#pragma once

// What the schema-less XML reader keeps of the elements it has finished until the root is
// known, the buffer it writes JSON text into, and the writer of the whole document. Internal to
// core/transcoder.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorbin::core::schemaless {

enum class ValueKind : uint8_t {
  Verbatim,  // bytes that are JSON text already (a number or a literal), borrowed
  String,    // text to write as a JSON string, borrowed
  Rendered,  // JSON text already written into the reader's buffer, at an offset
  Object,    // a range of members in the link list
  Array,     // a range of elements in the link list; their keys are not written
};

// An object member, or an array element. Borrowed texts come from the caller's input, static
// storage or an arena that outlives the writing. There may be one per element of a document,
// hence the packing into 32 bytes.
class Member {
 public:
  [[nodiscard]] static Member text(ValueKind kind, std::string_view value) {
    Member member;
    member.text_ = value.data();
    member.bits_ = pack(value.size(), kind);
    return member;
  }
  // Rendered (an offset and a byte count), Object or Array (a first link and a count).
  [[nodiscard]] static Member range(ValueKind kind, size_t first, size_t count) {
    Member member;
    member.first_ = first;
    member.bits_ = pack(count, kind);
    return member;
  }

  [[nodiscard]] ValueKind kind() const { return static_cast<ValueKind>(bits_ >> kKindShift); }
  [[nodiscard]] bool is_character_data() const { return bits_ & kCharacterData; }
  // A String known to hold nothing that JSON escapes.
  [[nodiscard]] bool is_plain() const { return bits_ & kPlain; }
  // Verbatim and String.
  [[nodiscard]] std::string_view text() const { return {text_, size()}; }
  // Rendered, Object and Array.
  [[nodiscard]] size_t first() const { return first_; }
  [[nodiscard]] size_t size() const { return bits_ & kSizeMask; }
  // How many times a Rendered value's bytes have been copied from one buffer place to another.
  [[nodiscard]] unsigned copies() const { return (bits_ >> kCopiesShift) & kCopiesMax; }

  // Marks the member that holds an element's own character data; it outranks a child of the
  // same name.
  void mark_character_data() { bits_ |= kCharacterData; }
  void mark_plain() { bits_ |= kPlain; }
  void set_copies(unsigned copies) {
    bits_ = (bits_ & ~(uint64_t{kCopiesMax} << kCopiesShift)) | (uint64_t{copies} << kCopiesShift);
  }

  std::string_view key;

  static constexpr unsigned kCopiesMax = 15;

 private:
  static constexpr unsigned kKindShift = 61;
  static constexpr uint64_t kCharacterData = uint64_t{1} << 60;
  static constexpr unsigned kCopiesShift = 56;
  static constexpr uint64_t kPlain = uint64_t{1} << 55;
  static constexpr uint64_t kSizeMask = kPlain - 1;

  // No text or range in memory comes near 2^55 bytes or members.
  static uint64_t pack(size_t size, ValueKind kind) {
    return static_cast<uint64_t>(size) | (static_cast<uint64_t>(kind) << kKindShift);
  }

  union {
    const char* text_;
    size_t first_ = 0;
  };
  uint64_t bits_ = 0;
};

// Byte order; keys mostly differ in their first byte, which spares the full comparison.
[[nodiscard, gnu::always_inline]] inline bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return a < b;
}

// Keys are short: compared a word at a time (two overlapping words), with no call.
[[nodiscard, gnu::always_inline]] inline bool same_key(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* const x = a.data();
  const char* const y = b.data();
  const auto same = [](const char* p, const char* q, auto word) {
    decltype(word) u, v;
    std::memcpy(&u, p, sizeof u);
    std::memcpy(&v, q, sizeof v);
    return u == v;
  };
  if (n > 16) return std::memcmp(x, y, n) == 0;
  if (n >= 8) return same(x, y, uint64_t{}) && same(x + n - 8, y + n - 8, uint64_t{});
  if (n >= 4) return same(x, y, uint32_t{}) && same(x + n - 4, y + n - 4, uint32_t{});
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// Sorts an element's members by key in byte order, equal keys keeping their order. Its
// attribute members, whose keys alone begin with '@', come first.
void sort_members(std::span<Member> members);

// A growing byte buffer written through a raw cursor: each piece checks for room once, and
// growing never fills the new room first. Growing throws std::bad_alloc, or std::length_error
// beyond what a string holds. Neither copyable nor movable: the cursor points into it.
class JsonBuffer {
 public:
  JsonBuffer() { adopt(0); }
  JsonBuffer(const JsonBuffer&) = delete;
  JsonBuffer& operator=(const JsonBuffer&) = delete;

  [[nodiscard]] size_t size() const { return static_cast<size_t>(cur_ - bytes_.data()); }
  [[nodiscard]] const char* data() const { return bytes_.data(); }
  [[nodiscard]] char* data() { return bytes_.data(); }

  void ensure(size_t n) {
    if (static_cast<size_t>(limit_ - cur_) < n) grow(n);
  }
  // These write into room made by ensure().
  void put(char c) { *cur_++ = c; }
  void put(std::string_view text) {
    copy(text.data(), text.size(), cur_);
    cur_ += text.size();
  }
  void put_spaces(size_t count) {
    std::memset(cur_, ' ', count);
    cur_ += count;
  }

  // For writers that fill the room made by ensure() themselves and then say how much they wrote.
  [[nodiscard]] char* cursor() { return cur_; }
  void advance(size_t n) { cur_ += n; }

  // Keeps the first `size` bytes.
  void truncate(size_t size) { cur_ = bytes_.data() + size; }
  // Moves the bytes from `from` to the end down to `to`, dropping those between.
  void move_down(size_t from, size_t to) {
    const size_t count = size() - from;
    std::memmove(bytes_.data() + to, bytes_.data() + from, count);
    truncate(to + count);
  }
  // The bytes written, leaving the buffer empty.
  [[nodiscard]] std::string take();

 private:
  // Most pieces are names and short values: copied inline, with no call.
  static void copy(const char* from, size_t n, char* to) {
    if (n > 32) {
      std::memcpy(to, from, n);
    } else if (n >= 16) {
      std::memcpy(to, from, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }

  void adopt(size_t used);
  [[gnu::noinline]] void grow(size_t n);

  std::string bytes_;
  char* cur_;
  char* limit_;
};

// Writes `text` as a JSON string.
void write_json_string(std::string_view text, JsonBuffer& out);

// Writes a Verbatim, String or Rendered value; `rendered` is where Rendered offsets count from.
inline void write_scalar(const Member& value, const char* rendered, JsonBuffer& out) {
  if (value.kind() == ValueKind::String) {
    if (!value.is_plain()) {
      write_json_string(value.text(), out);
      return;
    }
    out.ensure(value.size() + 2);
    out.put('"');
    out.put(value.text());
    out.put('"');
    return;
  }
  const std::string_view text = value.kind() == ValueKind::Rendered
                                    ? std::string_view(rendered + value.first(), value.size())
                                    : value.text();
  out.ensure(text.size());
  out.put(text);
}

// Writes {"<root key>": <root value>}; containers refer to `links`, Rendered values to
// `rendered`. Compact without `indent`; otherwise every member and element on its own line,
// `*indent` spaces per level. Throws std::length_error when an indentation cannot be held in a
// string, and std::bad_alloc when `out` cannot grow.
void write_document(const Member& root, std::span<const Member> links, const char* rendered,
                    std::optional<uint64_t> indent, JsonBuffer& out);

}  // namespace quorbin::core::schemaless
