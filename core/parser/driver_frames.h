#pragma once

// The per-element state of the instance parser's driver: open frames with their lists, the
// per-type look-up tables, and the text of the scalar being read. Internal to driver.cc.

#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/parser/value.h"
#include "core/schema/schema.h"

namespace quorbin::core::driver_detail {

using Position = Schema::Position;

// A list under construction for one field (repeated fields, mixed items, repeated wildcards).
// Builders are reused from element to element, so `items` grows once per call; the finished
// list is moved out into a vector of its exact size, which is one allocation.
struct ListBuilder {
  Position field;
  ValueList items;

  [[nodiscard]] Value take() {
    ValueList list(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    items.clear();
    return Value::list(std::move(list));
  }
};

// What the driver looks up per type, gathered once per call: the element and attribute names
// with their field positions, searched linearly (types have few fields, and comparing a handful
// of short names beats hashing the name), and the fields visited when an element ends. The
// names are indexed with the same rule as the type's own indices (a later field replaces an
// earlier one under a key; "prefix:local" is also found by its local part), so both give the
// same answer.
class TypeIndex {
 public:
  explicit TypeIndex(SchemaRef type) : type_(std::move(type)) {
    const auto& fields = type_->fields();
    for (Position i = 0; i < fields.size(); ++i) {
      const Field& field = fields[i];
      if (field.kind == FieldKind::Element) add(elements_, field.xml_name, i);
      if (field.kind == FieldKind::Attribute) {
        add(attributes_, field.xml_name, i);
        if (field.type.kind() == FieldType::Kind::Simple &&
            (field.default_value || field.fixed_value))
          defaulted_attributes_.push_back(i);
      }
      if (field.fixed_value) fixed_fields_.push_back(i);
    }
  }

  [[nodiscard]] const Schema* type() const { return type_.get(); }

  [[nodiscard]] std::optional<Position> element(std::string_view local) const {
    return find(elements_, local);
  }
  [[nodiscard]] std::optional<Position> attribute(std::string_view local) const {
    return find(attributes_, local);
  }
  // Simple attribute fields with a default or fixed text, in field order.
  [[nodiscard]] const std::vector<Position>& defaulted_attributes() const {
    return defaulted_attributes_;
  }
  // Fields with a fixed value, in field order.
  [[nodiscard]] const std::vector<Position>& fixed_fields() const { return fixed_fields_; }

 private:
  // A word built from a name's bytes (the first eight of a longer name). With the length it
  // settles the equality of names up to eight bytes, and names of one type, often of one
  // length, mostly differ in it: one word compare per candidate.
  static uint64_t head(std::string_view name) {
    const char* p = name.data();
    const size_t n = name.size();
    if (n >= 8) return load<uint64_t>(p);
    if (n >= 4) return load<uint32_t>(p) | uint64_t{load<uint32_t>(p + n - 4)} << 32;
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i)
      word |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return word;
  }

  template <class Word>
  static Word load(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }

  struct Entry {
    std::string_view name;
    uint64_t head;
    Position position;
  };
  using Entries = std::vector<Entry>;

  static std::optional<Position> find(const Entries& entries, std::string_view local) {
    const uint64_t key = head(local);
    for (const Entry& entry : entries) {
      if (entry.head != key || entry.name.size() != local.size()) continue;
      if (local.size() <= 8 ||
          std::memcmp(entry.name.data() + 8, local.data() + 8, local.size() - 8) == 0)
        return entry.position;
    }
    return std::nullopt;
  }

  static void add(Entries& entries, std::string_view name, Position position) {
    assign(entries, name, position);
    if (size_t colon = name.find(':'); colon != std::string_view::npos)
      assign(entries, name.substr(colon + 1), position);
  }

  static void assign(Entries& entries, std::string_view name, Position position) {
    for (Entry& entry : entries) {
      if (entry.name == name) {
        entry.position = position;
        return;
      }
    }
    entries.push_back({name, head(name), position});
  }

  SchemaRef type_;  // keeps the names viewed below alive
  Entries elements_;
  Entries attributes_;
  std::vector<Position> defaulted_attributes_;
  std::vector<Position> fixed_fields_;
};

// One open complex element.
struct Frame {
  SchemaRef type;
  std::vector<std::optional<Value>> slots;
  std::vector<ListBuilder> lists;  // the first `lists_used` belong to this element
  size_t lists_used = 0;
  std::string tokens;  // written only when the type has a content pattern
  std::string text;    // used only when the type has a text field
  std::optional<std::string> branch_kind;
  // The parent's field this element was matched to; none for the root and for mixed branches.
  std::optional<Position> parent_field;
  const TypeIndex* index = nullptr;

  // Readies the frame for an element of type `t`. A frame is reused after its element closed
  // (its type and slots moved into the record), so clearing keeps the buffers' capacity.
  void open(SchemaRef t, const TypeIndex* type_index) {
    type = std::move(t);
    slots.clear();
    slots.resize(type->fields().size());
    for (size_t i = 0; i < lists_used; ++i) lists[i].items.clear();  // left by a failed read
    lists_used = 0;
    tokens.clear();
    text.clear();
    branch_kind.reset();
    parent_field.reset();
    index = type_index;
  }

  ValueList& list(Position field) {
    for (size_t i = 0; i < lists_used; ++i)
      if (lists[i].field == field) return lists[i].items;
    if (lists_used == lists.size()) lists.emplace_back();
    ListBuilder& added = lists[lists_used++];
    added.field = field;
    return added.items;
  }
};

// The open frames, innermost last. Closed frames stay allocated behind the open ones and are
// reused, so that each depth's buffers are allocated once per call rather than per element.
class FrameStack {
 public:
  FrameStack() { frames_.reserve(16); }

  Frame& push(SchemaRef type, const TypeIndex* index) {
    if (size_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[size_++];
    frame.open(std::move(type), index);
    return frame;
  }
  void pop() { --size_; }

  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] Frame& back() { return frames_[size_ - 1]; }
  // The frame around the innermost one; there must be one.
  [[nodiscard]] Frame& parent() { return frames_[size_ - 2]; }

 private:
  std::vector<Frame> frames_;
  size_t size_ = 0;
};

// The text of the scalar element being read. The usual single piece of input text is only
// viewed; text arriving in several pieces, or from a reference, is copied together.
class ScalarText {
 public:
  void clear() {
    view_ = {};
    copied_ = false;
  }

  // `in_input`: the text lives in the document, which outlasts the read, so it may be viewed.
  void append(std::string_view text, bool in_input) {
    if (!copied_) {
      if (view_.empty() && in_input) {
        view_ = text;
        return;
      }
      buffer_.assign(view_);
      copied_ = true;
    }
    buffer_.append(text);
  }

  [[nodiscard]] std::string_view view() const {
    return copied_ ? std::string_view(buffer_) : view_;
  }

 private:
  std::string_view view_;
  std::string buffer_;
  bool copied_ = false;
};

}  // namespace quorbin::core::driver_detail
