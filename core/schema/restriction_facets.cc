/*
 * Reads and writes the JSON form of RestrictionFacets, both driven by one table, kFields, which
 * maps each key to a member pointer of one of three shapes. read_facets_json feeds rapidjson's SAX
 * events into FacetsHandler, a state machine. In it, current_ names the member whose value comes
 * next, skip_depth_ counts nesting inside ignored values and in_list_ marks the inside of a list
 * member's array. A callback that finds a fault records a message with the offending token's
 * position and returns false, which stops the parse. write_facets_json builds the text by hand in
 * table order.
 */
#include "core/schema/restriction_facets.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <array>
#include <bitset>
#include <charconv>
#include <utility>

#include "core/util/json_position.h"

namespace quorbin::core {
namespace {

// One member of RestrictionFacets; exactly one of the three member pointers is set.
struct FieldSpec {
  std::string_view key;
  // The shape of the pointer that is set decides which JSON token types the reader accepts and how
  // the writer prints the value.
  std::optional<std::string> RestrictionFacets::*text = nullptr;
  std::optional<uint64_t> RestrictionFacets::*count = nullptr;
  std::vector<std::string> RestrictionFacets::*list = nullptr;
};

// Member order, which is also the order of the written keys.
constexpr std::array<FieldSpec, 12> kFields = {{
    {.key = "min_inclusive", .text = &RestrictionFacets::min_inclusive},
    {.key = "max_inclusive", .text = &RestrictionFacets::max_inclusive},
    {.key = "min_exclusive", .text = &RestrictionFacets::min_exclusive},
    {.key = "max_exclusive", .text = &RestrictionFacets::max_exclusive},
    {.key = "min_length", .count = &RestrictionFacets::min_length},
    {.key = "max_length", .count = &RestrictionFacets::max_length},
    {.key = "length", .count = &RestrictionFacets::length},
    {.key = "patterns", .list = &RestrictionFacets::patterns},
    {.key = "enumerations", .list = &RestrictionFacets::enumerations},
    {.key = "white_space", .text = &RestrictionFacets::white_space},
    {.key = "total_digits", .count = &RestrictionFacets::total_digits},
    {.key = "fraction_digits", .count = &RestrictionFacets::fraction_digits},
}};

constexpr int kPatterns = 7;
constexpr int kEnumerations = 8;
// Reordering kFields without moving these two indices fails to compile instead of checking the
// wrong keys.
static_assert(kFields[kPatterns].key == "patterns" && kFields[kEnumerations].key == "enumerations");

constexpr int kNoKey = -1;       // no member value is expected
constexpr int kUnknownKey = -2;  // the value of a key we ignore is expected

// Any key not in the table, a case variant included, becomes kUnknownKey, so its value is skipped
// whatever its type.
int field_index(std::string_view key) {
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].key == key) return static_cast<int>(i);
  }
  return kUnknownKey;
}

// Count is only a non-negative integer token; booleans and doubles reach Default() and become
// Other.
enum class Scalar : uint8_t { Null, String, Count, Other };

// Fills a RestrictionFacets from SAX events, keeping track of where the tokens are so that a
// message can point at the one that caused it.
class FacetsHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FacetsHandler> {
 public:
  FacetsHandler(std::string_view input, const rapidjson::MemoryStream& stream)
      : input_(input), positions_(input, stream) {}

