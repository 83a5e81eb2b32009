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

#include "core/parser/slot_stock.h"
#include "core/base/value.h"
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
  const FieldLookup* index = nullptr;
  // Kept in the tree even when a RecordSink reads: the element is, or is inside, a mixed item.
  bool whole = false;

  // Readies the frame for an element of type `t`. A frame is reused after its element closed
  // (its type and slots moved into the record), so clearing keeps the buffers' capacity.
  void open(SchemaRef t, const FieldLookup* type_index, SlotStock* stock) {
    type = std::move(t);
    const size_t count = type->fields().size();
    if (stock != nullptr && slots.capacity() < count) slots = stock->take(count);
    slots.clear();
    slots.resize(count);
    for (size_t i = 0; i < lists_used; ++i) lists[i].items.clear();  // left by a failed read
    lists_used = 0;
    tokens.clear();
    text.clear();
    branch_kind.reset();
    parent_field.reset();
    index = type_index;
    whole = false;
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
  explicit FrameStack(SlotStock* stock) : stock_(stock) { frames_.reserve(16); }

  Frame& push(SchemaRef type, const FieldLookup* index) {
    if (size_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[size_++];
    frame.open(std::move(type), index, stock_);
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
  SlotStock* stock_;  // where new records' slots come from first; may be null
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
