#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "core/parser/driver.h"
#include "core/schema/lexical.h"
#include "core/schema/utf8.h"
#include "core/transcoder/schemaless.h"
#include "core/transcoder/schemaless_tree.h"
#include "core/xml/tokenizer.h"
#include "core/xml/unescape.h"

namespace quorbin::core {

namespace {

using schemaless::JsonLink;
using schemaless::JsonTree;

constexpr size_t kInitialOutput = 128;

std::string_view local_name(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// White_Space in the Unicode sense.
bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The code point of the valid UTF-8 sequence of `length` bytes at p.
uint32_t decode(const unsigned char* p, size_t length) {
  if (length == 1) return p[0];
  uint32_t cp = p[0] & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  return cp;
}

size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// `text` (valid UTF-8) without leading and trailing Unicode whitespace.
std::string_view trim_unicode_space(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  // ASCII other than whitespace, by far the common edge, needs no decoding.
  const auto plain = [](unsigned char c) { return c > 0x20 && c < 0x80; };
  if (begin == end || (plain(*begin) && plain(end[-1]))) {
    return text;
  }
  while (begin != end) {
    const size_t length = sequence_length(*begin);
    if (!is_unicode_space(decode(begin, length))) break;
    begin += length;
  }
  while (end != begin) {
    const auto* lead = end - 1;
    while ((*lead & 0xC0) == 0x80) --lead;
    if (!is_unicode_space(decode(lead, static_cast<size_t>(end - lead)))) break;
    end = lead;
  }
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// When `text` is a decimal [-]I.F whose double prints back as the same digits, those digits
// without the trailing zeros of F. With at most 15 significant digits no shorter text reads as
// the same double, and, with I non-zero or F starting with at most two zeros, the plain form is
// no longer than the exponent form: the round trip through a double would give this text back.
std::optional<std::string_view> plain_decimal(std::string_view text) {
  constexpr size_t kExactDigits = 15;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && *p == '-') ++p;
  const char* const integer = p;
  while (p != end && is_digit(*p)) ++p;
  const size_t integer_digits = static_cast<size_t>(p - integer);
  if (integer_digits == 0 || p == end || *p != '.') return std::nullopt;
  if (integer_digits > 1 && *integer == '0') return std::nullopt;
  const char* const fraction = ++p;
  while (p != end && is_digit(*p)) ++p;
  if (p != end) return std::nullopt;
  const char* last = end;
  while (last != fraction && last[-1] == '0') --last;
  if (last == fraction) return std::nullopt;  // integral: printed in whichever form is shorter
  size_t significant = integer_digits + static_cast<size_t>(last - fraction);
  if (*integer == '0') {
    const char* first = fraction;
    while (*first == '0') ++first;
    if (first - fraction > 2) return std::nullopt;
    significant = static_cast<size_t>(last - first);
  }
  if (significant > kExactDigits) return std::nullopt;
  return std::string_view(text.data(), static_cast<size_t>(last - text.data()));
}

// Builds the tree while the tokenizer reads. Per open element: where its attribute members,
// its finished children and its character data start on three shared stacks.
class XmlToJson {
 public:
  explicit XmlToJson(std::string_view input) : input_(input) {}

  Result<std::string> run(std::optional<uint64_t> indent) {
    // Every top-level element is read; each one replaces the previous, so the last is the root.
    XmlTokenizer tokenizer(input_, /*several_roots=*/true);
    for (;;) {
      auto event = tokenizer.next();
      if (!event) return fail(reader_error(event.error()));
      Result<void> done;
      switch (event->kind) {
        case XmlEventKind::StartTag: done = start(*event); break;
        case XmlEventKind::EmptyTag: done = empty(*event); break;
        case XmlEventKind::EndTag: end(event->name); break;
        case XmlEventKind::Text:
        case XmlEventKind::CData: done = text(event->text); break;
        case XmlEventKind::EntityRef: done = entity(event->name); break;
        case XmlEventKind::EndOfInput: break;
      }
      if (!done) return fail(std::move(done.error()));
      if (event->kind == XmlEventKind::EndOfInput) break;
    }
    if (!root_) return fail(CoreError::schema_violation("Empty XML input"));
    JsonLink root = *root_;
    const size_t document = tree_.add_object({&root, 1});
    std::string out;
    out.reserve(std::max(kInitialOutput, input_.size()));
    schemaless::write_json(tree_, document, indent, out);
    return out;
  }

 private:
  struct OpenElement {
    size_t attributes;
    size_t children;
    size_t text;
  };

  Result<void> start(const XmlEvent& tag) {
    if (open_.empty()) begin_top_level();
    const size_t attributes = attributes_.size();
    if (auto read = read_attributes(tag.attributes); !read) return read;
    open_.push_back({attributes, children_.size(), text_.size()});
    return {};
  }

  Result<void> empty(const XmlEvent& tag) {
    if (open_.empty()) begin_top_level();
    const size_t first = attributes_.size();
    if (auto read = read_attributes(tag.attributes); !read) return read;
    size_t value;
    if (attributes_.size() == first) {
      value = tree_.add_null();
    } else {
      value = tree_.add_object(std::span(attributes_).subspan(first));
      attributes_.resize(first);
    }
    finish(local_name(tag.name), value);
    return {};
  }

  void end(std::string_view name) {
    const OpenElement element = open_.back();
    open_.pop_back();
    const std::string_view data = trim_unicode_space(std::string_view(text_).substr(element.text));
    const auto attributes = std::span(attributes_).subspan(element.attributes);
    const auto children = std::span(children_).subspan(element.children);
    size_t value;
    if (attributes.empty() && children.empty()) {
      value = infer(data, std::nullopt);
    } else {
      members_.assign(attributes.begin(), attributes.end());
      group_children(children);
      if (!data.empty()) members_.push_back({"value", infer(data, std::nullopt)});
      value = tree_.add_object(members_);
    }
    attributes_.erase(attributes_.begin() + static_cast<ptrdiff_t>(element.attributes),
                      attributes_.end());
    children_.erase(children_.begin() + static_cast<ptrdiff_t>(element.children), children_.end());
    text_.resize(element.text);
    finish(local_name(name), value);
  }

  Result<void> text(std::string_view raw) {
    if (open_.empty()) return {};
    if (auto bad = find_invalid_utf8(raw)) {
      return fail(CoreError::invalid_utf8(invalid_utf8_message(raw, *bad)));
    }
    text_ += raw;
    return {};
  }

  Result<void> entity(std::string_view name) {
    if (open_.empty()) return {};
    if (auto done = append_entity_text(name, text_); !done) {
      if (done.error().kind != UnescapeErrorKind::UnknownEntity) {
        return fail(CoreError::xml_parse(done.error().message));
      }
      text_ += name;  // an entity nobody declared stands for its own name
    }
    return {};
  }

  // A new top-level element replaces the previous one, whose tree is no longer needed.
  void begin_top_level() {
    root_.reset();
    tree_.clear();
  }

  void finish(std::string_view name, size_t value) {
    if (open_.empty()) {
      root_ = JsonLink{name, value};
    } else {
      children_.push_back({name, value});
    }
  }

  // Appends to members_ one member per child name: the child's value, or an array of the values
  // in document order when the name repeats.
  void group_children(std::span<JsonLink> children) {
    schemaless::sort_by_key(children);
    for (size_t i = 0; i < children.size();) {
      size_t j = i + 1;
      while (j < children.size() && children[j].key == children[i].key) ++j;
      if (j - i == 1) {
        members_.push_back(children[i]);
      } else {
        members_.push_back({children[i].key, tree_.add_array(children.subspan(i, j - i))});
      }
      i = j;
    }
  }

  Result<void> read_attributes(std::string_view region) {
    for (const XmlAttribute attribute : XmlAttributes(region)) {
      auto value = unescape(attribute.value, scratch_);
      if (!value) {
        const auto at = static_cast<uint64_t>(attribute.value.data() - input_.data()) +
                        value.error().offset;
        const TextLocation where = locate(input_, at);
        return fail(CoreError::reader(value.error().message + " (line " +
                                          std::to_string(where.line) + ", column " +
                                          std::to_string(where.column) + ")",
                                      at));
      }
      if (auto bad = find_invalid_utf8(*value)) {
        return fail(CoreError::invalid_utf8(invalid_utf8_message(*value, *bad)));
      }
      // A value that needed no unescaping is the input itself, which outlives the tree.
      const std::string_view kept =
          value->data() == attribute.value.data() ? *value : tree_.arena().store(*value);
      attributes_.push_back({tree_.arena().store('@', local_name(attribute.name)),
                             infer(trim_unicode_space(kept), kept)});
    }
    return {};
  }

  // The scalar a trimmed text stands for. When it is none of boolean, integer or finite float,
  // the string `original` (an attribute's value as it stood), or else the trimmed text itself.
  size_t infer(std::string_view trimmed, std::optional<std::string_view> original) {
    if (trimmed.empty()) return tree_.add_string({});
    if (trimmed == "true") return tree_.add_bool(true);
    if (trimmed == "false") return tree_.add_bool(false);
    if (const auto integer = parse_int64(trimmed)) return tree_.add_int(*integer);
    if (const auto digits = plain_decimal(trimmed)) {
      return tree_.add_number(tree_.arena().store(*digits));
    }
    if (const auto number = parse_xsd_float(trimmed); number && std::isfinite(*number)) {
      return tree_.add_float(*number);
    }
    return tree_.add_string(original ? *original : tree_.arena().store(trimmed));
  }

  std::string_view input_;
  JsonTree tree_;
  std::vector<OpenElement> open_;
  std::vector<JsonLink> attributes_;  // the attribute members of the open elements
  std::vector<JsonLink> children_;    // the finished children of the open elements
  std::string text_;                  // the character data of the open elements, innermost last
  std::vector<JsonLink> members_;     // one object's members while it is built
  std::string scratch_;
  std::optional<JsonLink> root_;
};

}  // namespace

Result<std::string> xml_to_json_schemaless(std::string_view xml, std::optional<uint64_t> indent) {
  // Growing buffers is the only thing that can throw: a document or an indentation beyond
  // what memory holds.
  try {
    return XmlToJson(xml).run(indent);
  } catch (const std::bad_alloc&) {
    return fail(CoreError::serialization("document too large for memory"));
  } catch (const std::length_error&) {
    return fail(CoreError::serialization("document too large for memory"));
  }
}

}  // namespace quorbin::core
