#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/serializer/xml_writer.h"
#include "core/transcoder/schemaless.h"
#include "core/transcoder/schemaless_tree.h"

#include "core/util/json_number.h"
#include "core/util/json_position.h"

namespace quorbin::core {

namespace {

using schemaless::JsonKind;
using schemaless::JsonLink;
using schemaless::JsonNode;
using schemaless::JsonTree;

constexpr std::string_view kDefaultRoot = "root";

CoreError invalid_json(rapidjson::ParseErrorCode code, std::string_view json, size_t offset) {
  return CoreError::serialization("Invalid JSON: " + json_error_text(code) +
                                  json_position_suffix(json, offset));
}

// Builds the tree from the reader's events. A member's key waits on the pending stack, with its
// value filled in when the value is complete; an open container remembers where its members or
// elements start on that stack.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  TreeBuilder(JsonTree& tree, std::string_view json, const rapidjson::MemoryStream& stream)
      : tree_(tree), json_(json), stream_(stream) {}

  bool Null() { return value(tree_.add_null()); }
  bool Bool(bool b) { return value(tree_.add_bool(b)); }
  // Numbers come as text and are converted here: the reader's own conversion misreads integers
  // beyond 64 bits and zeros with large exponents.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const JsonNumber n = read_json_number({text, length});
    switch (n.kind) {
      case JsonNumber::Kind::Signed: return value(tree_.add_int(n.signed_value));
      case JsonNumber::Kind::Unsigned:
        if (n.unsigned_value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          return value(tree_.add_int(static_cast<int64_t>(n.unsigned_value)));
        }
        return value(tree_.add_uint(n.unsigned_value));
      case JsonNumber::Kind::Double: break;
    }
    if (std::isinf(n.double_value)) {
      // The number's text ends where the reader stands.
      error_ = invalid_json(rapidjson::kParseErrorNumberTooBig, json_, stream_.Tell() - length);
      return false;
    }
    return value(tree_.add_float(n.double_value));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return value(tree_.add_string(tree_.arena().store({text, length})));
  }
  bool StartObject() {
    open_.push_back({pending_.size(), true});
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    pending_.push_back({tree_.arena().store({text, length}), 0});
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    const size_t first = open_.back().first;
    open_.pop_back();
    const size_t node = tree_.add_object(std::span(pending_).subspan(first));
    pending_.resize(first);
    return value(node);
  }
  bool StartArray() {
    open_.push_back({pending_.size(), false});
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    const size_t first = open_.back().first;
    open_.pop_back();
    const size_t node = tree_.add_array(std::span(pending_).subspan(first));
    pending_.resize(first);
    return value(node);
  }

  [[nodiscard]] size_t root() const { return root_; }
  [[nodiscard]] const std::optional<CoreError>& error() const { return error_; }

 private:
  struct Open {
    size_t first;
    bool object;
  };

  bool value(size_t node) {
    if (open_.empty()) {
      root_ = node;
    } else if (open_.back().object) {
      pending_.back().node = node;
    } else {
      pending_.push_back({{}, node});
    }
    return true;
  }

  JsonTree& tree_;
  std::string_view json_;
  const rapidjson::MemoryStream& stream_;
  std::optional<CoreError> error_;
  std::vector<Open> open_;
  std::vector<JsonLink> pending_;
  size_t root_ = 0;
};

bool is_text_key(std::string_view key) { return key == "$" || key == "value" || key == "#text"; }

// Writes the tree as elements. Work items wait on an explicit stack: an element to write, or
// the end tag of an element whose children are being written.
class XmlBuilder {
 public:
  XmlBuilder(const JsonTree& tree, std::optional<uint64_t> indent)
      : tree_(tree), indent_(indent) {}

  std::string run(size_t root, std::string_view name) {
    // Indentation grows with the square of the depth: room for all of it is asked for at once,
    // so that a document whose indentation cannot be held fails before any of it is written.
    if (indent_) writer_.make_room(indentation_bytes(root));
    work_.push_back({root, name, 0, false, false});
    while (!work_.empty()) {
      const Work item = work_.back();
      work_.pop_back();
      if (item.end_tag) {
        if (item.had_children) new_line(item.level);
        writer_.end_tag(item.name);
      } else {
        write(item);
      }
    }
    if (indent_) writer_.raw("\n");
    return writer_.take();
  }

 private:
  struct Work {
    size_t node;
    std::string_view name;
    uint64_t level;
    bool end_tag;
    bool had_children;
  };

