#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/parser/driver.h"
#include "core/schema/lexical.h"
#include "core/schema/utf8.h"
#include "core/transcoder/schemaless.h"
#include "core/transcoder/schemaless_members.h"
#include "core/transcoder/schemaless_text.h"
#include "core/transcoder/schemaless_tree.h"
#include "core/xml/tokenizer.h"
#include "core/xml/unescape.h"

namespace quorbin::core {

namespace {

using schemaless::JsonBuffer;
using schemaless::local_name;
using schemaless::Member;
using schemaless::StringArena;
using schemaless::TextTraits;
using schemaless::ValueKind;

constexpr size_t kInitialOutput = 128;
// The written objects' buffer starts at the input's size (compact text is mostly shorter than
// its XML), up to this much; beyond it grows as needed.
constexpr size_t kInitialRendered = 64 * 1024 * 1024;
// A compact object of about this size at most is written out as soon as its element ends, while
// its children's text is still at hand; a larger one waits as links for the final writing.
constexpr size_t kRenderLimit = 16 * 1024;
// How often bytes may be copied again as the elements around them are written out; beyond
// that the enclosing elements wait as links, which bounds the work of deep nesting.
constexpr unsigned kMaxCopies = 6;
// Room left at the start of the written objects for the opening of the document, so that a
// document that is a list of small records can be finished where its records already stand.
constexpr size_t kOpeningRoom = 256;
// Room kept beyond what is written, so that short texts can be copied as one whole word.
constexpr size_t kCopySlack = 16;
// Objects of up to this many members remember how they sorted.
constexpr size_t kShapeKeys = 16;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Keeps, per element, what its JSON value needs until the element ends: its attribute members
// and finished children on a shared stack, and its character data, which stays a view into the
// input while it is a single piece. A small finished object is written out at once (compact
// text does not depend on where it will stand); the others move to a link list that the writer
// walks once the last top-level element is known.
class XmlToJson {
 public:
  XmlToJson(std::string_view input, std::optional<uint64_t> indent)
      : input_(input), indent_(indent) {}

  Result<std::string> run() {
    {
      // Every top-level element is read; each one replaces the previous, so the last is the root.
      XmlTokenizer tokenizer(input_, /*several_roots=*/true);
      if (!indent_) rendered_.ensure(std::min(input_.size(), kInitialRendered));
      for (bool more = true; more;) {
        auto event = tokenizer.next();
        if (!event) return fail(reader_error(event.error()));
        bool done = true;
        switch (event->kind) {
          case XmlEventKind::StartTag: done = start(*event); break;
          case XmlEventKind::EmptyTag: done = empty(*event); break;
          case XmlEventKind::EndTag: end(event->name); break;
          case XmlEventKind::Text:
          case XmlEventKind::CData: done = text(event->text); break;
          case XmlEventKind::EntityRef: done = entity(event->name); break;
          case XmlEventKind::EndOfInput: more = false; break;
        }
        if (!done) return fail(std::move(*failure_));
      }
    }
    if (!root_) return fail(CoreError::schema_violation("Empty XML input"));
    if (auto finished = finish_in_place()) return std::move(*finished);
    // What only reading needed goes before the output takes its room.
    std::vector<OpenElement>().swap(open_);
    std::vector<Member>().swap(members_);
    std::string().swap(text_);
    // Compact text is mostly shorter than its XML.
    JsonBuffer out;
    out.ensure(std::max(kInitialOutput, input_.size() + input_.size() / 8));
    schemaless::write_document(*root_, links_, rendered_.data(), indent_, out);
    return out.take();
  }

 private:
  struct OpenElement {
    size_t members;  // where its members start on members_
    size_t text;     // where its character data starts in text_, once it is more than one piece
  };

  // The handlers below return false after keeping their failure in failure_.
  [[gnu::cold]] bool failed(CoreError error) {
    failure_ = std::move(error);
    return false;
  }

  bool is_utf8(std::string_view text) {
    if (auto bad = find_invalid_utf8(text)) {
      return failed(CoreError::invalid_utf8(invalid_utf8_message(text, *bad)));
    }
    return true;
  }

