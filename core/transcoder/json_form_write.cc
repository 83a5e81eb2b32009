#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/transcoder/json_form.h"

namespace quorbin::core {
namespace {

using Position = Schema::Position;

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 when the byte there does
// not start one (overlong forms, surrogates and code points above U+10FFFF included).
size_t utf8_sequence_length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  const size_t left = text.size() - i;
  const auto continuation = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < left && byte(i + k) >= lo && byte(i + k) <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return continuation(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return continuation(1, lo, hi) && continuation(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, lo, hi) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;  // start of the pending bytes that are copied as they are
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (const size_t n = utf8_sequence_length(text, i)) {
        i += n;
        continue;
      }
    }
    out.append(text, run, i - run);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.append("\xEF\xBF\xBD");  // a byte that starts no well-formed sequence
        }
    }
    run = ++i;
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
}

void append_int(std::string& out, int64_t value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Shortest digits that read back to the same double; an integral value keeps a ".0" so that a
// reader sees a float, not an integer.
void append_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char digits[32];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const std::string_view text(digits, end - digits);
  out.append(text);
  if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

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

struct Member {
  std::string_view key;
  const Value* value;
  Task task;
};

// An open array or object. Members are gathered (and sorted) when the object opens; array
// elements are read from the list in place.
struct Frame {
  bool object = false;
  std::vector<Member> members;
  const Value* elements = nullptr;
  size_t count = 0;
  Task element_task;
  size_t next = 0;
};

// Writes with an explicit stack of open containers, so nesting costs heap, not C stack.
class JsonWriter {
 public:
  JsonWriter(uint64_t indent, bool by_alias) : indent_(indent), by_alias_(by_alias) {
    out_.reserve(128);
  }

  // False when the nesting goes beyond kJsonMaxDepth.
  [[nodiscard]] bool run(const Value& root, const Schema* schema) {
    if (!emit(root, Task::complex(schema))) return false;
    while (depth_ > 0) {
      Frame& frame = frames_[depth_ - 1];
      if (frame.next == frame.count) {
        close(frame.object ? '}' : ']', frame.count == 0);
        continue;
      }
      const size_t i = frame.next++;
      separator(i == 0);
      // emit() may open a frame and move the stack, so nothing of `frame` is used after it.
      if (frame.object) {
        const Member m = frame.members[i];
        append_json_string(out_, m.key);
        out_.push_back(':');
        if (indent_ > 0) out_.push_back(' ');
        if (!emit(*m.value, m.task)) return false;
      } else if (!emit(frame.elements[i], frame.element_task)) {
        return false;
      }
    }
    return true;
  }

  std::string& text() { return out_; }

 private:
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
      case Value::Kind::Null: out_.append("null"); break;
      case Value::Kind::Bool: out_.append(value.as_bool() ? "true" : "false"); break;
      case Value::Kind::Int: append_int(out_, value.as_int()); break;
      case Value::Kind::Float: append_float(out_, value.as_float()); break;
      case Value::Kind::String: append_json_string(out_, value.as_string()); break;
      case Value::Kind::List:
        return open_array(value.as_list().data(), value.as_list().size(), Task::generic());
      case Value::Kind::Object: return open_generic_object(value.as_object());
      case Value::Kind::Record: return open_record(value.as_record(), false, false);
    }
    return true;
  }

  [[nodiscard]] bool open_array(const Value* elements, size_t count, Task task) {
    Frame* frame = open('[');
    if (!frame) return false;
    frame->elements = elements;
    frame->count = count;
    frame->element_task = task;
    return true;
  }

  // Keyed by xml_name (`alias`) or name, values by field type (`typed`) or generic.
  [[nodiscard]] bool open_record(const Record& record, bool alias, bool typed) {
    return open_members(record.type(), alias, typed, [&](Schema::Position p) -> const Value* {
      const auto& slot = record.slot(p);
      return slot ? &*slot : nullptr;
    });
  }

  [[nodiscard]] bool open_typed_object(const Object& object, const Schema& schema) {
    const EntryIndex index(object);
    return open_members(schema, by_alias_, true,
                        [&](Schema::Position p) { return index.find(schema.field(p).name); });
  }

  // One member per field that has a value, in key order; of several fields under one key the
  // last present one is written, as a map would keep it.
  template <class Lookup>
  [[nodiscard]] bool open_members(const Schema& schema, bool alias, bool typed, Lookup lookup) {
    Frame* frame = open('{');
    if (!frame) return false;
    const std::vector<Position>& order = key_order(schema, alias);
    const auto key_of = [&](Position p) -> std::string_view {
      const Field& f = schema.field(p);
      return alias ? f.xml_name : f.name;
    };
    for (size_t i = 0; i < order.size();) {
      size_t end = i + 1;
      while (end < order.size() && key_of(order[end]) == key_of(order[i])) ++end;
      for (size_t k = end; k > i; --k) {
        const Position p = order[k - 1];
        if (const Value* v = lookup(p)) {
          const Task task = typed ? Task::field(schema.field(p).type) : Task::generic();
          frame->members.push_back(Member{key_of(p), v, task});
          break;
        }
      }
      i = end;
    }
    frame->count = frame->members.size();
    return true;
  }

  [[nodiscard]] bool open_generic_object(const Object& object) {
    Frame* frame = open('{');
    if (!frame) return false;
    std::vector<Member>& members = frame->members;
    for (const auto& [k, v] : object) members.push_back(Member{k, &v, Task::generic()});
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    // Equal keys (only possible through entries added without a look-up): keep the last.
    const auto last = std::unique(members.rbegin(), members.rend(),
                                  [](const Member& a, const Member& b) { return a.key == b.key; });
    members.erase(members.begin(), last.base());
    frame->count = members.size();
    return true;
  }

  // Field positions sorted by key (stable, so equal keys stay in field order), once per type
  // and key choice within the call.
  const std::vector<Position>& key_order(const Schema& schema, bool alias) {
    auto [it, inserted] = orders_.try_emplace({&schema, alias});
    if (inserted) {
      std::vector<Position>& order = it->second;
      order.resize(schema.fields().size());
      for (Position p = 0; p < order.size(); ++p) order[p] = p;
      std::stable_sort(order.begin(), order.end(), [&](Position a, Position b) {
        const Field& fa = schema.field(a);
        const Field& fb = schema.field(b);
        return alias ? fa.xml_name < fb.xml_name : fa.name < fb.name;
      });
    }
    return it->second;
  }

  // A fresh frame on top of the stack (reusing an earlier one's storage), or null when that
  // would nest too deep.
  Frame* open(char bracket) {
    if (depth_ >= kJsonMaxDepth) return nullptr;
    out_.push_back(bracket);
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.object = bracket == '{';
    frame.members.clear();
    frame.count = 0;
    frame.next = 0;
    return &frame;
  }

  void close(char bracket, bool empty) {
    --depth_;
    if (!empty) newline();
    out_.push_back(bracket);
  }

  void separator(bool first) {
    if (!first) out_.push_back(',');
    newline();
  }

  void newline() {
    if (indent_ == 0) return;
    size_t width;
    // An absurd width fails like any other output that memory cannot hold.
    if (__builtin_mul_overflow(depth_, indent_, &width)) throw std::length_error("indent");
    out_.push_back('\n');
    out_.append(width, ' ');
  }

  struct OrderKeyHash {
    size_t operator()(const std::pair<const Schema*, bool>& k) const {
      return std::hash<const Schema*>{}(k.first) ^ static_cast<size_t>(k.second);
    }
  };

  std::string out_;
  const uint64_t indent_;
  const bool by_alias_;
  std::vector<Frame> frames_;
  size_t depth_ = 0;  // open containers: frames_[0, depth_)
  std::unordered_map<std::pair<const Schema*, bool>, std::vector<Position>, OrderKeyHash> orders_;
};

}  // namespace

Result<std::string> write_json(const Value& value, const SchemaRef& schema,
                               std::optional<uint64_t> indent, bool by_alias) {
  // Growing the output is the only thing that can throw: a text (or an indentation width)
  // beyond what memory holds.
  try {
    JsonWriter writer(indent.value_or(0), by_alias);
    if (!writer.run(value, schema.get())) {
      return fail(CoreError::json("maximum nesting depth exceeded"));
    }
    return std::move(writer.text());
  } catch (const std::bad_alloc&) {
    return fail(CoreError::json("output too large for memory"));
  } catch (const std::length_error&) {
    return fail(CoreError::json("output too large for memory"));
  }
}

}  // namespace quorbin::core
