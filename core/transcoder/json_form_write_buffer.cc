#include "core/transcoder/json_form_write_buffer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/base/short_copy.h"

namespace quorbin::core::json_form {
namespace {

using Byte = unsigned char;

// 0: written as it is; 1: escaped; 2: may start a multi-byte UTF-8 sequence, which is written
// as it is when well-formed.
constexpr uint8_t kEscaped = 1;
constexpr uint8_t kLead = 2;
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (size_t c = 0; c < 256; ++c) {
    if (c < 0x20 || c == '"' || c == '\\') table[c] = kEscaped;
    else if (c >= 0x80) table[c] = kLead;
  }
  return table;
}();

// Length of the well-formed UTF-8 sequence at `p`, or 0 when the byte there does not start one
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t utf8_sequence_length(const Byte* p, const Byte* end) {
  const Byte c = *p;
  const size_t left = end - p;
  const auto continuation = [&](size_t k, Byte lo = 0x80, Byte hi = 0xBF) {
    return k < left && p[k] >= lo && p[k] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return continuation(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const Byte lo = c == 0xE0 ? 0xA0 : 0x80;
    const Byte hi = c == 0xED ? 0x9F : 0xBF;
    return continuation(1, lo, hi) && continuation(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const Byte lo = c == 0xF0 ? 0x90 : 0x80;
    const Byte hi = c == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, lo, hi) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// The end of the bytes from `p` on that are written as they are.
const Byte* plain_run_end(const Byte* p, const Byte* end) {
  while (p < end) {
    // Four bytes per test: most text is plain ASCII.
    while (end - p >= 4 &&
           (kByteClass[p[0]] | kByteClass[p[1]] | kByteClass[p[2]] | kByteClass[p[3]]) == 0) {
      p += 4;
    }
    while (p < end && kByteClass[*p] == 0) ++p;
    if (p == end || kByteClass[*p] != kLead) break;
    const size_t n = utf8_sequence_length(p, end);
    if (n == 0) break;
    p += n;
  }
  return p;
}

// Writes the escape of `c` (a byte that is not written as it is) at `out`; at most 6 bytes.
char* write_escape(Byte c, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto two = [&](char second) {
    out[0] = '\\';
    out[1] = second;
    return out + 2;
  };
  switch (c) {
    case '"': return two('"');
    case '\\': return two('\\');
    case '\b': return two('b');
    case '\f': return two('f');
    case '\n': return two('n');
    case '\r': return two('r');
    case '\t': return two('t');
    default: break;
  }
  if (c < 0x20) {
    std::memcpy(out, "\\u00", 4);
    out[4] = kHex[c >> 4];
    out[5] = kHex[c & 0xF];
    return out + 6;
  }
  std::memcpy(out, "\xEF\xBF\xBD", 3);  // a byte that starts no well-formed sequence
  return out + 3;
}

constexpr size_t kMaxEscape = 6;

}  // namespace

void OutputBuffer::grow(size_t n) {
  const size_t used = cursor_ ? static_cast<size_t>(cursor_ - text_.data()) : 0;
  if (n > text_.max_size() - used) throw std::length_error("output");
  const size_t size =
      std::max({used + n, std::min(2 * text_.size(), text_.max_size()), size_t{256}});
  // Only the written part is kept; the room after it is written before it is ever read.
  text_.resize(used);
  text_.resize_and_overwrite(size, [](char*, size_t room) { return room; });
  cursor_ = text_.data() + used;
  limit_ = text_.data() + text_.size();
}

void OutputBuffer::put_line_break(size_t width) {
  if (width >= text_.max_size()) throw std::length_error("indent");
  char* out = room(width + 1);
  *out = '\n';
  std::memset(out + 1, ' ', width);
  cursor_ = out + 1 + width;
}

void OutputBuffer::put_string(std::string_view text) {
  const auto* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* const end = p + text.size();
  // Most strings need no escape: copy them whole, then look for a reason to redo the rest.
  // The room holds the text as it is; each escape asks for its extra room as it comes.
  char* out = room(text.size() + 2);
  *out++ = '"';
  short_copy(out, text.data(), text.size());
  const Byte* stop = plain_run_end(p, end);
  out += stop - p;
  while (stop < end) {
    cursor_ = out;
    out = write_escape(*stop, room(kMaxEscape + (end - stop)));
    const Byte* run = stop + 1;
    stop = plain_run_end(run, end);
    std::memcpy(out, run, stop - run);
    out += stop - run;
  }
  *out++ = '"';
  cursor_ = out;
}

void OutputBuffer::put_int(int64_t value) {
  constexpr size_t kDigits = 20;  // sign and 19 digits
  char* out = room(kDigits);
  cursor_ = std::to_chars(out, out + kDigits, value).ptr;
}

void OutputBuffer::put_float(double value) {
  if (!std::isfinite(value)) {
    put("null");
    return;
  }
  constexpr size_t kDigits = 32;
  char* out = room(kDigits + 2);
  char* end = std::to_chars(out, out + kDigits, value).ptr;
  if (std::find_if(out, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
    *end++ = '.';
    *end++ = '0';
  }
  cursor_ = end;
}

void OutputBuffer::swap(OutputBuffer& other) noexcept {
  // The cursors are offsets into strings whose bytes may move with them (a short one's do).
  const auto offset = [](const OutputBuffer& b) -> std::optional<size_t> {
    if (!b.cursor_) return std::nullopt;
    return static_cast<size_t>(b.cursor_ - b.text_.data());
  };
  const auto place = [](OutputBuffer& b, std::optional<size_t> used) {
    b.cursor_ = used ? b.text_.data() + *used : nullptr;
    b.limit_ = used ? b.text_.data() + b.text_.size() : nullptr;
  };
  const std::optional<size_t> mine = offset(*this);
  const std::optional<size_t> theirs = offset(other);
  text_.swap(other.text_);
  place(*this, theirs);
  place(other, mine);
}

std::string OutputBuffer::take() {
  text_.resize(cursor_ ? cursor_ - text_.data() : 0);
  cursor_ = limit_ = nullptr;
  return std::exchange(text_, std::string());
}

}  // namespace quorbin::core::json_form
