/*
 * Splits a UTF-8 XML document into start, empty, end, text, entity-reference and CDATA events,
 * checking well-formedness as it goes. next() is the entry point: it looks at the byte under cur_
 * and hands tags, text, references and CDATA sections to their readers. It passes over comments,
 * processing instructions, the doctype and whitespace outside the root without an event. Every
 * reader consults and updates two pieces of state: the stack of open element names (views into the
 * input, in open_ up to open_count_) and phase_ (before, inside or after the root). The first
 * failure is stored in failure_ and returned again by every later next().
 */
#include "core/xml/tokenizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/xml/xml_chars.h"

namespace quorbin::core {

namespace {

using namespace xml_chars;

// Tags with up to this many attributes are checked for duplicates pairwise; larger ones sorted.
constexpr size_t kPairwiseAttributeLimit = 16;
// Names longer than this are cut short in messages.
constexpr size_t kMessageNameLimit = 60;

// Checks the length first, so a prefix that would run past end is a mismatch rather than a read
// beyond the input.
[[nodiscard]] bool starts_with(const char* p, const char* end, std::string_view prefix) {
  return static_cast<size_t>(end - p) >= prefix.size() &&
         std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// A name for a message: cut at a character boundary when it is very long.
std::string shown(std::string_view name) {
  if (name.size() <= kMessageNameLimit) return std::string(name);
  size_t cut = kMessageNameLimit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + "...";
}

// The character at p as a message shows it: 'c' for printable ASCII, U+XXXX otherwise, or the
// byte value when the bytes are not UTF-8.
std::string describe_char(const char* p, const char* end) {
  const auto byte = static_cast<unsigned char>(*p);
  char buffer[32];
  // The space and ASCII controls fall to the U+ form, so a tab shows as U+0009.
  if (byte >= 0x21 && byte < 0x7F) {
    std::snprintf(buffer, sizeof buffer, "'%c'", *p);
  } else if (byte < 0x80) {
    std::snprintf(buffer, sizeof buffer, "U+%04X", byte);
  } else {
    uint32_t cp = 0;
    // decode_utf8 returns the sequence length, or 0 when the bytes at p are not valid UTF-8.
    if (decode_utf8(p, end, cp) != 0) {
      std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
    } else {
      std::snprintf(buffer, sizeof buffer, "byte 0x%02X (not UTF-8)", byte);
    }
  }
  return buffer;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Folds only A to Z, by setting bit 0x20; other bytes, non-ASCII included, must match
           // exactly.
           return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
         });
}

}  // namespace

// Whether a declared encoding can describe bytes that were read as ASCII-compatible text: the
// XML declaration itself has just been read that way, so a 16- or 32-bit encoding is a lie, and
// after a UTF-8 byte-order mark only UTF-8 is true.
bool XmlTokenizer::encoding_fits(std::string_view encoding) const {
  // content_start_ differs from begin_ only when the constructor skipped a byte-order mark.
  if (content_start_ != begin_) {
    return equals_ignoring_case(encoding, "UTF-8") || equals_ignoring_case(encoding, "UTF8");
  }
  // Without a mark, any name outside this list passes, so "ISO-8859-1" is accepted while
  // "utf-16le" is not.
  for (const std::string_view wide : {"UTF-16", "UTF-16BE", "UTF-16LE", "UTF-32", "UTF-32BE",
                                      "UTF-32LE", "UCS-2", "UCS-4", "ISO-10646-UCS-2",
                                      "ISO-10646-UCS-4"}) {
    if (equals_ignoring_case(encoding, wide)) return false;
  }
  return true;
}

TextLocation locate(std::string_view input, uint64_t offset) {
  // Offsets past the end are clamped to the end.
  offset = std::min<uint64_t>(offset, input.size());
  const char* begin = input.data();
  const char* end = begin + offset;
  TextLocation location;
  const char* line_start = begin;
  for (const char* p = begin;
       p < end && (p = static_cast<const char*>(std::memchr(p, '\n', end - p)));) {
    ++location.line;
    line_start = ++p;
  }
  for (const char* p = line_start; p < end; ++p) {
    // Counts every byte that is not a continuation byte, so the column grows once per character:
    // up to the end of "c" and a two-byte character after a newline, it grows by two.
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++location.column;
  }
  return location;
}

