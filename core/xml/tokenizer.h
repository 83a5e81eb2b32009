#pragma once

// Zero-copy pull tokenizer for UTF-8 XML held in memory. Shared by the instance parser and the
// XSD loader. Thread-compatible: one tokenizer per thread; distinct tokenizers may share input.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbin::core {

enum class XmlEventKind : uint8_t {
  StartTag,    // <name attrs>: the element stays open until its EndTag
  EmptyTag,    // <name attrs/>: no EndTag follows
  EndTag,      // </name>, already checked against its start tag
  Text,        // character data; never contains '&' (references are events of their own)
  CData,       // the content of <![CDATA[...]]>
  EntityRef,   // &name; or a character reference &#...; / &#x...;
  EndOfInput,  // the input ended with no element open
};

// One piece of the document, returned by value. Every view points into the tokenizer's input.
struct XmlEvent {
  XmlEventKind kind = XmlEventKind::EndOfInput;
  // Tags: the raw qualified name. EntityRef: the text between '&' and ';' ("amp", "#x41").
  std::string_view name;
  // Text and CData: the raw content, not unescaped, line ends as in the input.
  std::string_view text;
  // StartTag and EmptyTag: the raw region between the name and '>' or "/>"; read it with
  // XmlAttributes.
  std::string_view attributes;
  // Byte offset of the event's first byte ('<', '&' or the first text byte) in the input.
  uint64_t position = 0;
};

enum class XmlErrorKind : uint8_t {
  Malformed,      // the input breaks a well-formedness rule or ends inside markup
  UnclosedAtEnd,  // the input ended cleanly between tokens while elements were still open
};

// Why and where the tokenizer gave up. `position` is a byte offset into the input (not a
// character count); `message` says what was wrong and ends with "(line L, column C)", the
// column counted in characters from 1.
struct XmlError {
  XmlErrorKind kind = XmlErrorKind::Malformed;
  std::string message;
  uint64_t position = 0;
};

template <class T>
using XmlResult = std::expected<T, XmlError>;

// One attribute as written: the raw qualified name and the raw value without its quotes.
struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

// Forward iterator over the attributes of a raw attribute region. Regions taken from events
// were checked by the tokenizer; on any other text it stops at the first thing it cannot read.
class XmlAttributeIterator {
 public:
  using value_type = XmlAttribute;
  using difference_type = std::ptrdiff_t;

  XmlAttributeIterator() = default;
  explicit XmlAttributeIterator(std::string_view region)
      : pos_(region.data()), end_(region.data() + region.size()) {
    advance();
  }

  const XmlAttribute& operator*() const { return current_; }
  const XmlAttribute* operator->() const { return &current_; }
  XmlAttributeIterator& operator++() {
    advance();
    return *this;
  }
  XmlAttributeIterator operator++(int) {
    XmlAttributeIterator before = *this;
    advance();
    return before;
  }
  bool operator==(std::default_sentinel_t) const { return done_; }

 private:
  void advance();

  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  XmlAttribute current_;
  bool done_ = true;
};

// The attributes of a StartTag or EmptyTag, read on demand: for (XmlAttribute a : XmlAttributes(
// event.attributes)). Allocates nothing; the views point where the region points.
class XmlAttributes {
 public:
  explicit XmlAttributes(std::string_view region) : region_(region) {}
  [[nodiscard]] XmlAttributeIterator begin() const { return XmlAttributeIterator(region_); }
  [[nodiscard]] std::default_sentinel_t end() const { return {}; }

 private:
  std::string_view region_;
};

// Line (from 1) and column (from 1, in characters) of a byte offset in `input`.
struct TextLocation {
  uint64_t line = 1;
  uint64_t column = 1;
};
[[nodiscard]] TextLocation locate(std::string_view input, uint64_t offset);

