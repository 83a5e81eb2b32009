#include "core/schema/content_pattern.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quorbin::core {
namespace {

// The engine refuses a counted repetition when its count times the counts of the repetitions
// nested in it exceeds this. A count is the maximum, or the minimum when unbounded; counts of 0
// and 1 do not multiply.
constexpr uint64_t kMaxRepeatProduct = 1000;

// The engine gives its program two thirds of an 8 MiB budget at 8 bytes an instruction. A
// repetition that needs more instructions is refused whatever text we write for it, so it is not
// worth spelling out.
constexpr uint64_t kEngineInstructionBudget = (uint64_t{8} << 20) * 2 / 3 / 8;

// Spelled-out repetitions stop growing the text past this size.
constexpr size_t kMaxPatternBytes = size_t{8} << 20;

// The largest count the engine reads as a number; beyond it, "{" stands for itself.
constexpr uint64_t kMaxEngineCount = 999'999'999;

constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  return a != 0 && b > kSaturated / a ? kSaturated : a * b;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > kSaturated - a ? kSaturated : a + b; }

bool is_pattern_special(char c) {
  switch (c) {
    case '\\': case '.': case '+': case '*': case '?': case '(': case ')': case '|': case '[':
    case ']': case '{': case '}': case '^': case '$': case '#': case '&': case '-': case '~':
      return true;
    default:
      return false;
  }
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (is_pattern_special(c)) out.push_back('\\');
    out.push_back(c);
  }
}