void XmlAttributeIterator::advance() {
  // Set first so that every early return ends the iteration; only a complete name="value" pair
  // clears it.
  done_ = true;
  const char* p = skip_rare_spaces(pos_, end_);
  const char* name = p;
  // The name runs up to a space or '='.
  p = scan_until(p, end_, kSpace | kEquals);
  if (p == name) return;
  current_.name = {name, static_cast<size_t>(p - name)};
  p = skip_rare_spaces(p, end_);
  if (p == end_ || *p != '=') return;
  p = skip_rare_spaces(p + 1, end_);
  if (p == end_ || (*p != '"' && *p != '\'')) return;
  const char* value = p + 1;
  const char* close = scan_until(value, end_, *p == '"' ? kDoubleQuote : kSingleQuote);
  if (close == end_) return;
  // The value is the raw bytes between the quotes; references in it are left as written.
  current_.value = {value, static_cast<size_t>(close - value)};
  // Moves past the closing quote so the next call starts at the following attribute.
  pos_ = close + 1;
  done_ = false;
}

XmlTokenizer::XmlTokenizer(std::string_view input, bool several_roots)
    : begin_(input.data()),
      end_(input.data() + input.size()),
      cur_(begin_),
      several_roots_(several_roots) {
  // Skips the UTF-8 byte-order mark. content_start_ keeps the first byte after it, which the XML
  // declaration check and encoding_fits compare against.
  if (starts_with(cur_, end_, "\xEF\xBB\xBF")) cur_ += 3;
  content_start_ = cur_;
}

// Builds a tokenizer positioned at offset with the given open elements, as though the document had
// been read up to there.
XmlTokenizer XmlTokenizer::resume(std::string_view input, uint64_t offset,
                                  const std::vector<std::string_view>& open) {
  XmlTokenizer tokenizer(input);
  // A span that starts the document starts after its byte-order mark, as a whole read does.
  tokenizer.cur_ = std::max(tokenizer.cur_,
                            tokenizer.begin_ + std::min<uint64_t>(offset, input.size()));
  // With open elements the tokenizer is inside the root, so text is reported and end tags are
  // matched against the stack. With none, the phase stays as the constructor left it.
  if (!open.empty()) {
    tokenizer.open_ = open;
    tokenizer.open_count_ = open.size();
    tokenizer.phase_ = Phase::InRoot;
  }
  return tokenizer;
}

std::unexpected<XmlError> XmlTokenizer::fail(const char* at, std::string message,
                                             XmlErrorKind kind) {
  // The message gets a line and column from locate, while XmlError keeps the byte offset.
  const auto position = static_cast<uint64_t>(at - begin_);
  const TextLocation where = locate(input(), position);
  message += " (line " + std::to_string(where.line) + ", column " + std::to_string(where.column) +
             ")";
  failure_ = XmlError{kind, std::move(message), position};
  // Moves cur_ to the failing position. Because failure_ is now set, every later next() returns
  // this same error.
  cur_ = at;
  return std::unexpected(*failure_);
}

std::unexpected<XmlError> XmlTokenizer::fail_eof(const char* what) {
  return fail(end_, std::string("unexpected end of input ") + what);
}

XmlResult<XmlEvent> XmlTokenizer::next() {
  if (failure_) return std::unexpected(*failure_);
  for (;;) {
    // Reaching the end is a clean finish only when no element is open; see end_of_input.
    if (cur_ == end_) return end_of_input();
    if (*cur_ == '<') {
      // A '<' as the final byte.
      if (end_ - cur_ < 2) return fail_eof("after '<'");
      switch (cur_[1]) {
        case '/':
          return end_tag();
        case '?':
          // Processing instructions, comments and the doctype produce no event, so the loop moves
          // on to the next construct and each call still returns one event.
          if (!skip_pi()) return std::unexpected(*failure_);
          continue;
        case '!':
          if (starts_with(cur_, end_, "<![CDATA[")) return cdata();
          if (!skip_bang()) return std::unexpected(*failure_);
          continue;
        default:
          return start_tag();
      }
    }
    // Outside the root only whitespace is allowed, and '&' there is an error rather than a
    // reference.
    if (phase_ != Phase::InRoot) {
      if (!skip_outside_text()) return std::unexpected(*failure_);
      continue;
    }
    if (*cur_ == '&') return entity_ref();
    return text();
  }
}

XmlResult<XmlEvent> XmlTokenizer::end_of_input() {
  if (open_count_ != 0) {
    return fail(end_, "unexpected end of input: element <" + shown(innermost()) +
                          "> is not closed", XmlErrorKind::UnclosedAtEnd);
  }
  XmlEvent event;
  // The event keeps its default kind and marks the end of input.
  event.position = position();
  return event;
}