// Pulls events from a document one at a time. It checks well-formedness as it goes: names,
// tag and attribute syntax, duplicate attributes, matching end tags, comments, CDATA, processing
// instructions, references and the characters allowed in text, and what may appear around the
// single root element. The XML declaration, comments, processing instructions and the doctype
// declaration are read and skipped; nothing a doctype declares is expanded or fetched. Text and
// attribute values are handed over as written: not checked as UTF-8 (whoever reads them does),
// line ends and attribute whitespace not normalized. Comments and processing instructions, which
// nobody else reads, are checked as UTF-8 here.
// Allocates nothing per event: only while its two work lists grow (the names of the open elements
// and those of the widest tag's attributes), and once to build an error.
class XmlTokenizer {
 public:
  // Borrows `input`, which must outlive the tokenizer and every view it hands out. A UTF-8
  // byte-order mark at the very start is skipped; positions still count from the input's first
  // byte. A document has one root element; with `several_roots` further top-level elements are
  // read too (a conversion that keeps the last one needs that).
  explicit XmlTokenizer(std::string_view input, bool several_roots = false);

  // A tokenizer over the whole of `input` that starts reading at `offset`, inside the open
  // elements named by `open` (outermost first; the views must outlive the tokenizer), as if it
  // had read the document up to there. Reads one stretch of a document whose earlier part is
  // read elsewhere; positions, lines and columns still count from the input's first byte.
  [[nodiscard]] static XmlTokenizer resume(std::string_view input, uint64_t offset,
                                           const std::vector<std::string_view>& open);

  // The next event. A document without a root element yields EndOfInput, so callers decide what
  // an empty document means. After EndOfInput, EndOfInput again; after an error, the same error.
  [[nodiscard]] XmlResult<XmlEvent> next();

  // Byte offset where the next call to next() starts reading.
  [[nodiscard]] uint64_t position() const { return static_cast<uint64_t>(cur_ - begin_); }

  // Number of elements open: StartTags read whose EndTag has not been read yet.
  [[nodiscard]] size_t depth() const { return open_count_; }

  // The input given to the constructor.
  [[nodiscard]] std::string_view input() const {
    return {begin_, static_cast<size_t>(end_ - begin_)};
  }

 private:
  enum class Phase : uint8_t { Prolog, InRoot, AfterRoot };

  XmlResult<XmlEvent> start_tag();
  XmlResult<XmlEvent> end_tag();
  XmlResult<XmlEvent> text();
  XmlResult<XmlEvent> entity_ref();
  XmlResult<XmlEvent> cdata();
  XmlResult<XmlEvent> end_of_input();
  bool skip_bang();
  bool skip_comment();
  bool skip_pi();
  bool skip_xml_declaration(const char* p);
  bool encoding_fits(std::string_view encoding) const;
  bool skip_doctype();
  bool skip_internal_subset(const char*& p);
  bool skip_outside_text();
  const char* check_reference(const char* amp);
  const char* pass_special_byte(const char* p);
  const char* pass_character(const char* p);
  const char* skip_quoted(const char* p, const char* what);
  bool check_duplicate_attributes(std::string_view element);
  [[nodiscard]] std::string_view innermost() const { return open_[open_count_ - 1]; }

  [[gnu::cold]] std::unexpected<XmlError> fail(const char* at, std::string message,
                                               XmlErrorKind kind = XmlErrorKind::Malformed);
  [[gnu::cold]] std::unexpected<XmlError> fail_eof(const char* what);

  const char* begin_;
  const char* end_;
  const char* cur_;
  const char* content_start_;  // after the byte-order mark: where an XML declaration may stand
  Phase phase_ = Phase::Prolog;
  bool doctype_seen_ = false;
  bool several_roots_ = false;
  // The names of the open elements: the first open_count_ entries, innermost last.
  std::vector<std::string_view> open_;
  size_t open_count_ = 0;
  // Attribute names of the tag being read, for the duplicate check.
  std::vector<std::string_view> attribute_names_;
  std::optional<XmlError> failure_;
};

}  // namespace quorbin::core
