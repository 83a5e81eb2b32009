#include "core/schema/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace quorbin::core {

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

[[nodiscard]] inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

enum : int { kInvalid = 0, kTruncated = -1 };

// Length of the well-formed sequence starting at `p` (`left` bytes available), kInvalid when
// the bytes there cannot start one, or kTruncated when the text ends inside a sequence that was
// well formed so far. The second byte's range depends on the lead byte: that is how overlong
// forms, surrogates and values above U+10FFFF are excluded.
[[nodiscard]] int check_sequence(const unsigned char* p, size_t left) {
  const unsigned char lead = p[0];
  int length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kInvalid;
  }
  if (left < 2) return kTruncated;
  if (p[1] < low || p[1] > high) return kInvalid;
  for (int i = 2; i < length; ++i) {
    if (static_cast<size_t>(i) >= left) return kTruncated;
    if (!is_continuation(p[i])) return kInvalid;
  }
  return length;
}

// Index of the first byte with the high bit set in a chunk that has one.
[[nodiscard]] inline unsigned first_high_byte(uint64_t high_bits) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(high_bits)) >> 3;
  } else {
    return static_cast<unsigned>(std::countl_zero(high_bits)) >> 3;
  }
}

}  // namespace

std::optional<size_t> find_invalid_utf8(std::string_view text) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    if (i + 8 <= size) {
      uint64_t chunk;
      std::memcpy(&chunk, data + i, 8);
      const uint64_t high = chunk & kHighBits;
      if (high == 0) {
        i += 8;
        continue;
      }
      i += first_high_byte(high);
    } else if (data[i] < 0x80) {
      ++i;
      continue;
    }
    const int length = check_sequence(data + i, size - i);
    if (length <= 0) return i;
    i += static_cast<size_t>(length);
  }
  return std::nullopt;
}

std::string invalid_utf8_message(std::string_view text, size_t offset) {
  const bool truncated =
      offset < text.size() &&
      check_sequence(reinterpret_cast<const unsigned char*>(text.data()) + offset,
                     text.size() - offset) == kTruncated;
  return (truncated ? "incomplete UTF-8 sequence at byte " : "invalid UTF-8 sequence at byte ") +
         std::to_string(offset);
}

size_t count_code_points(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += !is_continuation(static_cast<unsigned char>(c));
  return count;
}

std::string_view trim_ascii_space(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_ascii_space(text[begin])) ++begin;
  while (end > begin && is_ascii_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string_view trim_xml_space(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_xml_space(text[begin])) ++begin;
  while (end > begin && is_xml_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace quorbin::core
