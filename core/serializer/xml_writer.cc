#include "core/serializer/xml_writer.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace quorbin::core {

namespace {

constexpr size_t kInitialCapacity = 512;

// Every character that needs escaping lies below 0x40, so one 64-bit mask per set answers
// "does this byte need escaping" without a table.
constexpr uint64_t bit(char c) { return uint64_t{1} << static_cast<unsigned>(c); }
constexpr uint64_t kTextSpecials =
    bit('&') | bit('<') | bit('>') | bit('"') | bit('\'') | bit('\r');
constexpr uint64_t kAttributeSpecials = kTextSpecials | bit('\t') | bit('\n');

[[nodiscard]] constexpr std::string_view replacement(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '\r': return "&#13;";
    case '\t': return "&#9;";
    default: return "&#10;";  // '\n', the only other member of either set
  }
}

template <uint64_t kSpecials>
[[nodiscard]] inline bool is_special(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 64 && ((kSpecials >> u) & 1);
}

using Chunk = char __attribute__((vector_size(16)));

// Byte i of `halves` (read as 16 bytes) is all ones when byte i of `v` needs escaping.
template <uint64_t kSpecials>
inline void special_bytes(Chunk v, uint64_t (&halves)[2]) {
  auto hits = (v == '&') | (v == '<') | (v == '>') | (v == '"') | (v == '\'') | (v == '\r');
  if constexpr ((kSpecials & bit('\n')) != 0) hits |= (v == '\t') | (v == '\n');
  static_assert(sizeof hits == sizeof halves);
  std::memcpy(halves, &hits, sizeof halves);
}

// The first byte at or after `p` that needs escaping, or `end`. Sixteen bytes are tested at a
// time (portable vector code), since most texts contain nothing to escape. A tail shorter than
// that, which is all of most texts, is copied into a zeroed block and tested the same way: a
// NUL never needs escaping.
template <uint64_t kSpecials>
[[nodiscard]] const char* find_special(const char* p, const char* const end) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t halves[2];
    while (end - p >= 16) {
      Chunk v;
      std::memcpy(&v, p, sizeof v);
      special_bytes<kSpecials>(v, halves);
      if (halves[0] != 0) return p + std::countr_zero(halves[0]) / 8;
      if (halves[1] != 0) return p + 8 + std::countr_zero(halves[1]) / 8;
      p += 16;
    }
    if (p == end) return end;
    uint64_t block[2] = {0, 0};
    const auto n = static_cast<size_t>(end - p);
    // Two overlapping moves fill the block for any n below 16 (the second covers the tail).
    if (n >= 8) {
      std::memcpy(&block[0], p, 8);
      std::memcpy(reinterpret_cast<char*>(block) + n - 8, p + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(&block[0], p, 4);
      std::memcpy(reinterpret_cast<char*>(block) + n - 4, p + n - 4, 4);
    } else {
      auto* bytes = reinterpret_cast<char*>(block);
      bytes[0] = p[0];
      bytes[n / 2] = p[n / 2];
      bytes[n - 1] = p[n - 1];
    }
    Chunk v;
    std::memcpy(&v, block, sizeof v);
    special_bytes<kSpecials>(v, halves);
    if (halves[0] != 0) return p + std::countr_zero(halves[0]) / 8;
    if (halves[1] != 0) return p + 8 + std::countr_zero(halves[1]) / 8;
    return end;
  } else {
    while (p != end && !is_special<kSpecials>(*p)) ++p;
    return p;
  }
}

// Calls `put` with the runs between specials and with the specials' replacements, so a text
// without specials is passed on whole.
template <uint64_t kSpecials, class Put>
void escape(std::string_view text, Put&& put) {
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p; (p = find_special<kSpecials>(run, end)) != end; run = p + 1) {
    if (p != run) put(std::string_view(run, static_cast<size_t>(p - run)));
    put(replacement(*p));
  }
  if (end != run) put(std::string_view(run, static_cast<size_t>(end - run)));
}

}  // namespace

