#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/transcoder/json_form.h"
#include "core/transcoder/json_form_plan.h"
#include "core/transcoder/json_form_record_writer.h"
#include "core/transcoder/json_form_write_buffer.h"

namespace quorbin::core {
namespace {

using Position = Schema::Position;
using json_form::colon;
using json_form::MemberPlan;
using json_form::OutputBuffer;
using json_form::WrittenField;

// Looks up the entries of an Object by key. Small objects are scanned; larger ones are sorted
// once, so a type with many fields does not scan a large object once per field.
class EntryIndex {
 public:
  explicit EntryIndex(const Object& object) : object_(object) {
    if (object.size() <= kScanLimit) return;
    sorted_.reserve(object.size());
    for (const auto& [key, value] : object) sorted_.emplace_back(key, &value);
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  [[nodiscard]] const Value* find(std::string_view key) const {
    if (sorted_.empty()) return object_.find(key);
    auto it = std::upper_bound(sorted_.begin(), sorted_.end(), key,
                               [](std::string_view k, const auto& e) { return k < e.first; });
    if (it == sorted_.begin() || (it - 1)->first != key) return nullptr;
    return (it - 1)->second;
  }

 private:
  static constexpr size_t kScanLimit = 8;
  const Object& object_;
  std::vector<std::pair<std::string_view, const Value*>> sorted_;
};

// How one value is to be written: in its generic form, in its complex form under a type (which
// may be null), or by the type of the field that holds it.
struct Task {
  enum class Kind : uint8_t { Generic, Complex, Field };
  Kind kind = Kind::Generic;
  const Schema* schema = nullptr;   // Complex
  const FieldType* type = nullptr;  // Field

  static Task generic() { return {}; }
  static Task complex(const Schema* s) { return {.kind = Kind::Complex, .schema = s}; }
  static Task field(const FieldType& t) { return {.kind = Kind::Field, .type = &t}; }
};

// A member of an object whose members are gathered when it opens.
struct Member {
  std::string_view key;  // as written when `quoted`, else the bare key
  bool quoted;
  const Value* value;
  Task task;
};

// An open array or object. Array elements and record slots are read in place as the writing
// goes; the members of other objects are gathered (and sorted) when they open.
struct Frame {
  enum class Kind : uint8_t { Array, Gathered, Record };
  Kind kind = Kind::Array;
  size_t next = 0;  // element, member or plan group
  size_t written = 0;
  // Array
  const Value* elements = nullptr;
  size_t count = 0;
  Task element_task;
  // Gathered
  std::vector<Member> members;
  // Record
  const Record* record = nullptr;
  const MemberPlan* plan = nullptr;
  bool typed = false;
};

// Writes with an explicit stack of open containers, so nesting costs heap, not C stack.
class JsonWriter {
 public:
  JsonWriter(uint64_t indent, bool by_alias, size_t expected_size)
      : indent_(indent), by_alias_(by_alias), plans_(indent > 0) {
    out_.reserve(expected_size);
  }

  // False when the nesting goes beyond kJsonMaxDepth.
  [[nodiscard]] bool run(const Value& root, const Schema* schema) {
    return emit(root, Task::complex(schema)) && drain();
  }

  // Writes `record` with its opening bracket `base` containers deep, its empty slots filled
  // from `written` where that has their field.
  [[nodiscard]] bool run(const Record& record, size_t base, std::span<const WrittenField> written) {
    base_ = base;
    written_ = written;
    const bool done = open_record(record, by_alias_, true) && drain();
    written_ = {};
    return done;
  }

  [[nodiscard]] OutputBuffer& output() { return out_; }

  [[nodiscard]] std::string text() { return out_.take(); }

 private:
  // Writes the open containers' parts until none is open.
  [[nodiscard]] bool drain() {
    while (depth_ > 0) {
      // emit() may open a frame and move the stack, so nothing of `frame` is used after it.
      Frame& frame = frames_[depth_ - 1];
      switch (frame.kind) {
        case Frame::Kind::Array: {
          if (frame.next == frame.count) {
            close(']', frame.count == 0);
            continue;
          }
          const size_t i = frame.next++;
          separator(i == 0);
          if (!emit(frame.elements[i], frame.element_task)) return false;
          break;
        }
        case Frame::Kind::Gathered: {
          if (frame.next == frame.members.size()) {
            close('}', frame.members.empty());
            continue;
          }
          const size_t i = frame.next++;
          separator(i == 0);
          const Member m = frame.members[i];
          if (m.quoted) {
            out_.put(m.key);
          } else {
            out_.put_string(m.key);
            out_.put(colon(indent_ > 0));
          }
          if (!emit(*m.value, m.task)) return false;
          break;
        }
        case Frame::Kind::Record:
          if (!next_record_member(frame)) return false;
          break;
      }
    }
    return true;
  }

