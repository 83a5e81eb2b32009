// libFuzzer target for record-aligned splits: the first byte chooses the number of parts, the
// rest is the document, whose records are the elements named "a" (any prefix). Beyond "no crash,
// no hang, no sanitizer report" it checks that the spans cover the document in order, and that
// on a well-formed document the tokenizer resumed at each span finds exactly the records a read
// of the whole document finds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/parser/namespace_scope.h"
#include "core/split/record_split.h"
#include "core/xml/tokenizer.h"

namespace {

using quorbin::core::RecordSpan;
using quorbin::core::XmlEventKind;
using quorbin::core::XmlTokenizer;

constexpr std::string_view kTag = "a";

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The offsets of the records the tokenizer meets from where it stands until an event at or past
// `stop`, or the end; nothing when the document is malformed there.
std::optional<std::vector<uint64_t>> records(XmlTokenizer& tokenizer, uint64_t stop) {
  std::vector<uint64_t> found;
  size_t depth = 0;  // elements open inside the current record
  for (;;) {
    auto event = tokenizer.next();
    if (!event) return std::nullopt;
    if (event->kind == XmlEventKind::EndOfInput || (depth == 0 && event->position >= stop))
      return found;
    const bool start = event->kind == XmlEventKind::StartTag;
    if (depth != 0) {
      if (start) ++depth;
      if (event->kind == XmlEventKind::EndTag) --depth;
    } else if ((start || event->kind == XmlEventKind::EmptyTag) &&
               quorbin::core::local_part(event->name) == kTag) {
      found.push_back(event->position);
      if (start) depth = 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t parts = data[0] % 70;  // 0 must fail cleanly
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto spans = quorbin::core::split_records(input, kTag, parts);
  if (!spans) {
    check(!spans.error().message.empty());
    return 0;
  }
  check(parts != 0 && !spans->empty() && spans->size() <= parts);
  check(spans->front().start == 0 && spans->back().end == input.size());
  for (size_t i = 0; i < spans->size(); ++i) {
    const RecordSpan& span = (*spans)[i];
    check(span.start <= span.end && span.size == input.size());
    check(i == 0 || span.start == (*spans)[i - 1].end);
    check(i == 0 || input[span.start] == '<');
    for (size_t p = 0; p < span.parents.size(); ++p)
      check(span.parents[p] < span.start && (p == 0 || span.parents[p - 1] < span.parents[p]));
    check(span.digest == quorbin::core::span_digest(input, span.start, span.end, span.parents));
  }

  XmlTokenizer whole(input);
  const auto expected = records(whole, UINT64_MAX);
  if (!expected) return 0;  // only well-formed documents promise equal records
  std::vector<uint64_t> found;
  for (const RecordSpan& span : *spans) {
    std::vector<std::string_view> open;
    for (const uint64_t parent : span.parents) {
      XmlTokenizer at = XmlTokenizer::resume(input, parent, open);
      auto event = at.next();
      check(event.has_value() && event->kind == XmlEventKind::StartTag);
      open.push_back(event->name);
    }
    XmlTokenizer tokenizer = XmlTokenizer::resume(input, span.start, open);
    const bool last = span.end == input.size();
    auto part = records(tokenizer, last ? UINT64_MAX : span.end);
    check(part.has_value());
    found.insert(found.end(), part->begin(), part->end());
  }
  check(found == *expected);
  return 0;
}