void append_escaped_text(std::string& out, std::string_view text) {
  escape<kTextSpecials>(text, [&](std::string_view s) { out.append(s); });
}

void append_escaped_attribute(std::string& out, std::string_view value) {
  escape<kAttributeSpecials>(value, [&](std::string_view s) { out.append(s); });
}

XmlWriter::XmlWriter(std::optional<uint64_t> indent)
    : indenting_(indent.has_value()), width_(indent.value_or(0)) {
  buffer_.resize(kInitialCapacity);
}

// No document in memory gets near this; a request beyond it (an absurd indentation width) fails
// at once instead of asking the allocator for exabytes.
constexpr size_t kMaxOutputBytes = size_t{1} << 40;

void XmlWriter::grow(size_t n) {
  if (size_ + spilled_ > kMaxOutputBytes || n > kMaxOutputBytes - size_ - spilled_)
    throw std::length_error("XML output too large");
  if (piece_bytes_ > 0 && size_ > 0) {
    buffer_.resize(size_);
    pieces_.push_back(std::move(buffer_));
    spilled_ += size_;
    buffer_ = std::string();
    size_ = 0;
  }
  const size_t room = piece_bytes_ > 0 ? std::max(n, piece_bytes_)
                                       : std::max(size_ + n, 2 * buffer_.size());
  buffer_.resize(size_);  // only the written bytes are carried over
#if defined(__cpp_lib_string_resize_and_overwrite)
  // The room is written before it is read (take() cuts it off), so it need not be zeroed.
  buffer_.resize_and_overwrite(room, [](char*, size_t count) { return count; });
#else
  buffer_.resize(room);
#endif
}

std::vector<std::string> XmlWriter::take_pieces() {
  pieces_.push_back(take());
  spilled_ = 0;
  return std::exchange(pieces_, {});
}

std::string XmlWriter::take() {
  buffer_.resize(size_);
  size_ = 0;
  return std::move(buffer_);
}

template <uint64_t kSpecials>
void XmlWriter::put_escaped(std::string_view text) {
  escape<kSpecials>(text, [this](std::string_view s) { put(s); });
}

void XmlWriter::indent(bool is_end_tag) {
  if (is_end_tag && level_ > 0) --level_;
  if (!break_pending_) return;
  uint64_t spaces = 0;
  if (__builtin_mul_overflow(width_, level_, &spaces) || spaces >= kMaxOutputBytes)
    throw std::length_error("indentation wider than a string can hold");
  reserve(static_cast<size_t>(spaces) + 1);
  buffer_[size_] = '\n';
  std::memset(buffer_.data() + size_ + 1, ' ', static_cast<size_t>(spaces));
  size_ += static_cast<size_t>(spaces) + 1;
}

void XmlWriter::attribute(const TagName& name, std::string_view value) {
  char* p = claim(name_size(name) + 3);
  *p++ = ' ';
  p = put_name(p, name);
  *p++ = '=';
  *p = '"';
  put_escaped<kAttributeSpecials>(value);
  put('"');
}

void XmlWriter::unescaped_attribute(const TagName& name, std::string_view value) {
  char* p = claim(name_size(name) + 3);
  *p++ = ' ';
  p = put_name(p, name);
  *p++ = '=';
  *p = '"';
  put(value);
  put('"');
}

void XmlWriter::start_tag(const TagName& name, std::span<const TagAttribute> attributes) {
  open_tag(name);
  for (const TagAttribute& a : attributes) attribute(a.name, a.value);
  close_start_tag();
}

void XmlWriter::empty_tag(const TagName& name, std::span<const TagAttribute> attributes) {
  open_tag(name);
  for (const TagAttribute& a : attributes) attribute(a.name, a.value);
  close_empty_tag();
}

void XmlWriter::text(std::string_view text) {
  put_escaped<kTextSpecials>(text);
  break_pending_ = false;
}

}  // namespace quorbin::core