  bool start(const XmlEvent& tag) {
    if (open_.empty()) {
      begin_top_level();
    } else {
      keep_pending_text();
    }
    const size_t members = members_.size();
    if (!tag.attributes.empty() && !read_attributes(tag.attributes)) return false;
    open_.push_back({members, text_.size()});
    return true;
  }

  bool empty(const XmlEvent& tag) {
    if (open_.empty()) begin_top_level();
    const size_t members = members_.size();
    if (!tag.attributes.empty() && !read_attributes(tag.attributes)) return false;
    finish(local_name(tag.name), members_.size() == members
                                     ? Member::text(ValueKind::Verbatim, "null")
                                     : make_object(members));
    return true;
  }

  void end(std::string_view name) {
    const OpenElement element = open_.back();
    open_.pop_back();
    // A single piece still sits in the input, which outlives the conversion.
    const bool in_input = text_.size() == element.text;
    const std::string_view data = schemaless::trim_unicode_space(
        in_input ? pending_ : std::string_view(text_).substr(element.text));
    const bool plain = in_input && pending_plain_;
    Member value;
    if (members_.size() == element.members) {
      value = infer(data, data, in_input, plain);
    } else {
      if (!data.empty()) {
        Member own = infer(data, data, in_input, plain);
        own.key = "value";
        own.mark_character_data();
        members_.push_back(own);
      }
      value = make_object(element.members);
    }
    text_.resize(element.text);
    pending_ = {};
    finish(local_name(name), value);
  }

  bool text(std::string_view raw) {
    if (open_.empty()) return true;
    const TextTraits traits = schemaless::inspect(raw);
    if (!traits.ascii && !is_utf8(raw)) return false;
    if (text_.size() == open_.back().text) {
      if (pending_.empty()) {
        // Whitespace before anything else is trimmed away at the end anyway.
        if (!schemaless::all_ascii_space(raw)) {
          pending_ = raw;
          pending_plain_ = traits.plain;
        }
        return true;
      }
      keep_pending_text();
    }
    text_ += raw;
    return true;
  }

  bool entity(std::string_view name) {
    if (open_.empty()) return true;
    keep_pending_text();
    if (auto done = append_entity_text(name, text_); !done) {
      if (done.error().kind != UnescapeErrorKind::UnknownEntity) {
        return failed(CoreError::xml_parse(done.error().message));
      }
      text_ += name;  // an entity nobody declared stands for its own name
    }
    return true;
  }

  // Moves the innermost element's single piece of text into text_, before more text follows or
  // a child takes pending_ over.
  void keep_pending_text() {
    if (pending_.empty()) return;
    text_ += pending_;
    pending_ = {};
  }

  // A new top-level element replaces the previous one, whose members are no longer needed.
  void begin_top_level() {
    root_.reset();
    members_.clear();
    links_.clear();
    rendered_.truncate(0);
    if (!indent_) {
      rendered_.ensure(kOpeningRoom);
      rendered_.advance(kOpeningRoom);
    }
    arena_.clear();
    attribute_keys_ = {};
    for (Shape& shape : shapes_) shape.size = 0;  // their keys may have been in the arena
  }

  void finish(std::string_view name, Member value) {
    value.key = name;
    if (open_.empty()) {
      root_ = value;
      return;
    }
    // The root's written children keep a byte after them, where a separator can go.
    if (open_.size() == 1 && value.kind() == ValueKind::Rendered &&
        value.first() + value.size() == rendered_.size()) {
      rendered_.ensure(1);
      rendered_.put(',');
    }
    members_.push_back(value);
  }