// Inlined into next(): these three make up nearly every event.
[[gnu::always_inline]] inline XmlResult<XmlEvent> XmlTokenizer::start_tag() {
  const char* tag = cur_;
  const char* name_begin = tag + 1;
  const char* name_end = scan_name(name_begin, end_);
  if (name_end == name_begin) {
    if (name_begin == end_) return fail_eof("after '<'");
    return fail(name_begin, "expected an element name after '<', found " +
                                describe_char(name_begin, end_));
  }
  const std::string_view name(name_begin, static_cast<size_t>(name_end - name_begin));
  // several_roots_ lets another top-level element start after the first has closed.
  if (phase_ == Phase::AfterRoot && !several_roots_) {
    return fail(tag, "element <" + shown(name) +
                         "> after the end of the root element (a document has one root)");
  }
  // Holds views of this tag's attribute names for the duplicate check.
  attribute_names_.clear();
  const char* p = name_end;
  XmlEventKind kind;
  for (;;) {
    const char* before_space = p;
    p = skip_spaces(p, end_);
    if (p == end_) return fail_eof("inside a start tag");
    if (*p == '>') {
      kind = XmlEventKind::StartTag;
      break;
    }
    if (*p == '/') {
      if (p + 1 == end_) return fail_eof("inside a start tag");
      if (p[1] != '>') {
        return fail(p + 1, "expected '>' after '/' in the tag <" + shown(name) + ">");
      }
      kind = XmlEventKind::EmptyTag;
      break;
    }
    // No whitespace was skipped. Directly after the element name this is a stray character; after
    // a value it is a missing separator, as in a="1"b="2".
    if (p == before_space) {
      if (p == name_end) {
        return fail(p, "unexpected character " + describe_char(p, end_) + " in the tag <" +
                           shown(name) + ">");
      }
      return fail(p, "expected whitespace between attributes in the tag <" + shown(name) + ">");
    }
    const char* attribute_begin = p;
    p = scan_name(p, end_);
    if (p == attribute_begin) {
      return fail(p, "expected an attribute name in the tag <" + shown(name) + ">, found " +
                         describe_char(p, end_));
    }
    const std::string_view attribute(attribute_begin,
                                     static_cast<size_t>(p - attribute_begin));
    p = skip_rare_spaces(p, end_);
    if (p == end_) return fail_eof("inside a start tag");
    if (*p != '=') {
      return fail(p, "expected '=' after the attribute name '" + shown(attribute) + "'");
    }
    p = skip_rare_spaces(p + 1, end_);
    if (p == end_) return fail_eof("inside a start tag");
    if (*p != '"' && *p != '\'') {
      return fail(p, "expected a quoted value for the attribute '" + shown(attribute) + "'");
    }
    const char quote = *p;
    ++p;
    for (;;) {
      // scan_value stops at the quote or at a byte the cases below handle: '<', a tab, LF or CR,
      // '&', or a byte that needs checking.
      p = scan_value(p, end_, quote);
      if (p == end_) return fail_eof("inside an attribute value");
      if (*p == quote) break;
      if (*p == '<') {
        return fail(p, "'<' is not allowed in the value of the attribute '" + shown(attribute) +
                           "'");
      }
      // Tab, LF and CR are allowed in values and kept as written.
      if (is_tab_lf_cr(*p)) {
        ++p;
        continue;
      }
      // A reference is checked here only for its form; every other stop goes through
      // pass_special_byte.
      p = *p == '&' ? check_reference(p) : pass_special_byte(p);
      if (p == nullptr) return std::unexpected(*failure_);
    }
    ++p;
    // Few attributes are compared pairwise as they come; many are sorted once at the end.
    if (attribute_names_.size() < kPairwiseAttributeLimit) {
      for (const std::string_view earlier : attribute_names_) {
        if (earlier == attribute) {
          return fail(attribute_begin, "duplicate attribute '" + shown(attribute) +
                                           "' in the tag <" + shown(name) + ">");
        }
      }
    }
    attribute_names_.push_back(attribute);
  }
  if (attribute_names_.size() > kPairwiseAttributeLimit && !check_duplicate_attributes(name)) {
    return std::unexpected(*failure_);
  }
  XmlEvent event;
  event.kind = kind;
  event.name = name;
  // The attribute span runs from the end of the name to the '>' or '/', for XmlAttributeIterator
  // to read again.
  event.attributes = {name_end, static_cast<size_t>(p - name_end)};
  event.position = static_cast<uint64_t>(tag - begin_);
  if (kind == XmlEventKind::StartTag) {
    cur_ = p + 1;
    // A plain store: a push_back here would not be inlined into this hot path.
    if (open_count_ == open_.size()) [[unlikely]] open_.resize(2 * open_count_ + 16);
    open_[open_count_++] = name;
    phase_ = Phase::InRoot;
  } else {
    // Skips "/>". An empty tag with nothing open is the whole root element, so the root has ended.
    cur_ = p + 2;
    if (open_count_ == 0) phase_ = Phase::AfterRoot;
  }
  return event;
}

