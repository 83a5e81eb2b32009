#include <algorithm>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/schema/lexical.h"
#include "core/transcoder/json_form.h"
#include "core/transcoder/json_form_tree.h"
#include "core/util/json_number.h"

namespace quorbin::core {
namespace {

using json_form::compare_keys;
using json_form::Node;
using json_form::NodeType;
using json_form::Tree;

int64_t truncate_to_int64(double d) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (d >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (d < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  if (d != d) return 0;
  return static_cast<int64_t>(d);
}

// Unicode White_Space at the start of `text`: its length in bytes, or 0.
size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (text.starts_with("\xC2\x85") || text.starts_with("\xC2\xA0")) return 2;
  if (text.starts_with("\xE1\x9A\x80") || text.starts_with("\xE3\x80\x80")) return 3;
  if (text.size() >= 3 && c == 0xE2) {
    const auto c1 = static_cast<unsigned char>(text[1]);
    const auto c2 = static_cast<unsigned char>(text[2]);
    if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
      return 3;
    }
    if (c1 == 0x81 && c2 == 0x9F) return 3;
  }
  return 0;
}

// Unicode White_Space at the end of `text`: its length in bytes, or 0.
size_t trailing_space(std::string_view text) {
  for (size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    if (leading_space(text.substr(text.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view trim_space(std::string_view text) {
  while (const size_t n = leading_space(text)) text.remove_prefix(n);
  while (const size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::optional<bool> read_bool_text(std::string_view text) {
  const std::string_view t = trim_space(text);
  if (t.size() > 5) return std::nullopt;
  char lower[5];
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view l(lower, t.size());
  if (l == "1" || l == "true") return true;
  if (l == "0" || l == "false") return false;
  return std::nullopt;
}

Value number_value(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::Signed: return Value::integer(n.signed_value);
    case JsonNumber::Kind::Unsigned: return Value::integer(static_cast<int64_t>(n.unsigned_value));
    case JsonNumber::Kind::Double: return Value::floating(n.double_value);
  }
  return Value::null();
}

// A string or number read under the simple type `type` (arrays, objects and the literals read
// as in the generic form whatever the type).
Value scalar(NodeType node_type, std::string_view text, const SimpleType& type) {
  using Kind = SimpleType::Kind;
  if (node_type == NodeType::String) {
    switch (type.kind) {
      case Kind::Int:
        if (const auto v = parse_int64(trim_space(text))) return Value::integer(*v);
        break;
      case Kind::Float:
        if (const auto v = parse_xsd_float(trim_space(text))) return Value::floating(*v);
        break;
      case Kind::Bool:
        if (const auto v = read_bool_text(text)) return Value::boolean(*v);
        break;
      default:
        break;
    }
    return Value::string(text);
  }
  const JsonNumber n = read_json_number(text);
  switch (type.kind) {
    case Kind::Int:
      switch (n.kind) {
        case JsonNumber::Kind::Signed: return Value::integer(n.signed_value);
        case JsonNumber::Kind::Unsigned:
          return Value::integer(static_cast<int64_t>(
              std::min<uint64_t>(n.unsigned_value, std::numeric_limits<int64_t>::max())));
        case JsonNumber::Kind::Double: return Value::integer(truncate_to_int64(n.double_value));
      }
      break;
    case Kind::Float:
      switch (n.kind) {
        case JsonNumber::Kind::Signed: return Value::floating(static_cast<double>(n.signed_value));
        case JsonNumber::Kind::Unsigned: return Value::floating(static_cast<double>(n.unsigned_value));
        case JsonNumber::Kind::Double: return Value::floating(n.double_value);
      }
      break;
    case Kind::String:
    case Kind::Decimal:
      return Value::string(text);
    default:
      if (n.kind == JsonNumber::Kind::Unsigned &&
          n.unsigned_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Value::floating(static_cast<double>(n.unsigned_value));
      }
      break;
  }
  return number_value(n);
}

// How one node is to be read: in its generic form, in its complex form under a type (which may
// be null), by the type of the field that holds it, or as one item of a repeated field.
struct Task {
  enum class Kind : uint8_t { Generic, Complex, Field, Item };
  Kind kind = Kind::Generic;
  const Schema* schema = nullptr;   // Complex
  const FieldType* type = nullptr;  // Field: the field's type; Item: the item type

  static Task generic() { return {}; }
  static Task complex(const Schema* s) { return {.kind = Kind::Complex, .schema = s}; }
  static Task field(const FieldType& t) { return {.kind = Kind::Field, .type = &t}; }
  static Task item(const FieldType& t) { return {.kind = Kind::Item, .type = &t}; }
};

// The keys a complex type's fields are found under, sorted, so that an object's sorted members
// are matched to fields in one merged pass.
struct SchemaKeys {
  struct Probe {
    std::string_view key;
    uint32_t field;
    bool by_name;  // the field's name, consulted only when its xml_name is absent
  };
  std::vector<Probe> probes;
  bool unique_names = true;  // no two fields share a name: entries can be appended unsearched
};

SchemaKeys make_keys(const Schema& schema) {
  SchemaKeys keys;
  const auto& fields = schema.fields();
  for (uint32_t i = 0; i < fields.size(); ++i) {
    keys.probes.push_back({fields[i].xml_name, i, false});
    if (fields[i].name != fields[i].xml_name) keys.probes.push_back({fields[i].name, i, true});
  }
  std::stable_sort(keys.probes.begin(), keys.probes.end(),
                   [](const auto& a, const auto& b) { return a.key < b.key; });
  std::vector<std::string_view> names;
  names.reserve(fields.size());
  for (const Field& f : fields) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  keys.unique_names = std::adjacent_find(names.begin(), names.end()) == names.end();
  return keys;
}

// A member taken by a field of a complex object.
struct Match {
  uint32_t field;
  const Node* value;
};

// A value under construction: a List of `children` read by `child_task` (an array, or the items
// of a repeated field), an Object of the member pairs in `children` (generic), or an Object of
// the fields of `schema` (complex: its matches are [first, end) of the converter's, `next` the
// one to read next).
struct Frame {
  enum class Kind : uint8_t { List, Object, Complex };
  Kind kind = Kind::List;
  std::span<const Node> children;
  Task child_task;
  const Schema* schema = nullptr;  // Complex
  bool unique_names = true;        // Complex
  uint32_t field = 0;              // Complex: the field being read
  size_t next = 0;
  size_t first = 0;  // Complex
  size_t end = 0;    // Complex
  ValueList items;
  Object object;
};

// Turns the Tree into Values with an explicit stack of values under construction, so nesting
// costs heap, not C stack.
class Converter {
 public:
  Converter(const Tree& tree, RecordListener* listener) : tree_(tree), listener_(listener) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // Runs before the members go, so that the reported objects outlive the listener's use.
  ~Converter() {
    if (listener_ != nullptr) listener_->on_end();
  }

  Value run(const Node& root, const Schema* schema) {
    emit(root, Task::complex(schema));
    while (depth_ > 0) step();
    return std::move(result_);
  }

 private:
  // Delivers the value of a leaf at once; for an array or object, opens its frame.
  void emit(const Node& node, Task task) {
    if (task.kind == Task::Kind::Item) {
      switch (task.type->kind()) {
        case FieldType::Kind::Complex: task = Task::complex(task.type->complex_schema()); break;
        case FieldType::Kind::Simple: task = Task::field(*task.type); break;
        case FieldType::Kind::Repeated: task = Task::generic(); break;
      }
    }
    if (task.kind == Task::Kind::Field) {
      const FieldType& type = *task.type;
      if (node.type == NodeType::Null) return deliver(Value::null());
      switch (type.kind()) {
        case FieldType::Kind::Complex:
          task = Task::complex(type.complex_schema());
          break;
        case FieldType::Kind::Repeated: {
          const bool array = node.type == NodeType::Array;
          return open_list(array ? tree_.items(node) : std::span<const Node>(&node, 1),
                           Task::item(type.item()));
        }
        case FieldType::Kind::Simple:
          if (node.type == NodeType::String || node.type == NodeType::Number) {
            return deliver(scalar(node.type, tree_.text_of(node), type.simple_type()));
          }
          break;
      }
    }
    switch (node.type) {
      case NodeType::Null: return deliver(Value::null());
      case NodeType::False: return deliver(Value::boolean(false));
      case NodeType::True: return deliver(Value::boolean(true));
      case NodeType::String: return deliver(Value::string(tree_.text_of(node)));
      case NodeType::Number: return deliver(number_value(read_json_number(tree_.text_of(node))));
      case NodeType::Array: return open_list(tree_.items(node), Task::generic());
      case NodeType::Object: {
        Frame& frame = push();
        frame.children = tree_.items(node);
        if (task.kind == Task::Kind::Complex && task.schema) {
          frame.kind = Frame::Kind::Complex;
          frame.schema = task.schema;
          match_fields(frame);
          frame.object.reserve(frame.end - frame.next);
        } else {
          frame.kind = Frame::Kind::Object;
          frame.object.reserve(node.size);
        }
        return;
      }
    }
  }

  // Moves the top frame on by one child: opens or reads that child, or finishes the frame.
  void step() {
    Frame& frame = frames_[depth_ - 1];
    switch (frame.kind) {
      case Frame::Kind::List:
        if (frame.next < frame.children.size()) {
          return emit(frame.children[frame.next++], frame.child_task);
        }
        --depth_;
        return deliver(Value::list(std::move(frame.items)));
      case Frame::Kind::Object:
        if (2 * frame.next < frame.children.size()) {
          return emit(frame.children[2 * frame.next++ + 1], Task::generic());
        }
        --depth_;
        return deliver(Value::object(std::move(frame.object)));
      case Frame::Kind::Complex:
        if (frame.next < frame.end) {
          const Match m = matches_[frame.next++];
          frame.field = m.field;
          return emit(*m.value, Task::field(frame.schema->field(m.field).type));
        }
        matches_.resize(frame.first);
        --depth_;
        deliver(Value::object(std::move(frame.object)));
        return report_root_list_item(*frame.schema);
    }
  }

  // Tells the listener of an object just delivered as an item of a list that is a field of the
  // root: it stays where it is, since the list had room for every item from the start and a
  // list moves without moving its items. Left out when the root may replace a field's value.
  void report_root_list_item(const Schema& type) {
    if (listener_ == nullptr || listener_->depth() == 0 || depth_ != 2) return;
    const Frame& list = frames_[1];
    const Frame& root = frames_[0];
    if (list.kind != Frame::Kind::List || root.kind != Frame::Kind::Complex || !root.unique_names)
      return;
    listener_->on_object(type, list.items.back().as_object());
  }

  // Hands a finished value to the frame on top, the one that asked for it, or makes it the
  // result. Taken by reference: each value is moved once, into its place.
  void deliver(Value&& value) {
    if (depth_ == 0) {
      result_ = std::move(value);
      return;
    }
    Frame& frame = frames_[depth_ - 1];
    switch (frame.kind) {
      case Frame::Kind::List:
        frame.items.push_back(std::move(value));
        break;
      case Frame::Kind::Object:
        // Keys are already unique.
        frame.object.insert_new(std::string(tree_.text_of(frame.children[2 * frame.next - 2])),
                                std::move(value));
        break;
      case Frame::Kind::Complex: {
        const std::string& name = frame.schema->field(frame.field).name;
        if (frame.unique_names) frame.object.insert_new(name, std::move(value));
        else frame.object.insert(name, std::move(value));
        break;
      }
    }
  }

  void open_list(std::span<const Node> children, Task child_task) {
    Frame& frame = push();
    frame.kind = Frame::Kind::List;
    frame.children = children;
    frame.child_task = child_task;
    frame.items.reserve(children.size());
  }

  // A fresh frame on top of the stack, reusing an earlier one's storage.
  Frame& push() {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.next = 0;
    frame.items = ValueList();
    frame.object = Object();
    return frame;
  }

  // Finds the member each field of a complex frame reads: the one under its xml_name, else the
  // one under its name. Matches go on matches_ in field order, above those of open frames.
  void match_fields(Frame& frame) {
    const SchemaKeys& keys = keys_of(*frame.schema);
    frame.unique_names = keys.unique_names;
    const size_t count = frame.schema->fields().size();
    by_xml_name_.assign(count, nullptr);
    by_name_.assign(count, nullptr);
    const std::span<const Node> pairs = frame.children;
    size_t p = 0;
    for (size_t m = 0; m < pairs.size() && p < keys.probes.size(); m += 2) {
      const std::string_view key = tree_.text_of(pairs[m]);
      int c = 0;
      while (p < keys.probes.size() && (c = compare_keys(keys.probes[p].key, key)) < 0) ++p;
      if (c != 0) continue;
      // Several fields may name the same key; the first probe is already known to match.
      for (size_t q = p; q < keys.probes.size() && (q == p || keys.probes[q].key == key); ++q) {
        const auto& probe = keys.probes[q];
        (probe.by_name ? by_name_ : by_xml_name_)[probe.field] = &pairs[m + 1];
      }
    }
    frame.first = frame.next = matches_.size();
    for (uint32_t f = 0; f < count; ++f) {
      if (const Node* value = by_xml_name_[f] ? by_xml_name_[f] : by_name_[f]) {
        matches_.push_back({f, value});
      }
    }
    frame.end = matches_.size();
  }

  const SchemaKeys& keys_of(const Schema& schema) {
    if (&schema == last_schema_) return *last_keys_;
    auto [it, inserted] = keys_.try_emplace(&schema);
    if (inserted) it->second = make_keys(schema);
    last_schema_ = &schema;
    last_keys_ = &it->second;
    return it->second;
  }

  const Tree& tree_;
  RecordListener* listener_;
  Value result_;
  std::vector<Frame> frames_;
  size_t depth_ = 0;  // values under construction: frames_[0, depth_)
  // Per call, so that no state outlives the schemas it describes. Node-based: entries stay put.
  std::unordered_map<const Schema*, SchemaKeys> keys_;
  const Schema* last_schema_ = nullptr;
  const SchemaKeys* last_keys_ = nullptr;
  std::vector<Match> matches_;  // of the open complex frames, outermost first
  std::vector<const Node*> by_xml_name_;
  std::vector<const Node*> by_name_;
};

}  // namespace

Result<Value> read_json(std::string_view json, const SchemaRef& schema,
                        RecordListener* listener) {
  // Only growing the tree or the values can throw: an input beyond what memory holds.
  try {
    auto tree = json_form::parse_tree(json);
    if (!tree) {
      if (listener != nullptr) listener->on_end();
      return fail(std::move(tree.error()));
    }
    // The converter tells the listener of the end itself, also when it throws.
    RecordListener* converter_listener = std::exchange(listener, nullptr);
    return Converter(*tree, converter_listener).run(tree->root, schema.get());
  } catch (const std::bad_alloc&) {
    if (listener != nullptr) listener->on_end();
    return fail(CoreError::json("input too large for memory"));
  } catch (const std::length_error&) {
    if (listener != nullptr) listener->on_end();
    return fail(CoreError::json("input too large for memory"));
  }
}

}  // namespace quorbin::core