  // When the root is an object of scalars around one group of written children (one child or
  // an array of them), which lie in order in rendered_ with a byte after each, the document is
  // finished in rendered_ itself: its opening goes before the children, separators into the
  // bytes between them, and no second buffer is needed.
  std::optional<std::string> finish_in_place() {
    if (indent_ || root_->kind() != ValueKind::Object) return std::nullopt;
    const std::span<const Member> members(links_.data() + root_->first(), root_->size());
    size_t group = members.size();
    for (size_t i = 0; i < members.size(); ++i) {
      const ValueKind kind = members[i].kind();
      if (kind == ValueKind::Verbatim || kind == ValueKind::String) continue;
      if (group != members.size()) return std::nullopt;
      group = i;
    }
    if (group == members.size()) return std::nullopt;
    const Member& grouped = members[group];
    const bool array = grouped.kind() == ValueKind::Array;
    const std::span<const Member> children =
        array ? std::span<const Member>(links_).subspan(grouped.first(), grouped.size())
              : members.subspan(group, 1);
    for (size_t k = 0; k < children.size(); ++k) {
      if (children[k].kind() != ValueKind::Rendered) return std::nullopt;
      if (k > 0 && children[k].first() != children[k - 1].first() + children[k - 1].size() + 1) {
        return std::nullopt;
      }
    }
    JsonBuffer opening;
    write_opening(members.first(group), grouped.key, opening);
    if (array) {
      opening.ensure(1);
      opening.put('[');
    }
    const size_t start = children.front().first();
    const std::string_view text(opening.data(), opening.size());
    if (text.size() > start) return std::nullopt;
    // One move brings the children next to the opening; the byte after each takes its
    // separator, and the last one's the array's end.
    const size_t shift = start - text.size();
    const Member& last = children.back();
    rendered_.move_down(start, text.size());
    rendered_.truncate(last.first() + last.size() + (array ? 1 : 0) - shift);
    char* const bytes = rendered_.data();
    std::memcpy(bytes, text.data(), text.size());
    for (const Member& child : children.first(children.size() - 1)) {
      bytes[child.first() + child.size() - shift] = ',';
    }
    if (array) bytes[last.first() + last.size() - shift] = ']';
    for (const Member& member : members.subspan(group + 1)) {
      rendered_.ensure(1);
      rendered_.put(',');
      write_member(member, rendered_);
    }
    rendered_.ensure(2);
    rendered_.put('}');
    rendered_.put('}');
    return rendered_.take();
  }

  // {"root":{ and the scalar members before `key`, then "key":
  void write_opening(std::span<const Member> before, std::string_view key, JsonBuffer& out) {
    out.ensure(root_->key.size() + 5);
    out.put("{\"");
    out.put(root_->key);
    out.put("\":{");
    for (const Member& member : before) {
      write_member(member, out);
      out.ensure(1);
      out.put(',');
    }
    out.ensure(key.size() + 3);
    out.put('"');
    out.put(key);
    out.put("\":");
  }

  static void write_member(const Member& member, JsonBuffer& out) {
    out.ensure(member.key.size() + 3);
    out.put('"');
    out.put(member.key);
    out.put("\":");
    schemaless::write_scalar(member, nullptr, out);
  }

  // The object of the members from `first` on, which leave the stack: sorted by key; of equal
  // attribute keys the last; repeated child names as one array in document order; the
  // character data's member in place of children of its name.
  Member make_object(size_t first) {
    const std::span<Member> entries = std::span(members_).subspan(first);
    sort_entries(entries);
    if (auto written = render_object(entries)) {
      members_.resize(first);
      return *written;
    }
    grouped_.clear();
    for_each_member(entries, [&](size_t i, size_t j) {
      const Member& last = entries[j - 1];
      if (j - i == 1 || takes_last(last)) {
        grouped_.push_back(last);
        return;
      }
      const size_t elements = links_.size();
      links_.insert(links_.end(), entries.begin() + static_cast<ptrdiff_t>(i),
                    entries.begin() + static_cast<ptrdiff_t>(j));
      Member array = Member::range(ValueKind::Array, elements, j - i);
      array.key = last.key;
      grouped_.push_back(array);
    });
    members_.resize(first);
    const size_t at = links_.size();
    links_.insert(links_.end(), grouped_.begin(), grouped_.end());
    return Member::range(ValueKind::Object, at, grouped_.size());
  }