// Equal names end up side by side in input order, so the second of each adjacent equal pair is
// a repetition; the earliest of those in the input is reported.
bool XmlTokenizer::check_duplicate_attributes(std::string_view element) {
  std::sort(attribute_names_.begin(), attribute_names_.end(),
            [](std::string_view a, std::string_view b) {
              return a < b || (a == b && a.data() < b.data());
            });
  const std::string_view* duplicate = nullptr;
  for (size_t i = 1; i < attribute_names_.size(); ++i) {
    if (attribute_names_[i] != attribute_names_[i - 1]) continue;
    if (duplicate == nullptr || attribute_names_[i].data() < duplicate->data()) {
      duplicate = &attribute_names_[i];
    }
  }
  if (duplicate == nullptr) return true;
  fail(duplicate->data(),
       "duplicate attribute '" + shown(*duplicate) + "' in the tag <" + shown(element) + ">");
  return false;
}

[[gnu::always_inline]] inline XmlResult<XmlEvent> XmlTokenizer::end_tag() {
  const char* tag = cur_;
  const char* name_begin = tag + 2;
  // The name almost always matches the open element: compare instead of scanning.
  const char* name_end = nullptr;
  bool matches = false;
  if (open_count_ != 0) {
    const std::string_view open = innermost();
    const auto left = static_cast<size_t>(end_ - name_begin);
    // The open name lies before this one in the input, so it too has 16 readable bytes.
    if (left > open.size() &&
        (left >= 16 ? equal_prefix16(name_begin, open.data(), open.size())
                    : std::memcmp(name_begin, open.data(), open.size()) == 0) &&
        !(byte_class(name_begin[open.size()]) & (kNameChar | kNonAscii))) {
      name_end = name_begin + open.size();
      matches = true;
    }
  }
  // On a mismatch the name is scanned normally, and the comparison at 473 reports it.
  if (!matches) name_end = scan_name(name_begin, end_);
  if (name_end == name_begin) {
    if (name_begin == end_) return fail_eof("inside an end tag");
    return fail(name_begin, "expected an element name after '</', found " +
                                describe_char(name_begin, end_));
  }
  const std::string_view name(name_begin, static_cast<size_t>(name_end - name_begin));
  const char* p = skip_spaces(name_end, end_);
  if (p == end_) return fail_eof("inside an end tag");
  if (*p != '>') {
    return fail(p, "unexpected character " + describe_char(p, end_) + " in the end tag </" +
                       shown(name) + ">");
  }
  if (open_count_ == 0) {
    return fail(tag, "end tag </" + shown(name) + "> has no matching start tag");
  }
  if (!matches && innermost() != name) {
    return fail(tag, "end tag </" + shown(name) + "> does not match start tag <" +
                         shown(innermost()) + ">");
  }
  // Closing the last open element ends the root.
  if (--open_count_ == 0) phase_ = Phase::AfterRoot;
  cur_ = p + 1;
  XmlEvent event;
  event.kind = XmlEventKind::EndTag;
  event.name = name;
  event.position = static_cast<uint64_t>(tag - begin_);
  return event;
}

[[gnu::always_inline]] inline XmlResult<XmlEvent> XmlTokenizer::text() {
  const char* start = cur_;
  const char* p = start;
  for (;;) {
    p = scan_text(p, end_);
    // Text stops before '<' or '&', so text and references arrive as separate events: "a&amp;b"
    // gives Text, EntityRef, Text.
    if (p == end_ || *p == '<' || *p == '&') break;
    if (*p == ']') {
      // A lone ']' is ordinary text; only "]]>" is an error.
      if (starts_with(p, end_, "]]>")) return fail(p, "']]>' is not allowed in text");
      ++p;
      continue;
    }
    if (is_tab_lf_cr(*p)) {
      ++p;
      continue;
    }
    p = pass_special_byte(p);
    if (p == nullptr) return std::unexpected(*failure_);
  }
  cur_ = p;
  XmlEvent event;
  event.kind = XmlEventKind::Text;
  event.text = {start, static_cast<size_t>(p - start)};
  event.position = static_cast<uint64_t>(start - begin_);
  return event;
}