  // Writes the record's next present member, or closes it when none is left.
  [[nodiscard]] bool next_record_member(Frame& frame) {
    const MemberPlan& plan = *frame.plan;
    while (frame.next < plan.groups.size()) {
      const MemberPlan::Group& group = plan.groups[frame.next++];
      for (uint32_t k = 0; k < group.count; ++k) {
        const Position p = plan.positions[group.first + k];
        const std::optional<Value>& slot = frame.record->slot(p);
        if (!slot) {
          const WrittenField* text = depth_ == 1 ? written_text(p) : nullptr;
          if (text == nullptr) continue;
          separator(frame.written++ == 0);
          out_.put_padded(group.key, group.key_length);
          put_written(*text, frame.record->type().field(p).type.kind());
          return true;
        }
        const Task task =
            frame.typed ? Task::field(frame.record->type().field(p).type) : Task::generic();
        separator(frame.written++ == 0);
        out_.put_padded(group.key, group.key_length);
        return emit(*slot, task);
      }
    }
    close('}', frame.written == 0);
    return true;
  }

  // What the top record's field `p` has written for it, if anything.
  [[nodiscard]] const WrittenField* written_text(Position p) const {
    for (const WrittenField& w : written_)
      if (w.field == p) return &w;
    return nullptr;
  }

  // The value of a field of the top record, as written beforehand.
  void put_written(const WrittenField& written, FieldType::Kind kind) {
    if (kind != FieldType::Kind::Repeated) {
      out_.put(written.text.written());
      return;
    }
    out_.put('[');
    out_.put(written.text.written());
    newline();  // as an array closing at this depth puts it
    out_.put(']');
  }

  // Writes a scalar at once, or opens the container that holds the value's parts.
  [[nodiscard]] bool emit(const Value& value, Task task) {
    if (task.kind == Task::Kind::Field) {
      const FieldType& type = *task.type;
      switch (type.kind()) {
        case FieldType::Kind::Simple:
          task = Task::generic();
          break;
        case FieldType::Kind::Complex:
          task = value.is_null() ? Task::generic() : Task::complex(type.complex_schema());
          break;
        case FieldType::Kind::Repeated: {
          if (value.is_null()) break;
          if (!value.is(Value::Kind::List)) return open_array(&value, 1, Task::generic());
          const FieldType& inner = type.item();
          const ValueList& items = value.as_list();
          return open_array(items.data(), items.size(),
                            inner.kind() == FieldType::Kind::Complex
                                ? Task::complex(inner.complex_schema())
                                : Task::generic());
        }
      }
    }
    if (task.kind == Task::Kind::Complex) {
      if (value.is(Value::Kind::Record)) {
        // The record's own type: a substituted type writes its own fields, and the slots are
        // positions in that type in any case.
        return open_record(value.as_record(), by_alias_, true);
      }
      if (value.is(Value::Kind::Object) && task.schema) {
        return open_typed_object(value.as_object(), *task.schema);
      }
    }
    switch (value.kind()) {
      case Value::Kind::Null: out_.put("null"); break;
      case Value::Kind::Bool: out_.put(value.as_bool() ? "true" : "false"); break;
      case Value::Kind::Int: out_.put_int(value.as_int()); break;
      case Value::Kind::Float: out_.put_float(value.as_float()); break;
      case Value::Kind::String: out_.put_string(value.as_string()); break;
      case Value::Kind::List:
        return open_array(value.as_list().data(), value.as_list().size(), Task::generic());
      case Value::Kind::Object: return open_generic_object(value.as_object());
      case Value::Kind::Record: return open_record(value.as_record(), false, false);
    }
    return true;
  }

  [[nodiscard]] bool open_array(const Value* elements, size_t count, Task task) {
    Frame* frame = open('[', Frame::Kind::Array);
    if (!frame) return false;
    frame->elements = elements;
    frame->count = count;
    frame->element_task = task;
    return true;
  }

  // Keyed by xml_name (`alias`) or name, values by field type (`typed`) or generic.
  [[nodiscard]] bool open_record(const Record& record, bool alias, bool typed) {
    Frame* frame = open('{', Frame::Kind::Record);
    if (!frame) return false;
    frame->record = &record;
    frame->plan = &plan_for(record.type(), alias);
    frame->typed = typed;
    return true;
  }

