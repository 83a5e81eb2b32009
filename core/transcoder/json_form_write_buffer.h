#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

// Internal to the JSON form: the text the typed writer builds.
namespace quorbin::core::json_form {

// A growing text written through a raw cursor: a writer asks for room once per piece and stores
// its bytes without a capacity check each. Growing throws std::length_error or std::bad_alloc,
// as a std::string does. Not copyable: the cursor points into the text.
class OutputBuffer {
 public:
  OutputBuffer() = default;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  OutputBuffer(OutputBuffer&& other) noexcept { swap(other); }
  OutputBuffer& operator=(OutputBuffer&& other) noexcept {
    swap(other);
    return *this;
  }

  // The cursor, with at least `n` writable bytes after it.
  [[nodiscard]] char* room(size_t n) {
    if (static_cast<size_t>(limit_ - cursor_) < n) grow(n);
    return cursor_;
  }
  // Room for `n` bytes made now, for a writer that knows roughly how much it will write.
  void reserve(size_t n) { static_cast<void>(room(n)); }
  // Ends the bytes written since room(): `end` is one past the last of them.
  void advance_to(char* end) { cursor_ = end; }

  void put(char c) {
    *room(1) = c;
    ++cursor_;
  }
  void put(std::string_view bytes) {
    char* out = room(bytes.size());
    std::memcpy(out, bytes.data(), bytes.size());
    cursor_ = out + bytes.size();
  }
  // The first `length` bytes of `padded`, whose size is a multiple of kBlock: whole blocks are
  // copied, which for short texts costs less than a copy of exactly `length` bytes.
  static constexpr size_t kBlock = 16;
  void put_padded(std::string_view padded, size_t length) {
    char* out = room(padded.size());
    for (size_t i = 0; i < padded.size(); i += kBlock) {
      std::memcpy(out + i, padded.data() + i, kBlock);
    }
    cursor_ = out + length;
  }
  // A newline and `width` spaces.
  void put_line_break(size_t width);
  // The line break before a member or element at `depth` open containers, when indenting by
  // `indent` spaces per level (none when 0). An absurd width fails like any other output that
  // memory cannot hold.
  void put_indentation(size_t depth, uint64_t indent) {
    if (indent == 0) return;
    size_t width;
    if (__builtin_mul_overflow(depth, indent, &width)) throw std::length_error("indent");
    put_line_break(width);
  }

  // `text` as a JSON string: quoted, escaped, invalid UTF-8 as U+FFFD.
  void put_string(std::string_view text);
  void put_int(int64_t value);
  // Shortest digits that read back to the same double, keeping a ".0" on integral values so a
  // reader sees a float; a non-finite value is null.
  void put_float(double value);

  // The text written so far; the buffer is left empty.
  [[nodiscard]] std::string take();
  // The text written so far, left in place.
  [[nodiscard]] std::string_view written() const {
    return cursor_ ? std::string_view(text_.data(), cursor_ - text_.data()) : std::string_view();
  }
  // Forgets the text written, keeping the room for the next.
  void clear() {
    if (cursor_) cursor_ = text_.data();
  }
  // Exchanges the texts and their rooms.
  void swap(OutputBuffer& other) noexcept;

 private:
  void grow(size_t n);

  std::string text_;  // its size is the room; the written part ends at cursor_
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
};

}  // namespace quorbin::core::json_form
