#pragma once

// What the schema-less XML reader needs to know of the texts it reads: local names, whether a
// text is ASCII or needs JSON escapes, its trimmed form and the number forms that print as
// written. Internal to core/transcoder.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/transcoder/schemaless_tree.h"

namespace quorbin::core::schemaless {

// The part of a qualified name after its first ':'. Names are short and mostly unprefixed: they
// are tested four bytes at a time (the last word overlapping its neighbour), byte by byte only
// where a ':' is.
[[nodiscard, gnu::always_inline]] inline std::string_view local_name(std::string_view qname) {
  const char* const p = qname.data();
  const size_t size = qname.size();
  const auto has_colon = [](const char* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    const uint32_t v = word ^ 0x3A3A3A3Au;
    return ((v - 0x01010101u) & ~v & 0x80808080u) != 0;
  };
  if (size >= 4) {
    bool colon = false;
    for (size_t i = 0; i + 4 < size && !colon; i += 4) colon = has_colon(p + i);
    if (!colon && !has_colon(p + size - 4)) return qname;
  }
  for (size_t i = 0; i < size; ++i) {
    if (p[i] == ':') return qname.substr(i + 1);
  }
  return qname;
}

// What one pass over a text tells.
struct TextTraits {
  bool ascii;       // so UTF-8 without a closer look
  bool plain;       // nothing in it that a JSON string escapes
  bool references;  // it holds a '&'
};

[[nodiscard, gnu::always_inline]] inline TextTraits inspect(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  const char* p = text.data();
  const size_t size = text.size();
  uint64_t high = 0;
  uint64_t escapes = 0;
  uint64_t amps = 0;
  const auto take = [&](uint64_t word) {
    high |= word;
    escapes |= json_escape_flags(word);
    const uint64_t v = word ^ (kOnes * '&');
    amps |= (v - kOnes) & ~v;
  };
  const auto load32 = [](const char* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return uint64_t{word};
  };
  // Every byte goes into some word, some twice, which does not change what the words tell; the
  // short cases pad with spaces, which tell nothing.
  if (size >= 8) {
    for (size_t i = 0; i + 8 < size; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      take(word);
    }
    uint64_t last;
    std::memcpy(&last, p + size - 8, sizeof last);
    take(last);
  } else if (size >= 4) {
    take(load32(p) | load32(p + size - 4) << 32);
  } else if (size > 0) {
    const auto byte = [&](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
    take(byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16 | kOnes * ' ' << 24);
  }
  return {(high & kOnes * 0x80) == 0, escapes == 0, (amps & kOnes * 0x80) != 0};
}

[[nodiscard]] inline bool is_ascii_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

[[nodiscard]] inline bool all_ascii_space(std::string_view text) {
  for (const char c : text) {
    if (!is_ascii_space(c)) return false;
  }
  return true;
}

// `text` (valid UTF-8) without leading and trailing whitespace in the Unicode sense.
[[nodiscard]] std::string_view trim_unicode_space_slowly(std::string_view text);
[[nodiscard, gnu::always_inline]] inline std::string_view trim_unicode_space(std::string_view text) {
  // ASCII other than whitespace, by far the common edge, needs no decoding.
  const auto plain = [](char c) { return static_cast<unsigned char>(c) - 0x21u < 0x5Fu; };
  if (text.empty() || (plain(text.front()) && plain(text.back()))) return text;
  return trim_unicode_space_slowly(text);
}

// When `text` is a decimal [-]I.F whose double prints back as the same digits, those digits
// without the trailing zeros of F.
[[nodiscard]] std::optional<std::string_view> plain_decimal(std::string_view text);

// Whether an integer text that parse_int64 accepts is already the way it prints: no '+', no
// leading zero, no "-0".
[[nodiscard]] inline bool prints_as_written(std::string_view text) {
  if (text[0] == '+') return false;
  const size_t digits = text[0] == '-' ? 1 : 0;
  return text[digits] != '0' || text.size() == 1;
}

}  // namespace quorbin::core::schemaless