  // Sorts like schemaless::sort_members, but a small object whose keys come in the same
  // sequence as an earlier one's takes that one's order: records repeat their shapes.
  void sort_entries(std::span<Member> entries) {
    const size_t size = entries.size();
    if (size < 2) return;
    if (size > kShapeKeys) {
      schemaless::sort_members(entries);
      return;
    }
    // Two shapes of each size are remembered, the one used last first.
    Shape* const pair = &shapes_[2 * (size - 1)];
    Shape* shape = nullptr;
    for (Shape* candidate : {pair, pair + 1}) {
      if (candidate->size == size && candidate->matches(entries)) {
        shape = candidate;
        break;
      }
    }
    if (shape == nullptr) {
      std::swap(pair[0], pair[1]);
      shape = pair;
      shape->learn(entries);
    } else if (shape != pair) {
      std::swap(pair[0], pair[1]);
      shape = pair;
    }
    for (size_t k = 0; k < size; ++k) sorting_[k] = entries[shape->order[k]];
    std::copy_n(sorting_.begin(), size, entries.begin());
  }

  // Calls `visit(i, j)` for each run [i, j) of sorted entries that share a key.
  template <class Visit>
  static void for_each_member(std::span<const Member> entries, Visit visit) {
    for (size_t i = 0; i < entries.size();) {
      size_t j = i + 1;
      while (j < entries.size() && schemaless::same_key(entries[j].key, entries[i].key)) ++j;
      visit(i, j);
      i = j;
    }
  }

  // Whether the last of a run stands alone: the last of equal attribute names wins, and the
  // character data replaces children of its name.
  static bool takes_last(const Member& last) {
    return last.key.starts_with('@') || last.is_character_data();
  }

  // Writes the compact text of the object of sorted `entries` into rendered_, over the text of
  // its rendered children, when all its children are written and it is small enough.
  std::optional<Member> render_object(std::span<const Member> entries) {
    if (indent_) return std::nullopt;  // where the text stands decides its indentation
    // The room asked for is checked once: per member a separator, the key's quotes and colon,
    // and an array's brackets and commas; strings their quotes, escapes at most six bytes each;
    // some slack for whole-word copies.
    size_t room = 2 + kCopySlack;
    unsigned copies = 0;
    size_t region = rendered_.size();
    for (const Member& entry : entries) {
      switch (entry.kind()) {
        case ValueKind::Object:
        case ValueKind::Array:
          return std::nullopt;
        case ValueKind::Rendered:
          copies = std::max(copies, entry.copies());
          region = std::min(region, entry.first());
          break;
        case ValueKind::String:
          room += 2 + (entry.is_plain() ? 0 : 5 * entry.size());
          break;
        case ValueKind::Verbatim:
          break;
      }
      room += entry.key.size() + 7 + entry.size();
    }
    if (copies >= kMaxCopies || room > kRenderLimit) return std::nullopt;
    rendered_.ensure(room);
    const size_t at = rendered_.size();
    char* out = rendered_.cursor();
    *out++ = '{';
    bool later = false;
    for_each_member(entries, [&](size_t i, size_t j) {
      const Member& last = entries[j - 1];
      if (later) *out++ = ',';
      later = true;
      *out++ = '"';
      out = copy_text(last.key, out);
      *out++ = '"';
      *out++ = ':';
      if (j - i == 1 || takes_last(last)) {
        out = write_value(last, out);
        return;
      }
      *out++ = '[';
      for (size_t k = i; k < j; ++k) {
        if (k > i) *out++ = ',';
        out = write_value(entries[k], out);
      }
      *out++ = ']';
    });
    *out++ = '}';
    const size_t size = static_cast<size_t>(out - rendered_.cursor());
    rendered_.advance(size);
    // The children's text lay from `region` on and is no longer needed.
    if (region < at) rendered_.move_down(at, region);
    Member written = Member::range(ValueKind::Rendered, std::min(region, at), size);
    written.set_copies(copies + 1);
    return written;
  }