XmlResult<XmlEvent> XmlTokenizer::entity_ref() {
  const char* amp = cur_;
  const char* after = check_reference(amp);
  if (after == nullptr) return std::unexpected(*failure_);
  cur_ = after;
  XmlEvent event;
  event.kind = XmlEventKind::EntityRef;
  // The name excludes the '&' and the ';': "&amp;" gives "amp", and "&#x41;" gives "#x41".
  event.name = {amp + 1, static_cast<size_t>(after - amp - 2)};
  event.position = static_cast<uint64_t>(amp - begin_);
  return event;
}

XmlResult<XmlEvent> XmlTokenizer::cdata() {
  const char* section = cur_;
  if (phase_ != Phase::InRoot) return fail(section, "CDATA section outside the root element");
  // Skips the 9 bytes of "<![CDATA[".
  const char* start = section + 9;
  const char* p = start;
  for (;;) {
    // Only "]]>" ends the section; the event text excludes it, and cur_ moves past it.
    p = scan_until(p, end_, kBadByte | kRightBracket);
    if (p == end_) return fail_eof("inside a CDATA section");
    if (*p == ']') {
      if (starts_with(p, end_, "]]>")) break;
      ++p;
      continue;
    }
    p = pass_special_byte(p);
    if (p == nullptr) return std::unexpected(*failure_);
  }
  cur_ = p + 3;
  XmlEvent event;
  event.kind = XmlEventKind::CData;
  event.text = {start, static_cast<size_t>(p - start)};
  event.position = static_cast<uint64_t>(section - begin_);
  return event;
}

// Checks the reference that starts at `amp` and returns the position after its ';', or
// nullptr after recording the failure. Whether the name is known, or the number a character,
// is left to whoever resolves it.
const char* XmlTokenizer::check_reference(const char* amp) {
  const char* p = amp + 1;
  if (p < end_ && *p == '#') {
    ++p;
    // Only a lowercase 'x' introduces hexadecimal digits, so "&#X41;" fails at the 'X'.
    const bool hex = p < end_ && *p == 'x';
    if (hex) ++p;
    const char* digits = p;
    while (p < end_ && (hex ? is_hex_digit(*p) : is_digit(*p))) ++p;
    // At least one digit and a ';' are required: "&#;" reports a missing digit, and "&#12a" a
    // missing ';'.
    if (p == digits || p == end_ || *p != ';') {
      if (p == end_) {
        fail_eof("inside a character reference");
      } else {
        fail(p, std::string("malformed character reference: expected ") +
                    (p == digits ? (hex ? "a hexadecimal digit" : "a digit or 'x'")
                                 : (hex ? "a hexadecimal digit or ';'" : "a digit or ';'")) +
                    ", found " + describe_char(p, end_));
      }
      return nullptr;
    }
    return p + 1;
  }
  const char* name_end = scan_name(p, end_);
  if (name_end == p) {
    if (p == end_) {
      fail_eof("after '&'");
    } else {
      fail(p, "'&' must start an entity or character reference; found " +
                  describe_char(p, end_) + " after it (write &amp; for a literal '&')");
    }
    return nullptr;
  }
  if (name_end == end_) {
    fail_eof("inside an entity reference");
    return nullptr;
  }
  if (*name_end != ';') {
    fail(name_end, "entity reference &" + shown({p, static_cast<size_t>(name_end - p)}) +
                       " must end with ';', found " + describe_char(name_end, end_));
    return nullptr;
  }
  return name_end + 1;
}

// Called at a byte of class kBadByte inside character data: returns the position after it when
// it is the harmless 0xEF lead byte, or nullptr after recording the failure.
const char* XmlTokenizer::pass_special_byte(const char* p) {
  if (static_cast<unsigned char>(*p) == 0xEF && !is_noncharacter_at(p, end_)) return p + 1;
  fail(p, "character " + describe_char(p, end_) + " is not allowed in XML");
  return nullptr;
}

// Called at a control byte or a non-ASCII byte inside a comment or processing instruction:
// these are skipped, so no later reader would notice bytes that are not UTF-8 or not XML Chars.
const char* XmlTokenizer::pass_character(const char* p) {
  // Bytes not marked non-ASCII go through pass_special_byte. Non-ASCII bytes are decoded as a
  // whole sequence and checked as an XML Char.
  if (!(byte_class(*p) & kNonAscii)) return pass_special_byte(p);
  uint32_t cp = 0;
  const int length = decode_utf8(p, end_, cp);
  if (length == 0) {
    fail(p, "bytes that are not UTF-8 inside markup");
    return nullptr;
  }
  if (!is_xml_char(cp)) {
    fail(p, "character " + describe_char(p, end_) + " is not allowed in XML");
    return nullptr;
  }
  return p + length;
}

