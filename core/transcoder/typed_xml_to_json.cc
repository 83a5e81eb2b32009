#include "core/transcoder/typed_xml_to_json.h"

#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/parser/driver.h"
#include "core/parser/record_sink.h"
#include "core/transcoder/json_form.h"
#include "core/transcoder/json_form_record_writer.h"

namespace quorbin::core {
namespace {

using json_form::OutputBuffer;
using json_form::RecordWriter;
using json_form::WrittenField;

// Writes each record the reader finishes into the text kept for its parent's field, and the
// root with those texts at the end. A failure of the writing is kept until the reading is over,
// as the reading's own failures come first.
class JsonSink final : public RecordSink {
 public:
  // `expected_size`: about how long the whole text will be.
  JsonSink(uint64_t indent, bool by_alias, size_t expected_size)
      : indent_(indent), expected_size_(expected_size), writer_(indent, by_alias) {}

  void open(size_t depth, bool repeated) override {
    if (levels_.size() <= depth) levels_.resize(depth + 1);
    Level& level = levels_[depth];
    level.base = depth == 0 ? 0 : levels_[depth - 1].base + (repeated ? 2 : 1);
    level.used = 0;
  }

  void take(size_t depth, Position field, bool repeated, const SchemaRef& type,
            Slots& slots) override {
    if (failure_) return;
    const Level& child = levels_[depth + 1];
    Record record(type, std::move(slots));
    guard([&] {
      OutputBuffer& text = entry(depth, field).text;
      if (depth == 0 && repeated) make_room_once(text);
      if (repeated)
        item_separator(text, child.base);
      else
        text.clear();
      if (!writer_.write(record, child.base, child.written(), text))
        failure_ = CoreError::json("maximum nesting depth exceeded");
    });
    slots = record.take_slots();
  }

  void take_nil_item(size_t depth, Position field) override {
    if (failure_) return;
    // The item would sit where a record taken for the field does: one level below the list.
    guard([&] {
      OutputBuffer& text = entry(depth, field).text;
      item_separator(text, levels_[depth].base + 2);
      text.put("null");
    });
  }

  void drop(size_t depth, Position field) override {
    Level& level = levels_[depth];
    for (size_t i = 0; i < level.used; ++i) {
      if (level.fields[i].field != field) continue;
      std::swap(level.fields[i], level.fields[--level.used]);
      return;
    }
  }

  // The text of the whole document, whose root `root` the reader returned.
  Result<std::string> finish(const Value& root) {
    if (failure_) return fail(std::move(*failure_));
    OutputBuffer out;
    guard([&] {
      out.reserve(expected_size_);
      if (!writer_.write(root.as_record(), 0, levels_[0].written(), out))
        failure_ = CoreError::json("maximum nesting depth exceeded");
    });
    if (failure_) return fail(std::move(*failure_));
    return out.take();
  }

 private:
  // What was written for the fields of the open element at one depth.
  struct Level {
    size_t base = 0;  // JSON containers open around the element's object
    std::vector<WrittenField> fields;  // the first `used` are this element's
    size_t used = 0;

    [[nodiscard]] std::span<const WrittenField> written() const { return {fields.data(), used}; }
  };

  WrittenField& entry(size_t depth, Position field) {
    Level& level = levels_[depth];
    for (size_t i = 0; i < level.used; ++i)
      if (level.fields[i].field == field) return level.fields[i];
    if (level.used == level.fields.size()) level.fields.emplace_back();
    WrittenField& added = level.fields[level.used++];
    added.field = field;
    added.text.clear();  // kept from an element before, with its room
    return added;
  }

  // The first list of the root is most often nearly the whole text: room for that is made at
  // once rather than grown into, copying it again with each growth. Only a hint: without the
  // memory for it, the list grows as any text does.
  void make_room_once(OutputBuffer& text) {
    if (std::exchange(room_made_, true)) return;
    try {
      text.reserve(expected_size_);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }

  // What comes before an item of a list whose items sit `depth` containers deep.
  void item_separator(OutputBuffer& text, size_t depth) const {
    if (!text.written().empty()) text.put(',');
    if (indent_ == 0) return;
    size_t width;
    if (__builtin_mul_overflow(depth, indent_, &width)) throw std::length_error("indent");
    text.put_line_break(width);
  }

  // Runs `write`, turning an output beyond what memory holds into the failure.
  template <class Write>
  void guard(Write&& write) {
    try {
      write();
    } catch (const std::bad_alloc&) {
      failure_ = CoreError::json("output too large for memory");
    } catch (const std::length_error&) {
      failure_ = CoreError::json("output too large for memory");
    }
  }

  const uint64_t indent_;
  const size_t expected_size_;
  RecordWriter writer_;
  std::vector<Level> levels_;  // by depth below the root, the root at 0
  std::optional<CoreError> failure_;
  bool room_made_ = false;
};

}  // namespace

Result<std::string> xml_to_json_typed(std::string_view xml, const SchemaRef& schema,
                                      std::optional<uint64_t> indent, bool by_alias) {
  JsonSink sink(indent.value_or(0), by_alias, xml.size());
  auto root = read_document(xml, schema, kDefaultDepthLimit, nullptr, &sink);
  if (!root) return fail(std::move(root.error()));
  return sink.finish(*root);
}

}  // namespace quorbin::core