  // Writes a value at `out`, in room render_object made; returns the end.
  char* write_value(const Member& value, char* out) {
    switch (value.kind()) {
      case ValueKind::Verbatim:
        return copy_text(value.text(), out);
      case ValueKind::String:
        *out++ = '"';
        if (value.is_plain()) {
          out = copy_text(value.text(), out);
        } else {
          const char* p = value.text().data();
          const char* const end = p + value.size();
          for (;;) {
            const char* const stop = schemaless::find_json_escape(p, end);
            std::memcpy(out, p, static_cast<size_t>(stop - p));
            out += stop - p;
            if (stop == end) break;
            out += schemaless::write_json_escape(static_cast<unsigned char>(*stop), out);
            p = stop + 1;
          }
        }
        *out++ = '"';
        return out;
      case ValueKind::Rendered:
        std::memcpy(out, rendered_.data() + value.first(), value.size());
        return out + value.size();
      case ValueKind::Object:
      case ValueKind::Array:
        break;
    }
    return out;  // containers are never written here
  }

  // Copies a key or a scalar's text to `out`, which has kCopySlack bytes of room beyond it. Most
  // are short views into the input: one whole-word copy, reading past their end but not past
  // the input's.
  char* copy_text(std::string_view text, char* out) const {
    const auto offset = reinterpret_cast<uintptr_t>(text.data()) -
                        reinterpret_cast<uintptr_t>(input_.data());
    if (text.size() <= kCopySlack && input_.size() >= kCopySlack &&
        offset <= input_.size() - kCopySlack) {
      std::memcpy(out, text.data(), kCopySlack);
    } else {
      std::memcpy(out, text.data(), text.size());
    }
    return out + text.size();
  }

  bool read_attributes(std::string_view region) {
    for (const XmlAttribute attribute : XmlAttributes(region)) {
      std::string_view value = attribute.value;
      TextTraits traits = schemaless::inspect(value);
      // A value that needs no unescaping is the input itself, which outlives the conversion.
      const bool in_input = !traits.references;
      if (!in_input) {
        auto unescaped = unescape(value, scratch_);
        if (!unescaped) {
          const auto at = static_cast<uint64_t>(value.data() - input_.data()) +
                          unescaped.error().offset;
          const TextLocation where = locate(input_, at);
          return failed(CoreError::reader(unescaped.error().message + " (line " +
                                              std::to_string(where.line) + ", column " +
                                              std::to_string(where.column) + ")",
                                          at));
        }
        value = *unescaped;
        traits = schemaless::inspect(value);
      }
      if (!traits.ascii && !is_utf8(value)) return false;
      Member member = infer(schemaless::trim_unicode_space(value), value, in_input, traits.plain);
      member.key = attribute_key(local_name(attribute.name));
      members_.push_back(member);
    }
    return true;
  }

  // "@" and the name, stored once for the few names a document keeps repeating.
  std::string_view attribute_key(std::string_view name) {
    for (const std::string_view kept : attribute_keys_) {
      if (kept.size() == name.size() + 1 && schemaless::same_key(kept.substr(1), name)) return kept;
    }
    std::string_view& kept = attribute_keys_[next_attribute_key_++ % attribute_keys_.size()];
    kept = arena_.store('@', name);
    return kept;
  }

  // The scalar a trimmed text stands for: a boolean, an integer, a finite float, or else the
  // string `original` (an attribute's value as it stood, or the trimmed text itself), `plain`
  // when it is known to need no escapes. Texts not `in_input` are copied, as their buffer is
  // reused.
  [[gnu::always_inline]] Member infer(std::string_view trimmed, std::string_view original,
                                      bool in_input, bool plain) {
    if (trimmed.empty()) return Member::text(ValueKind::String, "");
    // Only these can start a boolean or a number (the words for infinity and not-a-number are
    // never finite).
    const char first = trimmed[0];
    if (is_digit(first) || first == '-' || first == '+' || first == '.' || first == 't' ||
        first == 'f') {
      if (auto scalar = infer_scalar(trimmed, in_input)) return *scalar;
    }
    Member string = Member::text(ValueKind::String, in_input ? original : arena_.store(original));
    if (plain) string.mark_plain();
    return string;
  }

