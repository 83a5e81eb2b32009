#pragma once

// Byte classes and character rules shared by the tokenizer and the unescaper. Internal to
// core/xml: not part of the tokenizer's API.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorbin::core::xml_chars {

// One bit per role a byte can play; a scan loop tests a mask of the roles it stops at, so each
// kind of run (text, attribute value, comment, ...) is one table lookup per byte.
enum ByteClass : uint16_t {
  kNameChar = 1 << 0,       // ASCII NameChar
  kNameStart = 1 << 1,      // ASCII NameStartChar
  kSpace = 1 << 2,          // S: space, tab, LF, CR
  kBadByte = 1 << 3,        // C0 control other than tab/LF/CR, or 0xEF (may begin U+FFFE/U+FFFF)
  kMarkup = 1 << 4,         // '<' or '&'
  kRightBracket = 1 << 5,   // ']'
  kDash = 1 << 6,           // '-'
  kQuestion = 1 << 7,       // '?'
  kDoubleQuote = 1 << 8,    // '"'
  kSingleQuote = 1 << 9,    // '\''
  kNonAscii = 1 << 10,      // 0x80..0xFF
  kGreater = 1 << 11,       // '>'
  kEquals = 1 << 12,        // '='
};

constexpr std::array<uint16_t, 256> make_byte_classes() {
  std::array<uint16_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kBadByte;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = kSpace;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kNameChar | kNameStart;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kNameChar | kNameStart;
  for (int c = '0'; c <= '9'; ++c) t[c] = kNameChar;
  t['_'] = t[':'] = kNameChar | kNameStart;
  t['-'] = kNameChar | kDash;
  t['.'] = kNameChar;
  t['<'] = t['&'] = kMarkup;
  t[']'] = kRightBracket;
  t['?'] = kQuestion;
  t['"'] = kDoubleQuote;
  t['\''] = kSingleQuote;
  t['>'] = kGreater;
  t['='] = kEquals;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kNonAscii;
  t[0xEF] |= kBadByte;
  return t;
}

inline constexpr std::array<uint16_t, 256> kByteClasses = make_byte_classes();

[[nodiscard]] inline uint16_t byte_class(char c) {
  return kByteClasses[static_cast<unsigned char>(c)];
}

[[nodiscard]] inline bool is_space(char c) { return byte_class(c) & kSpace; }

// ASCII only, independent of any locale.
[[nodiscard]] constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
[[nodiscard]] constexpr bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// First position in [p, end) whose byte has a class in `stop`, or end. Unrolled by four; the
// sixteen-byte scans below fall back to it for the last bytes of the input.
[[nodiscard]] inline const char* scan_until(const char* p, const char* end, uint16_t stop) {
  while (end - p >= 4) {
    if (byte_class(p[0]) & stop) return p;
    if (byte_class(p[1]) & stop) return p + 1;
    if (byte_class(p[2]) & stop) return p + 2;
    if (byte_class(p[3]) & stop) return p + 3;
    p += 4;
  }
  while (p < end && !(byte_class(*p) & stop)) ++p;
  return p;
}

// Sixteen bytes at a time where the compiler offers vector extensions (SSE2 on x86-64, NEON on
// ARM), byte by byte elsewhere and for the last few bytes of the input, never reading past end.
// Defining QUORBIN_XML_NO_VECTOR_SCAN forces the byte-by-byte path (to test it).
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !defined(QUORBIN_XML_NO_VECTOR_SCAN)
#define QUORBIN_XML_VECTOR_SCAN 1
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words2 = uint64_t __attribute__((vector_size(16)));