  // An upper bound of the indentation written: a start line for every element and an end line
  // for one with children. Saturates instead of wrapping.
  [[nodiscard]] size_t indentation_bytes(size_t root) const {
    size_t total = 0;
    std::vector<std::pair<size_t, uint64_t>> pending{{root, 0}};
    while (!pending.empty()) {
      const auto [index, level] = pending.back();
      pending.pop_back();
      const JsonNode& node = tree_.node(index);
      if (node.kind == JsonKind::Array) {
        for (const JsonLink& item : tree_.items(node)) pending.emplace_back(item.node, level);
        continue;
      }
      uint64_t line = 0;
      if (__builtin_mul_overflow(level, *indent_, &line) || __builtin_add_overflow(line, 1, &line) ||
          __builtin_mul_overflow(line, 2, &line) || __builtin_add_overflow(total, line, &total)) {
        return std::numeric_limits<size_t>::max();
      }
      if (node.kind != JsonKind::Object) continue;
      for (const JsonLink& member : tree_.items(node)) {
        if (!member.key.starts_with('@') && !is_text_key(member.key))
          pending.emplace_back(member.node, level + 1);
      }
    }
    return total;
  }

  void write(const Work& item) {
    const JsonNode& node = tree_.node(item.node);
    if (node.kind == JsonKind::Array) {
      const auto elements = tree_.items(node);
      for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        work_.push_back({it->node, item.name, item.level, false, false});
      }
      return;
    }
    new_line(item.level);
    switch (node.kind) {
      case JsonKind::Null:
        writer_.open_tag(item.name);
        writer_.close_empty_tag();
        return;
      case JsonKind::String: writer_.element(item.name, node.text()); return;
      case JsonKind::Object: write_object(item, node); return;
      default:
        writer_.open_tag(item.name);
        writer_.close_start_tag();
        writer_.unescaped_text(json_text(item.node));
        writer_.end_tag(item.name);
        return;
    }
  }

  void write_object(const Work& item, const JsonNode& node) {
    const auto members = tree_.items(node);
    std::optional<size_t> text;
    uint64_t children = 0;
    writer_.open_tag(item.name);
    for (const JsonLink& member : members) {
      if (member.key.starts_with('@')) {
        writer_.attribute(member.key.substr(1), json_text(member.node));
      } else if (is_text_key(member.key)) {
        text = member.node;  // members are in key order: the last one wins
      } else {
        const JsonNode& child = tree_.node(member.node);
        children += child.kind == JsonKind::Array ? child.range.count : 1;
      }
    }
    if (!text && children == 0) {
      writer_.close_empty_tag();
      return;
    }
    writer_.close_start_tag();
    if (text) writer_.text(json_text(*text));
    work_.push_back({0, item.name, item.level, true, children > 0});
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      if (it->key.starts_with('@') || is_text_key(it->key)) continue;
      work_.push_back({it->node, it->key, item.level + 1, false, false});
    }
  }

  // A string's own text; any other value as compact JSON.
  std::string_view json_text(size_t index) {
    const JsonNode& node = tree_.node(index);
    if (node.kind == JsonKind::String) return node.text();
    scratch_.clear();
    schemaless::write_json(tree_, index, std::nullopt, scratch_);
    return scratch_;
  }

  // Indentation is written as plain text ahead of each element, not by the writer's own
  // indenting, which would put it between tags only.
  void new_line(uint64_t level) {
    if (!indent_) return;
    spaces_.assign(1, '\n');
    schemaless::append_indentation(spaces_, level, *indent_);
    writer_.raw(spaces_);
  }

  const JsonTree& tree_;
  std::optional<uint64_t> indent_;
  XmlWriter writer_;
  std::vector<Work> work_;
  std::string scratch_;
  std::string spaces_;
};

Result<std::string> convert(std::string_view json, std::optional<std::string_view> root_name,
                            std::optional<uint64_t> indent) {
  JsonTree tree;
  rapidjson::MemoryStream stream(json.data(), json.size());
  TreeBuilder builder(tree, json, stream);
  rapidjson::Reader reader;
  // Iterative: nesting depth is bounded by memory, not by the call stack.
  const rapidjson::ParseResult parsed =
      reader.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag |
                   rapidjson::kParseNumbersAsStringsFlag>(stream, builder);
  if (builder.error()) return fail(*builder.error());
  if (!parsed) return fail(invalid_json(parsed.Code(), json, parsed.Offset()));
  // The reader takes a NUL byte for the end of the input; anything from there on is not JSON.
  if (stream.Tell() != json.size()) {
    return fail(invalid_json(rapidjson::kParseErrorDocumentRootNotSingular, json, stream.Tell()));
  }

  size_t root = builder.root();
  std::string_view name = root_name.value_or(kDefaultRoot);
  const JsonNode& node = tree.node(root);
  if (!root_name && node.kind == JsonKind::Object && node.range.count == 1) {
    const JsonLink& only = tree.items(node).front();
    name = only.key;
    root = only.node;
  }
  return XmlBuilder(tree, indent).run(root, name);
}

}  // namespace

Result<std::string> json_to_xml_schemaless(std::string_view json,
                                           std::optional<std::string_view> root_name,
                                           std::optional<uint64_t> indent) {
  // Growing buffers is the only thing that can throw: a document or an indentation beyond
  // what memory holds.
  try {
    return convert(json, root_name, indent);
  } catch (const std::bad_alloc&) {
    return fail(CoreError::serialization("document too large for memory"));
  } catch (const std::length_error&) {
    return fail(CoreError::serialization("document too large for memory"));
  }
}

}  // namespace quorbin::core