  std::optional<Member> infer_scalar(std::string_view trimmed, bool in_input) {
    const char first = trimmed[0];
    if (first == 't' && trimmed == "true") return Member::text(ValueKind::Verbatim, "true");
    if (first == 'f' && trimmed == "false") return Member::text(ValueKind::Verbatim, "false");
    const size_t sign = first == '+' || first == '-' ? 1 : 0;
    const char lead = trimmed.size() > sign ? trimmed[sign] : first;
    if (is_digit(lead) || lead == '.') {
      size_t end = sign;
      while (end < trimmed.size() && is_digit(trimmed[end])) ++end;
      if (end == trimmed.size()) {
        // Up to 18 digits always fit: no need to read the value when it prints as written.
        if (end - sign <= 18 && schemaless::prints_as_written(trimmed)) {
          return verbatim(trimmed, in_input);
        }
        if (const auto integer = parse_int64(trimmed)) {
          char digits[24];
          const char* last = std::to_chars(digits, digits + sizeof digits, *integer).ptr;
          return verbatim({digits, static_cast<size_t>(last - digits)}, false);
        }
      } else if (trimmed[end] == '.') {
        if (const auto digits = schemaless::plain_decimal(trimmed)) {
          return verbatim(*digits, in_input);
        }
      } else if (trimmed[end] != 'e' && trimmed[end] != 'E') {
        return std::nullopt;  // no number goes on so
      }
      if (const auto number = parse_xsd_float(trimmed); number && std::isfinite(*number)) {
        char digits[schemaless::kFloatTextSize];
        return verbatim({digits, schemaless::write_finite_float(*number, digits)}, false);
      }
    }
    return std::nullopt;
  }

  Member verbatim(std::string_view text, bool in_input) {
    return Member::text(ValueKind::Verbatim, in_input ? text : arena_.store(text));
  }

  // The keys of an object in document order, and the order they sort into.
  struct Shape {
    std::array<std::string_view, kShapeKeys> keys;
    std::array<uint8_t, kShapeKeys> order;
    size_t size = 0;

    bool matches(std::span<const Member> entries) const {
      for (size_t k = 0; k < entries.size(); ++k) {
        if (!schemaless::same_key(entries[k].key, keys[k])) return false;
      }
      return true;
    }
    void learn(std::span<const Member> entries) {
      size = entries.size();
      for (size_t k = 0; k < size; ++k) {
        keys[k] = entries[k].key;
        order[k] = static_cast<uint8_t>(k);
      }
      for (size_t i = 1; i < size; ++i) {
        const uint8_t moving = order[i];
        size_t j = i;
        for (; j > 0 && schemaless::key_less(keys[moving], keys[order[j - 1]]); --j) {
          order[j] = order[j - 1];
        }
        order[j] = moving;
      }
    }
  };

  std::string_view input_;
  std::optional<uint64_t> indent_;
  std::vector<OpenElement> open_;
  std::vector<Member> members_;  // the attribute members and finished children of open elements
  std::vector<Member> links_;    // the members and elements of finished objects and arrays
  std::vector<Member> grouped_;  // one object's members while they are grouped
  std::string text_;             // character data of open elements that took several pieces
  std::string_view pending_;     // the innermost element's character data while one piece
  bool pending_plain_ = false;   // whether pending_ needs no JSON escapes
  JsonBuffer rendered_;          // the compact text of small finished objects
  StringArena arena_;            // attribute keys, and texts that are not in the input
  std::array<std::string_view, 8> attribute_keys_{};  // stored in arena_
  size_t next_attribute_key_ = 0;
  std::string scratch_;
  std::array<Shape, 2 * kShapeKeys> shapes_{};  // their keys are views like the members'
  std::array<Member, kShapeKeys> sorting_{};
  std::optional<Member> root_;
  std::optional<CoreError> failure_;
};

}  // namespace

Result<std::string> xml_to_json_schemaless(std::string_view xml, std::optional<uint64_t> indent) {
  // Growing buffers is the only thing that can throw: a document or an indentation beyond
  // what memory holds.
  try {
    return XmlToJson(xml, indent).run();
  } catch (const std::bad_alloc&) {
    return fail(CoreError::serialization("document too large for memory"));
  } catch (const std::length_error&) {
    return fail(CoreError::serialization("document too large for memory"));
  }
}

}  // namespace quorbin::core