bool XmlTokenizer::skip_outside_text() {
  // Consumes whitespace; '<' and end of input are left for next().
  const char* p = skip_spaces(cur_, end_);
  cur_ = p;
  if (p == end_ || *p == '<') return true;
  // Prolog means before the root; any other phase reaching here means after it.
  const char* where = phase_ == Phase::Prolog ? "before" : "after";
  if (*p == '&') {
    fail(p, std::string("entity reference ") + where + " the root element");
  } else {
    fail(p, std::string("text ") + where + " the root element (only whitespace may appear there)");
  }
  return false;
}

// "<!" that does not start a CDATA section: a comment or the doctype declaration.
bool XmlTokenizer::skip_bang() {
  if (starts_with(cur_, end_, "<!--")) return skip_comment();
  if (starts_with(cur_, end_, "<!DOCTYPE")) {
    // A doctype is accepted only in the prolog and only once.
    if (phase_ != Phase::Prolog || doctype_seen_) {
      fail(cur_, "a doctype declaration may only appear once, before the root element");
      return false;
    }
    return skip_doctype();
  }
  const std::string_view rest(cur_, static_cast<size_t>(end_ - cur_));
  // Input that ends in a partial "<!DOCTYPE", "<![CDATA[" or "<!--", such as "<!DOC", is reported
  // as truncated rather than malformed.
  if (std::string_view("<!DOCTYPE").starts_with(rest) ||
      std::string_view("<![CDATA[").starts_with(rest) ||
      std::string_view("<!--").starts_with(rest)) {
    fail_eof("inside markup");
    return false;
  }
  fail(cur_, "'<!' must start a comment, a CDATA section or the doctype declaration");
  return false;
}

bool XmlTokenizer::skip_comment() {
  // Skips "<!--".
  const char* p = cur_ + 4;
  for (;;) {
    p = scan_until(p, end_, kBadByte | kNonAscii | kDash);
    if (p == end_) break;
    if (*p == '-') {
      if (p + 1 == end_) break;
      if (p[1] != '-') {
        p += 2;
        continue;
      }
      if (p + 2 == end_) break;
      // A "--" must close the comment, so "a--b" inside one fails.
      if (p[2] != '>') {
        fail(p, "'--' is not allowed inside a comment");
        return false;
      }
      cur_ = p + 3;
      return true;
    }
    p = pass_character(p);
    if (p == nullptr) return false;
  }
  fail_eof("inside a comment");
  return false;
}

bool XmlTokenizer::skip_pi() {
  const char* target = cur_ + 2;
  const char* target_end = scan_name(target, end_);
  if (target_end == target) {
    if (target == end_) {
      fail_eof("inside a processing instruction");
    } else {
      fail(target, "expected a processing instruction target after '<?', found " +
                       describe_char(target, end_));
    }
    return false;
  }
  const std::string_view name(target, static_cast<size_t>(target_end - target));
  // "xml" in any case is reserved as a target.
  if (name.size() == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' &&
      (name[2] | 0x20) == 'l') {
    // Only lowercase "xml" exactly at content_start_ is the declaration, so even leading
    // whitespace makes it an error.
    if (name == "xml" && cur_ == content_start_) return skip_xml_declaration(target_end);
    fail(cur_, name == "xml"
                   ? "the XML declaration is only allowed at the very start of the document"
                   : "the processing instruction target '" + std::string(name) + "' is reserved");
    return false;
  }
  const char* p = target_end;
  if (p == end_) {
    fail_eof("inside a processing instruction");
    return false;
  }
  if (!is_space(*p) && !starts_with(p, end_, "?>")) {
    fail(p, "expected whitespace or '?>' after the processing instruction target '" +
                shown(name) + "'");
    return false;
  }
  for (;;) {
    // The content runs to the first "?>"; any other '?' is content.
    p = scan_until(p, end_, kBadByte | kNonAscii | kQuestion);
    if (p == end_) {
      fail_eof("inside a processing instruction");
      return false;
    }
    if (*p == '?') {
      if (starts_with(p, end_, "?>")) break;
      ++p;
      continue;
    }
    p = pass_character(p);
    if (p == nullptr) return false;
  }
  cur_ = p + 2;
  return true;
}