void append_number(std::string& out, uint64_t value) {
  char digits[20];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void append_bounds(std::string& out, uint64_t min, std::optional<uint64_t> max) {
  out.push_back('{');
  append_number(out, min);
  out.push_back(',');
  if (max) append_number(out, *max);
  out.push_back('}');
}

// What the engine will make of a rendered subtree.
struct Shape {
  uint64_t product = 1;           // largest product of repetition counts along any path
  uint64_t min_instructions = 0;  // at least one instruction per token byte, copies included
  bool refused = false;           // holds a repetition whose minimum exceeds its maximum
};

// Appends the rendering of a model to one buffer; a repetition renders its inner text in place
// and only moves it out when it has to be spelled out.
class Renderer {
 public:
  // `relaxed`: every count above one read as unbounded, the minimum as zero or one.
  Renderer(std::string& out, bool relaxed) : out_(out), relaxed_(relaxed) {}

  Shape render(const ContentModel& node) {
    switch (node.kind) {
      case ContentModel::Kind::ElementLeaf:
      case ContentModel::Kind::ElementRefLeaf:
        return leaf(node.name);
      case ContentModel::Kind::Sequence:
        return sequence(node.children);
      case ContentModel::Kind::Choice:
        return choice(node.children);
      case ContentModel::Kind::Repeat:
        return repeat(node);
    }
    return {};
  }

 private:
  Shape leaf(const QName& name) {
    const bool qualified = name.namespace_uri && !name.namespace_uri->empty();
    if (qualified) {
      out_.append("\\{");
      append_escaped(out_, *name.namespace_uri);
      out_.append("\\}");
    }
    append_escaped(out_, name.local);
    out_.push_back(';');
    const size_t namespace_bytes = qualified ? name.namespace_uri->size() + 2 : 0;
    return {.min_instructions = namespace_bytes + name.local.size() + 1};
  }

  Shape sequence(const std::vector<ContentModel>& items) {
    Shape shape;
    for (const ContentModel& item : items) {
      const Shape part = render(item);
      shape.product = std::max(shape.product, part.product);
      shape.min_instructions = saturating_add(shape.min_instructions, part.min_instructions);
      shape.refused |= part.refused;
    }
    return shape;
  }

  Shape choice(const std::vector<ContentModel>& items) {
    if (items.empty()) {
      out_.append("\\x00");  // NUL never occurs in a token string
      return {.min_instructions = 1};
    }
    Shape shape;
    out_.append("(?:");
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_.push_back('|');
      const Shape part = render(items[i]);
      shape.product = std::max(shape.product, part.product);
      shape.min_instructions = std::max(shape.min_instructions, part.min_instructions);
      shape.refused |= part.refused;
    }
    out_.push_back(')');
    return shape;
  }

  Shape repeat(const ContentModel& node) {
    const size_t start = out_.size();
    out_.append("(?:");
    const Shape inner = sequence(node.children);  // exactly one child in a well-formed tree
    out_.push_back(')');

    const uint64_t min = node.min;
    const std::optional<uint64_t> max = node.max;
    Shape shape = inner;
    shape.min_instructions =
        saturating_mul(max ? *max : std::max<uint64_t>(min, 1), inner.min_instructions);
    if (max && min > *max) {
      // The engine refuses this; counts it would not read as numbers are capped so that it does.
      const uint64_t shown_min = std::min(min, kMaxEngineCount);
      append_bounds(out_, shown_min, std::min(*max, shown_min - 1));
      shape.refused = true;
      return shape;
    }
    const uint64_t count = max ? *max : min;
    if (relaxed_ && count > 1) {
      out_.append(min > 0 ? "+" : "*");
      return inner;
    }
    if (count <= 1 || inner.refused) {
      append_bounds(out_, min, max);
      return shape;
    }
    if (count <= kMaxRepeatProduct / inner.product) {
      append_bounds(out_, min, max);
      shape.product = count * inner.product;
      return shape;
    }
    const std::string inner_text = out_.substr(start + 3, out_.size() - start - 4);
    out_.resize(start);
    spell_out(inner_text, inner, min, max, shape);
    return shape;
  }

  // The engine's instructions for `count` copies of X: its own, and about two to join each in.
  static uint64_t copies_cost(uint64_t count, const Shape& inner_shape) {
    return saturating_mul(count, saturating_add(inner_shape.min_instructions, 2));
  }

  // Whether X{min,max} spelled out stays within the engine's instruction budget and the text's.
  [[nodiscard]] bool fits(std::string_view inner, const Shape& inner_shape, uint64_t min,
                          std::optional<uint64_t> max, uint64_t min_instructions) const {
    const uint64_t count = max ? *max : min;
    if (saturating_add(spelled_instructions_, copies_cost(count, inner_shape)) >
            kEngineInstructionBudget ||
        min_instructions > kEngineInstructionBudget)
      return false;
    const uint64_t chunk = kMaxRepeatProduct / inner_shape.product;
    const uint64_t optional = max ? *max - min : 0;
    const uint64_t pieces = (min + chunk - 1) / chunk + 2 * (optional / chunk) + 2;
    constexpr size_t kPieceOverhead = 20;  // "(?:" ")" "{0,1000}" "(?:" "|" ")"
    return saturating_add(out_.size(), saturating_mul(pieces, inner.size() + kPieceOverhead)) <=
           kMaxPatternBytes;
  }

  // X{min,max} with every count at most c, the largest the engine accepts around X: the
  // minimum as X{c}...X{c}X{r}, then X* or the optional copies. Those are written so that each
  // count of copies has one way through, which keeps the engine's automaton small: with q full
  // blocks in them, either up to q-1 blocks and then fewer than c copies, or q blocks and the
  // rest; with c = 1, as nested optional copies.
  void spell_out(std::string_view inner, const Shape& inner_shape, uint64_t min,
                 std::optional<uint64_t> max, Shape& shape) {
    const uint64_t inner_product = inner_shape.product;
    if (!fits(inner, inner_shape, min, max, shape.min_instructions)) {
      // Counts too large for the engine are relaxed rather than refused: first the maximum
      // (read as unbounded), then the minimum (read as one). Only a document of that many
      // elements could tell, and none of that size is ever read.
      if (max) {
        shape.min_instructions =
            saturating_mul(std::max<uint64_t>(min, 1), inner_shape.min_instructions);
        return spell_out(inner, inner_shape, min, std::nullopt, shape);
      }
      out_.append("(?:").append(inner).append(min > 0 ? ")+" : ")*");
      shape.min_instructions = inner_shape.min_instructions;
      shape.product = inner_product;
      return;
    }
    const uint64_t count = max ? *max : min;
    spelled_instructions_ = saturating_add(spelled_instructions_, copies_cost(count, inner_shape));
    const uint64_t chunk = kMaxRepeatProduct / inner_product;
    const uint64_t optional = max ? *max - min : 0;
    uint64_t largest_piece = 1;
    auto piece = [&](uint64_t n, bool optional_piece) {
      if (n == 0) return;
      out_.append("(?:").append(inner).push_back(')');
      if (n == 1) {
        if (optional_piece) out_.push_back('?');
        return;
      }
      largest_piece = std::max(largest_piece, n);
      if (optional_piece) {
        append_bounds(out_, 0, n);
      } else {
        out_.push_back('{');
        append_number(out_, n);
        out_.push_back('}');
      }
    };
    for (uint64_t i = 0; i < min / chunk; ++i) piece(chunk, false);
    piece(min % chunk, false);
    if (!max) {
      out_.append("(?:").append(inner).append(")*");
    } else if (chunk == 1) {
      for (uint64_t i = 0; i < optional; ++i) out_.append("(?:(?:").append(inner).push_back(')');
      for (uint64_t i = 0; i < optional; ++i) out_.append(")?");
    } else if (optional <= chunk) {
      piece(optional, true);
    } else {
      const uint64_t blocks = optional / chunk;
      out_.append("(?:");
      for (uint64_t i = 1; i < blocks; ++i) {
        out_.append("(?:");
        piece(chunk, false);
      }
      for (uint64_t i = 1; i < blocks; ++i) out_.append(")?");
      piece(chunk - 1, true);
      out_.push_back('|');
      for (uint64_t i = 0; i < blocks; ++i) piece(chunk, false);
      piece(optional % chunk, true);
      out_.push_back(')');
    }
    shape.product = largest_piece * inner_product;
  }

  std::string& out_;
  const bool relaxed_;
  // Instructions the engine will expand for the spelled-out repetitions. Past its instruction
  // budget such a model can only compile if the repeated parts are empty, and expanding them
  // would cost the engine time and memory for nothing.
  uint64_t spelled_instructions_ = 0;
};

}  // namespace

