#pragma once

// Record-aligned cuts of one XML document, so that several workers each read a stretch of it.
// The scan is light: it recognises markup (tags, comments, CDATA sections, processing
// instructions, the doctype declaration, quoted attribute values) only as far as finding where
// each piece ends needs, and leaves checking to the reader of each stretch. Thread-safe: no state
// outside the call.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorbin::core {

// One stretch of a document: the records whose start tags lie in [start, end). `parents` holds
// the offsets of the start tags of the elements open at `start`, outermost first, so that a
// reader can resume there with those elements' names and namespace declarations. `digest`
// fingerprints the document (see span_digest). The first span starts at 0 with no parents.
struct RecordSpan {
  uint64_t start = 0;
  uint64_t end = 0;
  std::vector<uint64_t> parents;
  uint64_t size = 0;  // of the whole document
  uint64_t digest = 0;
};

// Why a document could not be cut, and where.
struct SplitError {
  std::string message;
};

// Cuts `xml` into at most `parts` spans that together hold every record exactly once, each span
// after the first starting at the start tag of a record. A record is an element whose name's
// local part (after the first ':') equals that of `tag`, and which is not inside another record.
// The cuts fall at the first record starting at or after each of the evenly spaced offsets.
// Fails when `parts` is 0, when no record occurs, or when markup never ends.
[[nodiscard]] std::expected<std::vector<RecordSpan>, SplitError> split_records(
    std::string_view xml, std::string_view tag, size_t parts);

// A fingerprint of a span's document: its size and the bytes at its head and around the span's
// start, end and parents. A span used on another document, or on one whose bytes there changed,
// fails to match.
[[nodiscard]] uint64_t span_digest(std::string_view xml, uint64_t start, uint64_t end,
                                   const std::vector<uint64_t>& parents);

}  // namespace quorbin::core