// <?xml version="1.x" (encoding="...")? (standalone="yes|no")? ?> with `p` after "xml".
bool XmlTokenizer::skip_xml_declaration(const char* p) {
  constexpr std::string_view kPseudo[] = {"version", "encoding", "standalone"};
  const auto eof = [this] {
    fail_eof("inside the XML declaration");
    return false;
  };
  // The three pseudo-attributes are tried in this fixed order, each needing whitespace before it;
  // only version is required.
  for (const std::string_view pseudo : kPseudo) {
    const char* space = p;
    p = skip_spaces(p, end_);
    if (p == end_) return eof();
    if (p == space || !starts_with(p, end_, pseudo)) {
      if (pseudo == "version") {
        fail(p, "the XML declaration must start with version=\"1.x\"");
        return false;
      }
      // When an optional one is absent, p goes back before the whitespace so the next one sees it.
      // For version="1.0" standalone="no", encoding is skipped and the space before standalone is
      // still found.
      p = space;
      continue;
    }
    p = skip_spaces(p + pseudo.size(), end_);
    if (p == end_) return eof();
    if (*p != '=') {
      fail(p, "expected '=' after '" + std::string(pseudo) + "' in the XML declaration");
      return false;
    }
    p = skip_spaces(p + 1, end_);
    if (p == end_) return eof();
    if (*p != '"' && *p != '\'') {
      fail(p, "expected a quoted value for '" + std::string(pseudo) + "' in the XML declaration");
      return false;
    }
    // The closing quote is the next byte equal to the opening one.
    const auto* close = static_cast<const char*>(std::memchr(p + 1, *p, end_ - p - 1));
    if (close == nullptr) return eof();
    const std::string_view value(p + 1, static_cast<size_t>(close - p - 1));
    bool good;
    if (pseudo == "version") {
      // "1." and at least one digit: "1.0" and "1.10" pass, while "1." and "1.x" fail.
      good = value.size() > 2 && value.starts_with("1.") &&
             std::all_of(value.begin() + 2, value.end(), [](char c) { return is_digit(c); });
    } else if (pseudo == "encoding") {
      // A letter, followed by letters, digits, '.', '_' or '-'.
      good = !value.empty() && is_alpha(value[0]) &&
             std::all_of(value.begin(), value.end(), [](char c) {
               return is_alpha(c) || is_digit(c) || c == '.' || c == '_' || c == '-';
             });
    } else {
      good = value == "yes" || value == "no";
    }
    if (!good) {
      fail(p + 1, "invalid " + std::string(pseudo) + " '" + shown(value) +
                      "' in the XML declaration");
      return false;
    }
    if (pseudo == "encoding" && !encoding_fits(value)) {
      fail(p + 1, content_start_ != begin_
                      ? "the document starts with a UTF-8 byte-order mark but declares the "
                        "encoding '" + shown(value) + "'"
                      : "the declared encoding '" + shown(value) +
                            "' does not match the document, which is read as UTF-8");
      return false;
    }
    p = close + 1;
  }
  p = skip_spaces(p, end_);
  // When fewer than two bytes are left and they could begin "?>" (nothing, or a lone '?'), the
  // input ended early.
  if (end_ - p < 2 && std::string_view("?>").starts_with({p, static_cast<size_t>(end_ - p)})) {
    return eof();
  }
  if (!starts_with(p, end_, "?>")) {
    fail(p, "unexpected " + describe_char(p, end_) + " in the XML declaration");
    return false;
  }
  cur_ = p + 2;
  return true;
}

// Skips a quoted literal starting at `p` (a quote) and returns the position after it, or
// nullptr after recording the failure.
const char* XmlTokenizer::skip_quoted(const char* p, const char* what) {
  // Only the opening quote's class stops the scan, so the other quote character passes as content
  // and the quote found at 812 is the closing one.
  const uint16_t stop = kBadByte | (*p == '"' ? kDoubleQuote : kSingleQuote);
  ++p;
  for (;;) {
    p = scan_until(p, end_, stop);
    if (p == end_) {
      fail_eof(what);
      return nullptr;
    }
    if (*p == '"' || *p == '\'') return p + 1;
    p = pass_special_byte(p);
    if (p == nullptr) return nullptr;
  }
}