namespace {
std::string render_model(const ContentModel& model, bool relaxed) {
  std::string out;
  Renderer renderer(out, relaxed);
  (void)renderer.render(model);
  return out;
}
}  // namespace

std::string compile_content_model(const ContentModel& model) { return render_model(model, false); }

namespace {
// The one choice between the exact rendering and the relaxed one, with its compiled form.
struct ChosenPattern {
  std::string text;
  std::expected<RegexRef, std::string> compiled;
};

ChosenPattern choose_pattern(const ContentModel& model) {
  std::string exact = render_model(model, false);
  auto compiled = compile_anchored_content_pattern(exact);
  if (compiled) return {std::move(exact), std::move(compiled)};
  // Nested counts can still outgrow the engine after each is relaxed on its own; reading every
  // count above one as unbounded always fits, and only documents of that many elements differ.
  std::string relaxed = render_model(model, true);
  auto relaxed_compiled = compile_anchored_content_pattern(relaxed);
  if (relaxed_compiled) return {std::move(relaxed), std::move(relaxed_compiled)};
  return {std::move(relaxed), std::move(compiled)};
}
}  // namespace

std::expected<RegexRef, std::string> compile_content_pattern(const ContentModel& model) {
  return choose_pattern(model).compiled;
}

std::string content_pattern_text(const ContentModel& model) { return choose_pattern(model).text; }

std::expected<RegexRef, std::string> compile_anchored_content_pattern(
    std::string_view pattern_text) {
  std::string anchored;
  anchored.reserve(pattern_text.size() + 6);
  anchored.append("^(?:").append(pattern_text).append(")$");
  return compile_regex(anchored);
}

void append_child_token(std::string& tokens, std::optional<std::string_view> namespace_uri,
                        std::string_view local_name) {
  // The empty namespace is no namespace (xmlns="" undeclares the default one).
  if (namespace_uri && !namespace_uri->empty())
    tokens.append("{").append(*namespace_uri).append("}");
  tokens.append(local_name).push_back(';');
}

bool content_matches(const Schema& schema, std::string_view tokens) {
  return !schema.content_pattern() || schema.content_pattern()->search(tokens);
}

}  // namespace quorbin::core