[[nodiscard]] inline Bytes16 load16(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Offset of the first non-zero byte of a mask of 0x00/0xFF bytes, or 16 when there is none.
[[nodiscard]] inline unsigned first_set(Bytes16 mask) {
  const Words2 words = reinterpret_cast<Words2>(mask);
  if (words[0] != 0) return static_cast<unsigned>(__builtin_ctzll(words[0])) >> 3;
  if (words[1] != 0) return 8 + (static_cast<unsigned>(__builtin_ctzll(words[1])) >> 3);
  return 16;
}

// Bytes that need a closer look inside character data: C0 controls but LF (tab and CR, rarer,
// are passed over by the caller, which is cheaper than excluding them here) and 0xEF, the lead
// byte of U+FFFE and U+FFFF.
[[nodiscard]] inline Bytes16 control_bytes(Bytes16 v) {
  return reinterpret_cast<Bytes16>((((v & 0xE0) == 0) & (v != '\n')) | (v == 0xEF));
}
#endif

// Whether the `size` bytes at a and b are equal, given that 16 bytes can be read at both.
[[nodiscard]] inline bool equal_prefix16(const char* a, const char* b, size_t size) {
#ifdef QUORBIN_XML_VECTOR_SCAN
  if (size <= 16) {
    return first_set(reinterpret_cast<Bytes16>(load16(a) != load16(b))) >= size;
  }
#endif
  return std::memcmp(a, b, size) == 0;
}

[[nodiscard]] inline bool is_tab_lf_cr(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// First byte of text content that needs a look: '<', '&', ']', a C0 control or 0xEF.
[[nodiscard]] inline const char* scan_text(const char* p, const char* end) {
#ifdef QUORBIN_XML_VECTOR_SCAN
  for (; end - p >= 16; p += 16) {
    const Bytes16 v = load16(p);
    const Bytes16 stop = control_bytes(v) | reinterpret_cast<Bytes16>((v == '<') | (v == '&') |
                                                                      (v == ']'));
    if (const unsigned at = first_set(stop); at < 16) return p + at;
  }
#endif
  return scan_until(p, end, kBadByte | kMarkup | kRightBracket);
}

// First byte of an attribute value that needs a look: its closing quote, '<', '&', a C0 control
// or 0xEF.
[[nodiscard]] inline const char* scan_value(const char* p, const char* end, char quote) {
#ifdef QUORBIN_XML_VECTOR_SCAN
  const auto q = static_cast<uint8_t>(quote);
  for (; end - p >= 16; p += 16) {
    const Bytes16 v = load16(p);
    const Bytes16 stop = control_bytes(v) | reinterpret_cast<Bytes16>((v == '<') | (v == '&') |
                                                                      (v == q));
    if (const unsigned at = first_set(stop); at < 16) return p + at;
  }
#endif
  return scan_until(p, end, kBadByte | kMarkup | (quote == '"' ? kDoubleQuote : kSingleQuote));
}

[[nodiscard]] inline const char* skip_spaces(const char* p, const char* end) {
  // A single space is what separates most attributes: settle it without entering the loop.
  if (p < end && *p == ' ') {
    ++p;
    if (p == end || !is_space(*p)) return p;
  }
  while (p < end && is_space(*p)) ++p;
  return p;
}

// skip_spaces for places where a space is rare: one test when there is none.
[[nodiscard]] inline const char* skip_rare_spaces(const char* p, const char* end) {
  return p < end && is_space(*p) ? skip_spaces(p + 1, end) : p;
}

// Char production: tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD, U+10000..U+10FFFF.
[[nodiscard]] constexpr bool is_xml_char(uint32_t cp) {
  if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
  if (cp <= 0xD7FF) return true;
  if (cp < 0xE000) return false;
  if (cp <= 0xFFFD) return true;
  return cp >= 0x10000 && cp <= 0x10FFFF;
}

// Decodes one well-formed UTF-8 sequence at p (non-ASCII lead byte). Returns its length and
// stores the code point, or returns 0 when the bytes are not well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included) or run past end.
[[nodiscard]] inline int decode_utf8(const char* p, const char* end, uint32_t& cp) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const size_t left = static_cast<size_t>(end - p);
  const unsigned lead = u[0];
  int length;
  unsigned low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < static_cast<size_t>(length)) return 0;
  if (u[1] < low || u[1] > high) return 0;
  cp = (cp << 6) | (u[1] & 0x3F);
  for (int i = 2; i < length; ++i) {
    if ((u[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (u[i] & 0x3F);
  }
  return length;
}

// NameStartChar and NameChar beyond ASCII.
[[nodiscard]] constexpr bool is_name_start_cp(uint32_t cp) {
  return (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) ||
         (cp >= 0x370 && cp <= 0x37D) || (cp >= 0x37F && cp <= 0x1FFF) ||
         (cp >= 0x200C && cp <= 0x200D) || (cp >= 0x2070 && cp <= 0x218F) ||
         (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) ||
         (cp >= 0xF900 && cp <= 0xFDCF) || (cp >= 0xFDF0 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0xEFFFF);
}
[[nodiscard]] constexpr bool is_name_cp(uint32_t cp) {
  return is_name_start_cp(cp) || cp == 0xB7 || (cp >= 0x300 && cp <= 0x36F) ||
         (cp >= 0x203F && cp <= 0x2040);
}

// Continues a Name at q, a non-ASCII byte, through any mix of characters; out of line because
// most names are ASCII. `first` is true when q would be the name's first character.
[[nodiscard, gnu::noinline]] inline const char* scan_name_non_ascii(const char* q, const char* end,
                                                                   bool first) {
  for (;;) {
    if (q == end) return q;
    if (byte_class(*q) & kNonAscii) {
      uint32_t cp;
      const int length = decode_utf8(q, end, cp);
      if (length == 0 || !(first ? is_name_start_cp(cp) : is_name_cp(cp))) return q;
      q += length;
    } else if (byte_class(*q) & (first ? kNameStart : kNameChar)) {
      ++q;
    } else {
      return q;
    }
    first = false;
  }
}

// End of the Name that starts at p, or p itself when no Name starts there. The name ends at the
// first byte that cannot continue it (including bytes that are not well-formed UTF-8).
[[nodiscard]] inline const char* scan_name(const char* p, const char* end) {
  if (p == end) return p;
  if (!(byte_class(*p) & kNameStart)) {
    return (byte_class(*p) & kNonAscii) ? scan_name_non_ascii(p, end, true) : p;
  }
  const char* q = p + 1;
#ifdef QUORBIN_XML_VECTOR_SCAN
  // Names are short: one block usually holds the whole name, so its end costs no loop exit.
  for (; end - q >= 16; q += 16) {
    const Bytes16 v = load16(q);
    const Bytes16 lower = v | 0x20;
    const auto name_char = (static_cast<Bytes16>(lower - 'a') < 26) |
                           (static_cast<Bytes16>(v - '0') < 11) |  // digits and ':'
                           (static_cast<Bytes16>(v - '-') < 2) | (v == '_');
    const unsigned at = first_set(reinterpret_cast<Bytes16>(~name_char));
    if (at < 16) {
      q += at;
      return (byte_class(*q) & kNonAscii) ? scan_name_non_ascii(q, end, false) : q;
    }
  }
#endif
  while (q < end && (byte_class(*q) & kNameChar)) ++q;
  if (q < end && (byte_class(*q) & kNonAscii)) return scan_name_non_ascii(q, end, false);
  return q;
}

// True when the bytes at p (an 0xEF byte) encode U+FFFE or U+FFFF, which are not XML Chars.
[[nodiscard]] inline bool is_noncharacter_at(const char* p, const char* end) {
  return end - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF &&
         (static_cast<unsigned char>(p[2]) == 0xBE || static_cast<unsigned char>(p[2]) == 0xBF);
}

}  // namespace quorbin::core::xml_chars