// <!DOCTYPE Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>'
bool XmlTokenizer::skip_doctype() {
  constexpr const char* kInside = "inside the doctype declaration";
  const char* p = cur_ + 9;
  const char* space = p;
  p = skip_spaces(p, end_);
  const char* name_end = scan_name(p, end_);
  // The doctype name is required and must follow whitespace.
  if (p == space || name_end == p) {
    if (p == end_) {
      fail_eof(kInside);
    } else {
      fail(p, "expected whitespace and the root element's name after '<!DOCTYPE'");
    }
    return false;
  }
  p = name_end;
  space = p;
  p = skip_spaces(p, end_);
  int literals = 0;
  // SYSTEM is followed by one quoted literal and PUBLIC by two; the keyword counts only after
  // whitespace.
  if (p != space && (starts_with(p, end_, "SYSTEM") || starts_with(p, end_, "PUBLIC"))) {
    literals = *p == 'S' ? 1 : 2;
    p += 6;
  }
  for (int i = 0; i < literals; ++i) {
    space = p;
    p = skip_spaces(p, end_);
    if (p == end_) {
      fail_eof(kInside);
      return false;
    }
    if (p == space || (*p != '"' && *p != '\'')) {
      fail(p, "expected whitespace and a quoted literal in the doctype declaration");
      return false;
    }
    p = skip_quoted(p, kInside);
    if (p == nullptr) return false;
  }
  p = skip_spaces(p, end_);
  if (p != end_ && *p == '[') {
    ++p;
    if (!skip_internal_subset(p)) return false;
    p = skip_spaces(p, end_);
  }
  if (p == end_) {
    fail_eof(kInside);
    return false;
  }
  if (*p != '>') {
    fail(p, "unexpected " + describe_char(p, end_) + " in the doctype declaration");
    return false;
  }
  cur_ = p + 1;
  // Recorded so that skip_bang rejects a second doctype.
  doctype_seen_ = true;
  return true;
}

// Reads markup declarations, parameter-entity references, comments and processing instructions
// up to the closing ']'; leaves `p` after it. Declarations are not interpreted: only their
// extent is found, quoted literals included, so '>' inside an entity value does not end them.
bool XmlTokenizer::skip_internal_subset(const char*& p) {
  constexpr const char* kInside = "inside the doctype declaration";
  for (;;) {
    p = skip_spaces(p, end_);
    if (p == end_) {
      fail_eof(kInside);
      return false;
    }
    if (*p == ']') {
      ++p;
      return true;
    }
    if (*p == '%') {
      const char* name_end = scan_name(p + 1, end_);
      // A parameter-entity reference is '%', a name and ';'.
      if (name_end == p + 1 || name_end == end_ || *name_end != ';') {
        if (name_end == end_) {
          fail_eof(kInside);
        } else {
          fail(p, "malformed parameter-entity reference in the doctype declaration");
        }
        return false;
      }
      p = name_end + 1;
      continue;
    }
    if (starts_with(p, end_, "<!--") || starts_with(p, end_, "<?")) {
      // skip_comment and skip_pi work on cur_, so p is handed over through it and read back
      // afterwards.
      cur_ = p;
      if (!(p[1] == '!' ? skip_comment() : skip_pi())) return false;
      p = cur_;
      continue;
    }
    const bool declaration =
        starts_with(p, end_, "<!ELEMENT") || starts_with(p, end_, "<!ATTLIST") ||
        starts_with(p, end_, "<!ENTITY") || starts_with(p, end_, "<!NOTATION");
    if (!declaration) {
      // "<!NOTATION" is the longest keyword at 10 bytes, so a '<' with fewer bytes left may be a
      // cut-off declaration and is reported as end of input.
      if (end_ - p < 10 && *p == '<') {
        fail_eof(kInside);
      } else {
        fail(p, "expected a markup declaration in the doctype's internal subset, found " +
                    describe_char(p, end_));
      }
      return false;
    }
    // Skips "<!" so the scan starts inside the keyword.
    p += 2;
    for (;;) {
      p = scan_until(p, end_,
                     kBadByte | kMarkup | kGreater | kDoubleQuote | kSingleQuote);
      if (p == end_) {
        fail_eof(kInside);
        return false;
      }
      if (*p == '>') break;
      if (*p == '"' || *p == '\'') {
        // Quoted literals are skipped whole, so '>' or '<' inside an entity value does not end the
        // declaration.
        p = skip_quoted(p, kInside);
      } else if (*p == '&') {
        // '&' is passed over; references inside declarations are not checked here.
        ++p;
      } else if (*p == '<') {
        fail(p, "'<' is not allowed inside a markup declaration outside quotes");
        return false;
      } else {
        p = pass_special_byte(p);
      }
      if (p == nullptr) return false;
    }
    // Moves past the '>' that ends the declaration.
    ++p;
  }
}

}  // namespace quorbin::core