  [[nodiscard]] bool open_typed_object(const Object& object, const Schema& schema) {
    Frame* frame = open('{', Frame::Kind::Gathered);
    if (!frame) return false;
    const EntryIndex index(object);
    const MemberPlan& plan = plan_for(schema, by_alias_);
    for (const MemberPlan::Group& group : plan.groups) {
      for (uint32_t k = 0; k < group.count; ++k) {
        const Position p = plan.positions[group.first + k];
        if (const Value* v = index.find(schema.field(p).name)) {
          const std::string_view key(group.key.data(), group.key_length);
          frame->members.push_back(Member{key, true, v, Task::field(schema.field(p).type)});
          break;
        }
      }
    }
    return true;
  }

  [[nodiscard]] bool open_generic_object(const Object& object) {
    Frame* frame = open('{', Frame::Kind::Gathered);
    if (!frame) return false;
    std::vector<Member>& members = frame->members;
    for (const auto& [k, v] : object) members.push_back(Member{k, false, &v, Task::generic()});
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    // Equal keys (only possible through entries added without a look-up): keep the last.
    const auto last = std::unique(members.rbegin(), members.rend(),
                                  [](const Member& a, const Member& b) { return a.key == b.key; });
    members.erase(members.begin(), last.base());
    return true;
  }

  const MemberPlan& plan_for(const Schema& schema, bool alias) {
    return plans_.plan_for(schema, alias);
  }

  // A fresh frame on top of the stack (reusing an earlier one's storage), or null when that
  // would nest too deep.
  Frame* open(char bracket, Frame::Kind kind) {
    if (depth_ + base_ >= kJsonMaxDepth) return nullptr;
    out_.put(bracket);
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.kind = kind;
    frame.members.clear();
    frame.next = 0;
    frame.written = 0;
    return &frame;
  }

  void close(char bracket, bool empty) {
    --depth_;
    if (!empty) newline();
    out_.put(bracket);
  }

  void separator(bool first) {
    if (!first) out_.put(',');
    newline();
  }

  // An absurd width fails like any other output that memory cannot hold.
  void newline() {
    size_t depth;
    if (__builtin_add_overflow(depth_, base_, &depth)) throw std::length_error("indent");
    out_.put_indentation(depth, indent_);
  }

  OutputBuffer out_;
  const uint64_t indent_;
  const bool by_alias_;
  std::vector<Frame> frames_;
  size_t depth_ = 0;  // open containers: frames_[0, depth_)
  size_t base_ = 0;   // containers around the first one, written by others
  std::span<const WrittenField> written_;  // for the first record only
  json_form::MemberPlans plans_;
};

}  // namespace

namespace json_form {

struct RecordWriter::Impl {
  Impl(uint64_t indent, bool by_alias) : writer(indent, by_alias, 0) {}
  JsonWriter writer;
};

RecordWriter::RecordWriter(uint64_t indent, bool by_alias)
    : impl_(std::make_unique<Impl>(indent, by_alias)) {}
RecordWriter::~RecordWriter() = default;

bool RecordWriter::write(const Record& record, size_t depth,
                         std::span<const WrittenField> written, OutputBuffer& out) {
  // The writer writes into its own buffer: lend it `out` for the call, whatever happens.
  struct Lent {
    OutputBuffer& mine;
    OutputBuffer& theirs;
    ~Lent() { mine.swap(theirs); }
  } lent{impl_->writer.output(), out};
  lent.mine.swap(lent.theirs);
  return impl_->writer.run(record, depth, written);
}

}  // namespace json_form

Result<std::string> write_json(const Value& value, const SchemaRef& schema,
                               std::optional<uint64_t> indent, bool by_alias,
                               size_t expected_size) {
  // Growing the output is the only thing that can throw: a text (or an indentation width)
  // beyond what memory holds.
  try {
    JsonWriter writer(indent.value_or(0), by_alias, expected_size);
    if (!writer.run(value, schema.get())) {
      return fail(CoreError::json("maximum nesting depth exceeded"));
    }
    return writer.text();
  } catch (const std::bad_alloc&) {
    return fail(CoreError::json("output too large for memory"));
  } catch (const std::length_error&) {
    return fail(CoreError::json("output too large for memory"));
  }
}

Result<std::string> write_json(const Value& value, const SchemaRef& schema,
                               std::optional<uint64_t> indent, bool by_alias) {
  return write_json(value, schema, indent, by_alias, 0);
}

}  // namespace quorbin::core