  bool Default() { return scalar(Scalar::Other); }
  bool Null() { return scalar(Scalar::Null); }
  // A negative integer is reported as Other, so for example a min_length of -1 gives a type error
  // instead of wrapping to a huge count.
  bool Int(int value) { return value >= 0 ? count(value) : scalar(Scalar::Other); }
  bool Int64(int64_t value) { return value >= 0 ? count(value) : scalar(Scalar::Other); }
  bool Uint(unsigned value) { return count(value); }
  bool Uint64(uint64_t value) { return count(value); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return scalar(Scalar::String, std::string_view(text, length));
  }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    // The position is advanced before the skip check so that the tracker stays in step with every
    // token, skipped ones included.
    const size_t from = positions_.advance();
    if (skip_depth_ > 0) return true;
    const int index = field_index(std::string_view(text, length));
    if (index >= 0) {
      // Only known keys are tracked, so an unknown key may repeat, and keys inside ignored values
      // never get here.
      if (seen_.test(index)) {
        return fail("duplicate key \"" + std::string(kFields[index].key) + "\"", from);
      }
      seen_.set(index);
    }
    current_ = index;
    return true;
  }

  bool StartObject() {
    const size_t from = positions_.bracket();
    // An object under an unknown key is skipped as a whole; any object after the root, for example
    // one inside "patterns", is a type error for the current key.
    if (skip_depth_ > 0 || current_ == kUnknownKey) return enter_skipped();
    if (!root_started_) {
      root_started_ = true;
      return true;
    }
    return fail_type(from);
  }

  bool EndObject(rapidjson::SizeType) {
    const size_t from = positions_.bracket();
    if (skip_depth_ > 0) return leave_skipped();
    // Objects that are being skipped returned earlier, so this runs only at the root's closing
    // brace, and a missing required key is reported there.
    for (int index : {kPatterns, kEnumerations}) {
      if (!seen_.test(index)) {
        return fail("missing key \"" + std::string(kFields[index].key) + "\"", from);
      }
    }
    return true;
  }

  bool StartArray() {
    const size_t from = positions_.bracket();
    if (skip_depth_ > 0 || current_ == kUnknownKey) return enter_skipped();
    // An array is accepted only as the value of a list member and only one level deep; [["a"]]
    // fails on the inner bracket.
    if (current_ >= 0 && kFields[current_].list && !in_list_) {
      in_list_ = true;
      return true;
    }
    return fail_type(from);
  }

  bool EndArray(rapidjson::SizeType) {
    positions_.bracket();
    if (skip_depth_ > 0) return leave_skipped();
    // Clearing current_ means that any further value needs a new key first.
    in_list_ = false;
    current_ = kNoKey;
    return true;
  }

  RestrictionFacets& facets() { return facets_; }
  const std::string& error() const { return error_; }

 private:

  bool count(uint64_t value) { return scalar(Scalar::Count, {}, value); }

  bool scalar(Scalar kind, std::string_view text = {}, uint64_t value = 0) {
    // Every scalar advances the position tracker, skipped ones too, for the same reason as in
    // Key().
    const size_t from = positions_.advance();
    if (skip_depth_ > 0) return true;
    if (in_list_) {
      // Items must be strings, so ["a", null] is refused with "an array of strings".
      if (kind != Scalar::String) return fail_type(from);
      (facets_.*kFields[current_].list).emplace_back(text);
      return true;
    }
    if (current_ == kUnknownKey) {
      current_ = kNoKey;
      return true;
    }
    // This case is reached only by a scalar at the top level, such as the input 5.
    if (current_ == kNoKey) return fail_type(from);  // a root that is no object
    const FieldSpec& field = kFields[current_];
    // Null leaves a scalar member absent, but "patterns": null falls through to the type error,
    // even though the key already counts as seen.
    if (kind == Scalar::Null && !field.list) {
      current_ = kNoKey;  // the member stays absent
      return true;
    }
    if (kind == Scalar::String && field.text) {
      facets_.*field.text = std::string(text);
      current_ = kNoKey;
      return true;
    }
    // Only an integer token fills a count, so "min_length": "5" is refused.
    if (kind == Scalar::Count && field.count) {
      facets_.*field.count = value;
      current_ = kNoKey;
      return true;
    }
    return fail_type(from);
  }

  bool enter_skipped() {
    ++skip_depth_;
    return true;
  }

  bool leave_skipped() {
    // Returning to depth zero ends the ignored value, so the next token must be a key.
    if (--skip_depth_ == 0) current_ = kNoKey;
    return true;
  }

  bool fail_type(size_t from) {
    // Here current_ is kNoKey, because an unknown key's value is skipped before reaching this
    // point.
    if (current_ < 0) return fail("invalid type: expected a JSON object", from);
    const FieldSpec& field = kFields[current_];
    const char* expected = field.text    ? "a string or null"
                           : field.count ? "a non-negative integer or null"
                                         : "an array of strings";
    return fail("invalid type for \"" + std::string(field.key) + "\": expected " + expected,
                from);
  }

  bool fail(std::string message, size_t from) {
    error_ = std::move(message) + json_position_suffix(input_, positions_.token_start(from));
    return false;
  }

  std::string_view input_;
  JsonTokenPositions positions_;
  RestrictionFacets facets_;
  std::string error_;
  // One bit per kFields index; only patterns and enumerations are checked at the end, while every
  // bit guards against duplicates.
  std::bitset<kFields.size()> seen_;
  int current_ = kNoKey;
  int skip_depth_ = 0;
  bool root_started_ = false;
  bool in_list_ = false;
};


void append_count(std::string& out, uint64_t value) {
  // Twenty bytes hold the longest uint64_t, 18446744073709551615, which has 20 digits.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

std::expected<RestrictionFacets, std::string> read_facets_json(std::string_view json) {
  // MemoryStream is not copied by the reader, so the handler's reference sees its position.
  rapidjson::MemoryStream stream(json.data(), json.size());
  FacetsHandler handler(json, stream);
  rapidjson::Reader reader;
  // Iterative: nesting depth inside ignored values cannot exhaust the stack.
  const rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
          stream, handler);
  if (result) return std::move(handler.facets());
  // When a callback returned false, rapidjson reports only that the handler stopped the parse, so
  // the handler's own message is preferred; an empty one means a plain syntax error.
  if (!handler.error().empty()) return std::unexpected(handler.error());
  return std::unexpected(json_error_text(result.Code()) + json_position_suffix(json, result.Offset()));
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;  // start of the pending run of bytes that need no escape
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of 0x80 and above pass through unchanged, as does 0x7F; only control bytes, quote and
    // backslash are escaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the pending run of plain bytes before the escape is written.
    out.append(text, run, i - run);
    run = i + 1;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  // Flushes the run after the last escaped byte, or the whole text when nothing needed escaping.
  out.append(text, run, text.size() - run);
  out.push_back('"');
}

std::string write_facets_json(const RestrictionFacets& facets) {
  std::string out;
  out.reserve(256);
  out.push_back('{');
  for (const FieldSpec& field : kFields) {
    // Past the opening brace means a key was already written, so every key but the first gets a
    // leading comma.
    if (out.size() > 1) out.push_back(',');
    out.push_back('"');
    out.append(field.key);
    out.append("\":");
    if (field.list) {
      out.push_back('[');
      const auto& items = facets.*field.list;
      for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json_string(out, items[i]);
      }
      out.push_back(']');
    } else if (field.text && facets.*field.text) {
      append_json_string(out, *(facets.*field.text));
    } else if (field.count && facets.*field.count) {
      append_count(out, *(facets.*field.count));
    } else {
      // Lists are always written, so the output always has the two keys that the reader requires.
      out.append("null");
    }
  }
  out.push_back('}');
  return out;
}

}  // namespace quorbin::core
