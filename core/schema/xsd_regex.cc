// A recursive-descent reader of the XSD regular-expression grammar that writes the engine's
// syntax as it goes. Every character class (escapes, blocks, categories, negation, subtraction)
// is computed as a code-point set and written out as ranges, so the engine's own Unicode tables
// and class syntax play no part in what a pattern means.

#include "core/schema/xsd_regex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/schema/code_point_set.h"
#include "core/schema/utf8.h"
#include "core/schema/xsd_char_classes.h"

namespace quorbin::core {
namespace {

// Groups and nested subtractions recurse; past this depth the pattern is refused.
constexpr int kMaxDepth = 200;
// The engine refuses counted repetitions above this.
constexpr uint32_t kMaxRepeat = 1000;
// Classes are written out as ranges (\w alone takes some 6 kB); a translation past this size
// would be refused by the engine's memory budget anyway, so it is refused before it grows.
constexpr size_t kMaxTranslationBytes = size_t{2} << 20;
constexpr char32_t kEnd = 0xFFFFFFFF;

// The code points of `text`, which is well-formed UTF-8.
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_hex(char32_t cp, std::string& out) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[cp & 0xF]);
    cp >>= 4;
  } while (cp != 0);
  out += "\\x{" + digits + "}";
}

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One code point as an engine literal; `in_class` for a member of a bracketed class.
void append_literal(char32_t c, bool in_class, std::string& out) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {  // controls, written so that they can be read
    append_hex(c, out);
  } else if (c >= 0x80 || is_ascii_alnum(c) || c == ' ' || c == '_') {
    append_utf8(c, out);
  } else if (in_class && c != '\\' && c != ']' && c != '[' && c != '-' && c != '^') {
    out += static_cast<char>(c);
  } else {
    out += '\\';  // the engine takes any escaped ASCII punctuation as itself
    out += static_cast<char>(c);
  }
}

void append_ranges(const CodePointSet& set, std::string& out) {
  for (const CodePointSet::Range& r : set.ranges()) {
    append_literal(r.first, true, out);
    if (r.last == r.first) continue;
    if (r.last > r.first + 1) out += '-';
    append_literal(r.last, true, out);
  }
}

// A class as the engine's bracket expression, written the shorter way round. Surrogates are
// left out: they cannot occur in UTF-8 text.
void append_class(const CodePointSet& set, std::string& out) {
  const CodePointSet kept = set.minus(CodePointSet::of(0xD800, 0xDFFF));
  const CodePointSet absent = kept.complement().minus(CodePointSet::of(0xD800, 0xDFFF));
  if (kept.ranges().size() == 1 && kept.ranges()[0].first == kept.ranges()[0].last) {
    append_literal(kept.ranges()[0].first, false, out);
  } else if (absent.empty()) {
    out += "[\\x00-\\x{10FFFF}]";
  } else if (kept.empty()) {
    out += "[^\\x00-\\x{10FFFF}]";  // matches nothing
  } else if (absent.ranges().size() < kept.ranges().size()) {
    out += "[^";
    append_ranges(absent, out);
    out += ']';
  } else {
    out += '[';
    append_ranges(kept, out);
    out += ']';
  }
}

// An escape read: a single character, or a set for a multi-character or property escape.
struct Escape {
  char32_t single = 0;
  std::optional<CodePointSet> set;
};

class Translator {
 public:
  explicit Translator(std::vector<char32_t> text) : in_(std::move(text)) {}

  std::expected<std::string, std::string> run() {
    std::string out;
    if (!reg_exp(out, 0)) return std::unexpected(error_);
    if (pos_ < in_.size()) return std::unexpected(std::string("unbalanced ')'"));
    return out;
  }

 private:
  [[nodiscard]] char32_t peek(size_t ahead = 0) const {
    return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : kEnd;
  }

