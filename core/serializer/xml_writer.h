#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/short_copy.h"

namespace quorbin::core {

// An element or attribute name as written: "prefix:local", or "local" alone when the prefix is
// empty. Borrows both parts.
struct TagName {
  std::string_view prefix;
  std::string_view local;

  constexpr TagName() = default;
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  constexpr TagName(const S& name) : local(name) {}  // NOLINT: a plain name converts implicitly
  constexpr TagName(std::string_view p, std::string_view l) : prefix(p), local(l) {}
};

// One attribute of a start tag; the value is unescaped text. Borrows both.
struct TagAttribute {
  TagName name;
  std::string_view value;
};

// The event writer behind every XML text the system produces. Knows nothing of schemas: it writes
// tags and text into one growing buffer, escapes text and attribute values, and indents when
// given a width. Names are written as given (the caller chooses and checks them). Not
// thread-safe; one writer per document. Growing the buffer may throw std::bad_alloc or
// std::length_error, as std::string does; an absurd indentation width ends that way.
class XmlWriter {
 public:
  // `indent`: spaces per nesting level, 0 allowed; none writes no line breaks at all.
  explicit XmlWriter(std::optional<uint64_t> indent = std::nullopt);

  // A start tag written in pieces: open_tag, then attribute() in the order they should appear,
  // then close_start_tag() (a start tag) or close_empty_tag() (an empty-element tag).
  void open_tag(const TagName& name) {
    before_tag(false);
    char* p = claim(name_size(name) + 1);
    *p++ = '<';
    put_name(p, name);
  }
  void attribute(const TagName& name, std::string_view value);
  // An attribute whose value the caller knows needs no escaping (numbers, booleans).
  void unescaped_attribute(const TagName& name, std::string_view value);
  void close_start_tag() {
    put('>');
    ++level_;
    break_pending_ = true;
  }
  void close_empty_tag() {
    put("/>");
    break_pending_ = true;
  }

  // Whole tags, for callers that have the attributes at hand.
  void start_tag(const TagName& name, std::span<const TagAttribute> attributes = {});
  void empty_tag(const TagName& name, std::span<const TagAttribute> attributes = {});

  void end_tag(const TagName& name) {
    before_tag(true);
    char* p = claim(name_size(name) + 3);
    *p++ = '<';
    *p++ = '/';
    p = put_name(p, name);
    *p = '>';
    break_pending_ = true;
  }

  // Character data, escaped. An empty text writes nothing but still counts as content for the
  // indentation (the end tag stays on the same line).
  void text(std::string_view text);
  // Character data the caller knows needs no escaping (numbers, booleans).
  void unescaped_text(std::string_view text) {
    put(text);
    break_pending_ = false;
  }
  // A start tag without attributes, the escaped text and the end tag: the common simple element.
  void element(const TagName& name, std::string_view text) {
    open_tag(name);
    close_start_tag();
    this->text(text);
    end_tag(name);
  }
  // Bytes appended as they are, with no effect on indentation.
  void raw(std::string_view bytes) { put(bytes); }

  // What has been written so far.
  [[nodiscard]] std::string_view view() const { return {buffer_.data(), size_}; }
  // Hands the document over; the writer is empty afterwards.
  [[nodiscard]] std::string take();
  // From now on the text is kept in pieces of about `bytes` each rather than in one buffer that
  // doubles, so that a caller copying it out can free each piece as it goes: the text and its
  // copy then never both exist whole. view() and take() see only the last piece.
  void write_in_pieces(size_t bytes) { piece_bytes_ = bytes; }
  // The whole text in order; the writer is empty afterwards.
  [[nodiscard]] std::vector<std::string> take_pieces();
  // Room for `n` more bytes at once; throws like any growth (std::length_error beyond the
  // output cap, std::bad_alloc).
  void make_room(size_t n) { reserve(n); }

 private:
  // The buffer's size is its usable room; size_ counts the bytes written. Growing through
  // resize() keeps every write a plain copy into room that is already there.
  void reserve(size_t n) {
    if (buffer_.size() - size_ < n) grow(n);
  }
  void grow(size_t n);
  void put(char c) {
    reserve(1);
    buffer_[size_++] = c;
  }
  void put(std::string_view s) {
    reserve(s.size());
    copy(buffer_.data() + size_, s.data(), s.size());
    size_ += s.size();
  }
  static void copy(char* to, const char* from, size_t n) { short_copy(to, from, n); }

  // Room for `n` bytes that the caller writes at once; returns where they go.
  char* claim(size_t n) {
    reserve(n);
    char* p = buffer_.data() + size_;
    size_ += n;
    return p;
  }
  static size_t name_size(const TagName& name) {
    return name.prefix.empty() ? name.local.size() : name.prefix.size() + 1 + name.local.size();
  }
  // Writes the name into claimed room; returns the end.
  static char* put_name(char* p, const TagName& name) {
    if (!name.prefix.empty()) {
      copy(p, name.prefix.data(), name.prefix.size());
      p += name.prefix.size();
      *p++ = ':';
    }
    copy(p, name.local.data(), name.local.size());
    return p + name.local.size();
  }
  template <uint64_t kSpecials>
  void put_escaped(std::string_view text);
  void before_tag(bool is_end_tag) {
    if (indenting_) indent(is_end_tag);
  }
  void indent(bool is_end_tag);

  std::string buffer_;
  size_t size_ = 0;
  std::vector<std::string> pieces_;  // the text before buffer_, when written in pieces
  size_t piece_bytes_ = 0;           // 0: one buffer
  size_t spilled_ = 0;               // bytes in pieces_
  bool indenting_ = false;
  bool break_pending_ = false;
  uint64_t width_ = 0;
  uint64_t level_ = 0;
};

// Appends `text` escaped as character data: & < > " ' and carriage return.
void append_escaped_text(std::string& out, std::string_view text);
// Appends `value` escaped for a quoted attribute value: the text set plus tab and line feed, so
// the value survives attribute-value normalization when read back.
void append_escaped_attribute(std::string& out, std::string_view value);

}  // namespace quorbin::core
