#include "core/transcoder/json_form_tree.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/schema/utf8.h"
#include "core/transcoder/json_form.h"

#include "core/util/json_position.h"

namespace quorbin::core::json_form {
namespace {

// Builds the Tree from the iterative reader's events, so that nesting costs heap, not stack.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  TreeBuilder(std::string_view input, const rapidjson::MemoryStream& stream, Tree& tree)
      : input_(input), positions_(input, stream), tree_(tree), assembler_(tree) {}

  bool Null() { return leaf(NodeType::Null); }
  bool Bool(bool b) { return leaf(b ? NodeType::True : NodeType::False); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    positions_.advance();
    return text_leaf(NodeType::Number, text, length);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    const size_t from = positions_.advance();
    // The reader lets an escaped lone low surrogate through, which would make invalid UTF-8.
    if (std::memchr(text, '\xED', length) && !is_valid_utf8(std::string_view(text, length))) {
      return fail(json_error_text(rapidjson::kParseErrorStringUnicodeSurrogateInvalid),
                  positions_.token_start(from));
    }
    return text_leaf(NodeType::String, text, length);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return String(text, length, copy);
  }

  bool StartObject() { return enter(); }
  bool StartArray() { return enter(); }
  bool EndObject(rapidjson::SizeType members) {
    positions_.bracket();
    --depth_;
    assembler_.close_object(members);
    return true;
  }
  bool EndArray(rapidjson::SizeType elements) {
    positions_.bracket();
    --depth_;
    assembler_.close_array(elements);
    return true;
  }

  void finish() { assembler_.finish(); }
  const std::string& error() const { return error_; }

 private:
  bool leaf(NodeType type) {
    positions_.advance();
    assembler_.leaf(type);
    return true;
  }

  bool text_leaf(NodeType type, const char* text, rapidjson::SizeType length) {
    assembler_.text_leaf(type, tree_.text.size() | kOwnedText, length);
    tree_.text.append(text, length);
    return true;
  }

  bool enter() {
    const size_t at = positions_.bracket();
    if (++depth_ > kJsonMaxDepth) return fail("maximum nesting depth exceeded", at);
    return true;
  }

  bool fail(std::string message, size_t offset) {
    error_ = std::move(message) + json_position_suffix(input_, offset);
    return false;
  }

  std::string_view input_;
  JsonTokenPositions positions_;
  Tree& tree_;
  TreeAssembler assembler_;
  std::string error_;
  size_t depth_ = 0;
};

}  // namespace

Result<Tree> parse_tree(std::string_view json) {
  Tree tree;
  tree.source = json;
  if (scan_tree(json, tree)) return tree;
  // The library reads again what the fast reader turned down: it accepts exactly the inputs it
  // should and says precisely what is wrong with the others.
  tree = Tree{.source = json};
  // MemoryStream is not copied by the reader, so the builder's reference sees its position.
  rapidjson::MemoryStream stream(json.data(), json.size());
  TreeBuilder builder(json, stream, tree);
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag |
                              rapidjson::kParseValidateEncodingFlag |
                              rapidjson::kParseNumbersAsStringsFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
  if (!result) {
    if (!builder.error().empty()) return fail(CoreError::json(builder.error()));
    return fail(CoreError::json(json_error_text(result.Code()) +
                                json_position_suffix(json, result.Offset())));
  }
  // The reader takes a NUL byte for the end of the input; whatever follows one is trailing text.
  if (stream.Tell() < json.size()) {
    return fail(CoreError::json(
        json_error_text(rapidjson::kParseErrorDocumentRootNotSingular) +
        json_position_suffix(json, stream.Tell())));
  }
  builder.finish();
  return tree;
}

void TreeAssembler::close_array(size_t elements) {
  const size_t first = pending_.size() - elements;
  const size_t start = tree_.children.size();
  tree_.children.insert(tree_.children.end(), pending_.begin() + first, pending_.end());
  pending_.resize(first);
  pending_.push_back(
      Node{.type = NodeType::Array, .size = static_cast<uint32_t>(elements), .start = start});
}

void TreeAssembler::close_object(size_t count) {
  const size_t first = pending_.size() - 2 * count;
  const size_t start = tree_.children.size();
  const auto key = [&](size_t i) { return tree_.text_of(pending_[first + 2 * i]); };
  // Objects written in key order (ours among them) need neither sorting nor de-duplication.
  size_t sorted = 1;
  while (sorted < count && compare_keys(key(sorted - 1), key(sorted)) < 0) ++sorted;
  if (sorted >= count) {
    tree_.children.insert(tree_.children.end(), pending_.begin() + first, pending_.end());
  } else {
    order_.resize(count);
    for (size_t i = 0; i < count; ++i) order_[i] = static_cast<uint32_t>(i);
    const auto less = [&](uint32_t a, uint32_t b) { return key(a) < key(b); };
    if (count <= 16) {
      // Insertion sort: stable, and no temporary buffer for the usual small object.
      for (size_t i = sorted; i < count; ++i) {
        for (size_t j = i; j > 0 && less(order_[j], order_[j - 1]); --j) {
          std::swap(order_[j], order_[j - 1]);
        }
      }
    } else {
      std::stable_sort(order_.begin(), order_.end(), less);
    }
    for (size_t k = 0; k < count; ++k) {
      if (k + 1 < count && key(order_[k + 1]) == key(order_[k])) continue;
      tree_.children.push_back(pending_[first + 2 * order_[k]]);
      tree_.children.push_back(pending_[first + 2 * order_[k] + 1]);
    }
  }
  Node node{.type = NodeType::Object, .start = start};
  node.size = static_cast<uint32_t>((tree_.children.size() - start) / 2);
  pending_.resize(first);
  pending_.push_back(node);
}

}  // namespace quorbin::core::json_form