  bool fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason);
    return false;
  }

  bool reg_exp(std::string& out, int depth) {
    for (;;) {
      while (peek() != kEnd && peek() != '|' && peek() != ')')
        if (!piece(out, depth)) return false;
      if (peek() != '|') return true;
      ++pos_;
      out += '|';
    }
  }

  bool piece(std::string& out, int depth) {
    if (out.size() > kMaxTranslationBytes)
      return fail("the pattern is too large for the regular-expression engine");
    const char32_t c = peek();
    switch (c) {
      case '(':
        if (depth >= kMaxDepth) return fail("groups nested too deeply");
        ++pos_;
        out += "(?:";
        if (!reg_exp(out, depth + 1)) return false;
        if (peek() != ')') return fail("missing ')'");
        ++pos_;
        out += ')';
        break;
      case '[': {
        CodePointSet set;
        if (!class_expr(set, depth)) return false;
        append_class(set, out);
        break;
      }
      case '.':
        ++pos_;
        append_class(*xsd_multi_char_escape('.'), out);
        break;
      case '\\': {
        Escape e;
        if (!escape(e)) return false;
        if (e.set)
          append_class(*e.set, out);
        else
          append_literal(e.single, false, out);
        break;
      }
      case '?':
      case '*':
      case '+':
      case '{':
        return fail(std::string("quantifier '").append(1, static_cast<char>(c)) +
                    "' does not follow an atom");
      case ']':
      case '}':
        return fail(std::string("'").append(1, static_cast<char>(c)) + "' must be escaped");
      default:
        ++pos_;
        append_literal(c, false, out);
    }
    return quantifier(out);
  }

  bool quantifier(std::string& out) {
    const char32_t c = peek();
    if (c == '?' || c == '*' || c == '+') {
      ++pos_;
      out += static_cast<char>(c);
      return true;
    }
    if (c != '{') return true;
    ++pos_;
    std::optional<uint32_t> low = count();
    if (!low) return fail("a count must follow '{'");
    std::string text = std::string("{").append(std::to_string(*low));
    if (peek() == ',') {
      ++pos_;
      text += ',';
      if (peek() != '}') {
        std::optional<uint32_t> high = count();
        if (!high) return fail("a count or '}' must follow ','");
        if (*high < *low) return fail("the counts of a quantifier are reversed");
        text += std::to_string(*high);
      }
    }
    if (peek() != '}') return fail("a quantifier must end with '}'");
    ++pos_;
    out += text + "}";
    return true;
  }

  // Decimal digits; a value above the engine's limit fails the pattern.
  std::optional<uint32_t> count() {
    if (peek() < '0' || peek() > '9') return std::nullopt;
    uint64_t value = 0;
    while (peek() >= '0' && peek() <= '9') {
      value = std::min<uint64_t>(value * 10 + (peek() - '0'), uint64_t{1} << 32);
      ++pos_;
    }
    if (value > kMaxRepeat) {
      fail("a repetition count above " + std::to_string(kMaxRepeat) +
           " is beyond the regular-expression engine");
      return std::nullopt;
    }
    return static_cast<uint32_t>(value);
  }

  // At '\': a single-character, multi-character or property escape.
  bool escape(Escape& e) {
    ++pos_;
    const char32_t c = peek();
    if (c == kEnd) return fail("the pattern ends with '\\'");
    ++pos_;
    switch (c) {
      case 'n': e.single = '\n'; return true;
      case 'r': e.single = '\r'; return true;
      case 't': e.single = '\t'; return true;
      case '\\': case '|': case '.': case '?': case '*': case '+': case '(': case ')':
      case '{': case '}': case '-': case '[': case ']': case '^':
        e.single = c;
        return true;
      case 'p':
      case 'P': {
        if (peek() != '{') return fail("'{' must follow \\" + std::string(1, char(c)));
        std::string name;
        for (++pos_; peek() != '}'; ++pos_) {
          if (peek() == kEnd) return fail("unterminated \\" + std::string(1, char(c)) + "{");
          append_utf8(peek(), name);
        }
        ++pos_;
        auto set = xsd_char_property(name);
        if (!set) return fail(set.error());
        e.set = c == 'p' ? std::move(*set) : set->complement();
        return true;
      }
      default:
        if (auto set = xsd_multi_char_escape(c); set && c != '.') {
          e.set = std::move(*set);
          return true;
        }
        std::string shown;
        append_utf8(c, shown);
        return fail("unknown escape '\\" + shown + "'");
    }
  }

  // At '[': a character class expression, with negation and subtraction.
  bool class_expr(CodePointSet& result, int depth) {
    if (depth >= kMaxDepth) return fail("character classes nested too deeply");
    ++pos_;
    const bool negated = peek() == '^';
    if (negated) ++pos_;
    CodePointSet group;
    std::optional<CodePointSet> subtracted;
    bool any = false;
    bool after_range = false;  // the last item was a range, as `a-c` in `[a-c-x]`
    for (;;) {
      const char32_t c = peek();
      if (c == kEnd) return fail("unterminated character class");
      if (c == ']') {
        if (!any) return fail("empty character class");
        ++pos_;
        break;
      }
      if (c == '[') return fail("'[' must be escaped inside a character class");
      if (c == '-') {
        if (peek(1) == '[') {
          if (!any) return fail("a class subtraction needs characters before '-'");
          ++pos_;
          CodePointSet sub;
          if (!class_expr(sub, depth + 1)) return false;
          if (peek() != ']') return fail("a class subtraction must end its class");
          ++pos_;
          subtracted = std::move(sub);
          break;
        }
        // A plain '-' stands first, last, last before a subtraction, or right after a range
        // (`[a-c-1-4]` holds a to c, '-' and 1 to 4, as the W3C tests read it).
        if (any && !after_range && peek(1) != ']' && !(peek(1) == '-' && peek(2) == '['))
          return fail("'-' must be escaped inside a character class, except first or last");
        ++pos_;
        group.add('-', '-');
        any = true;
        after_range = false;
        continue;
      }
      any = true;
      after_range = false;
      char32_t first;
      if (!class_char(first, group)) return false;
      if (first == kEnd) continue;  // a multi-character escape, added already
      // A range, unless the '-' is the last character or starts a subtraction.
      if (peek() == '-' && peek(1) != ']' && peek(1) != '[' && peek(1) != kEnd) {
        ++pos_;
        if (peek() == '-') return fail("'-' must be escaped as the end of a range");
        char32_t last;
        if (!class_char(last, group)) return false;
        if (last == kEnd) return fail("a range cannot end with a multi-character escape");
        if (last < first) return fail("a character range is reversed");
        group.add(first, last);
        after_range = true;
      } else {
        group.add(first, first);
      }
    }
    if (negated) group = group.complement();
    result = subtracted ? group.minus(*subtracted) : std::move(group);
    return true;
  }

  // One character of a class. A multi-character escape is added to `group` and reported as
  // kEnd; one that is followed by a range dash fails.
  bool class_char(char32_t& c, CodePointSet& group) {
    if (peek() != '\\') {
      c = peek();
      ++pos_;
      return true;
    }
    Escape e;
    if (!escape(e)) return false;
    if (!e.set) {
      c = e.single;
      return true;
    }
    if (peek() == '-' && peek(1) != ']' && peek(1) != '[')
      return fail("a range cannot start with a multi-character escape");
    group.add(*e.set);
    c = kEnd;
    return true;
  }

  std::vector<char32_t> in_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::expected<std::string, std::string> translate_xsd_pattern(std::string_view xsd_pattern) {
  if (!is_valid_utf8(xsd_pattern)) return std::unexpected(std::string("not valid UTF-8"));
  return Translator(decode(xsd_pattern)).run();
}

}  // namespace quorbin::core
