// The fast reader of the JSON form: one pass over the input straight into the Tree, texts read
// in place wherever they need no unescaping. It accepts a subset of what the exact reader
// accepts and builds the same Tree for it; whatever it is unsure of goes to the exact reader.

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/transcoder/json_form.h"
#include "core/transcoder/json_form_tree.h"

namespace quorbin::core::json_form {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// The bytes of `v` (8 input bytes, the first lowest) that end a run of plain string text: a
// quote, a backslash, a control character or a non-ASCII byte, flagged by their high bit. Only
// the lowest flag is exact (a borrow can flag a byte above a true one), which is all we use.
inline uint64_t special_bytes(uint64_t v) {
  const uint64_t quote = v ^ (kOnes * '"');
  const uint64_t backslash = v ^ (kOnes * '\\');
  return (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
          ((v - kOnes * 0x20) & ~v) | v) &
         kHighBits;
}

inline bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the well-formed UTF-8 sequence of a non-ASCII character at `p`, or 0.
size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const auto tail = [&](size_t i) { return (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return end - p >= 2 && tail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (end - p < 3 || !tail(1) || !tail(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (end - p < 4 || !tail(1) || !tail(2) || !tail(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Scanner {
 public:
  Scanner(std::string_view json, Tree& tree)
      : begin_(json.data()), p_(begin_), end_(begin_ + json.size()), tree_(tree),
        assembler_(tree) {}

  bool run() {
    skip_space();
    while (true) {
      if (p_ == end_) return false;
      if (*p_ == '{' || *p_ == '[') {
        const Opened opened = open();
        if (opened == Opened::Failed) return false;
        if (opened == Opened::Awaiting) continue;
      } else if (!scalar()) {
        return false;
      }
      // After a value: closing brackets, then a comma and the next value, or the end.
      while (true) {
        skip_space();
        if (open_.empty()) {
          if (p_ != end_) return false;
          assembler_.finish();
          return true;
        }
        if (p_ == end_) return false;
        const bool object = open_.back().object;
        if (*p_ == ',') {
          ++p_;
          skip_space();
          if (object && !key()) return false;
          break;
        }
        if (*p_ != (object ? '}' : ']')) return false;
        ++p_;
        if (!close()) return false;
      }
    }
  }

 private:
  struct Open {
    bool object;
    size_t first;  // the assembler's pending count when it opened
  };

  enum class Opened : uint8_t { Failed, Empty, Awaiting };

  // A container from its bracket: empty, or open and awaiting its first value (after its first
  // key for an object).
  Opened open() {
    const bool object = *p_ == '{';
    if (open_.size() >= kJsonMaxDepth) return Opened::Failed;
    open_.push_back({object, assembler_.pending()});
    ++p_;
    skip_space();
    if (p_ != end_ && *p_ == (object ? '}' : ']')) {
      ++p_;
      return close() ? Opened::Empty : Opened::Failed;
    }
    if (object && !key()) return Opened::Failed;
    return Opened::Awaiting;
  }

  bool scalar() {
    switch (*p_) {
      case '"': return string(NodeType::String);
      case 't': return literal("true", NodeType::True);
      case 'f': return literal("false", NodeType::False);
      case 'n': return literal("null", NodeType::Null);
      default: return number();
    }
  }

  // A member's key, the colon and the whitespace up to its value.
  bool key() {
    if (p_ == end_ || *p_ != '"' || !string(NodeType::String)) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_space();
    return true;
  }

  bool close() {
    const Open top = open_.back();
    open_.pop_back();
    const size_t count = assembler_.pending() - top.first;
    const size_t size = top.object ? count / 2 : count;
    if (size > std::numeric_limits<uint32_t>::max()) return false;
    if (top.object) assembler_.close_object(size);
    else assembler_.close_array(size);
    return true;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word, NodeType type) {
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    assembler_.leaf(type);
    return true;
  }

  // Follows the grammar; numbers whose size the exact reader would refuse go to it, so a long
  // integer part or a large positive exponent is left to it altogether.
  bool number() {
    const char* const start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      const char* const digits = p_;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      if (p_ - digits > 200) return false;
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      const bool negative = p_ != end_ && *p_ == '-';
      if (p_ != end_ && (*p_ == '-' || *p_ == '+')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      const char* const digits = p_;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      if (!negative && (p_ - digits > 2)) return false;
    }
    return text_leaf(NodeType::Number, start - begin_, p_ - start);
  }

  // A string from its opening quote: a view into the input unless it has escapes.
  bool string(NodeType type) {
    const char* const start = ++p_;
    while (true) {
      while (end_ - p_ >= 8) {
        uint64_t v;
        std::memcpy(&v, p_, 8);
        if (std::endian::native == std::endian::big) v = std::byteswap(v);
        if (const uint64_t special = special_bytes(v)) {
          p_ += std::countr_zero(special) / 8;
          break;
        }
        p_ += 8;
      }
      while (p_ != end_ && is_plain(static_cast<unsigned char>(*p_))) ++p_;
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return text_leaf(type, start - begin_, p_ - 1 - start);
      }
      if (c == '\\') return escaped_string(type, start);
      if (c < 0x80) return false;
      const size_t n = utf8_length(reinterpret_cast<const unsigned char*>(p_),
                                   reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) return false;
      p_ += n;
    }
  }

  // The rest of a string from its first backslash, unescaped into the Tree's own text.
  bool escaped_string(NodeType type, const char* start) {
    std::string& out = tree_.text;
    const size_t from = out.size();
    out.append(start, p_);
    while (true) {
      const char* const run = p_;
      while (p_ != end_ && is_plain(static_cast<unsigned char>(*p_))) ++p_;
      out.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return text_leaf(type, from | kOwnedText, out.size() - from);
      }
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      if (c < 0x80) return false;
      const size_t n = utf8_length(reinterpret_cast<const unsigned char*>(p_),
                                   reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) return false;
      out.append(p_, n);
      p_ += n;
    }
  }

  // One escape from its backslash. Surrogates count only as a high-low pair; anything else
  // about them is the exact reader's to report.
  bool escape(std::string& out) {
    if (end_ - p_ < 2) return false;
    const char e = p_[1];
    p_ += 2;
    switch (e) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    uint32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, code);
    return true;
  }

  bool hex4(uint32_t& code) {
    if (end_ - p_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(p_[i]);
      if (h < 0) return false;
      code = code * 16 + static_cast<uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  static void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  bool text_leaf(NodeType type, size_t start, size_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) return false;
    assembler_.text_leaf(type, start, static_cast<uint32_t>(size));
    return true;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  Tree& tree_;
  TreeAssembler assembler_;
  std::vector<Open> open_;
};

}  // namespace

bool scan_tree(std::string_view json, Tree& tree) {
  return Scanner(json, tree).run();
}

}  // namespace quorbin::core::json_form
