#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbin::core {

// The twelve XSD restriction facets. Bounds stay as the text the schema wrote and are read
// against each value when it is checked.
struct RestrictionFacets {
  std::optional<std::string> min_inclusive;
  std::optional<std::string> max_inclusive;
  std::optional<std::string> min_exclusive;
  std::optional<std::string> max_exclusive;
  std::optional<uint64_t> min_length;
  std::optional<uint64_t> max_length;
  std::optional<uint64_t> length;
  std::vector<std::string> patterns;
  std::vector<std::string> enumerations;
  std::optional<std::string> white_space;
  std::optional<uint64_t> total_digits;
  std::optional<uint64_t> fraction_digits;

  friend bool operator==(const RestrictionFacets&, const RestrictionFacets&) = default;
};

// Reads the JSON form: one object; "patterns" and "enumerations" are required, unknown keys are
// ignored, a repeated key is an error. On failure returns the reader's message, which ends with
// the line and column of the fault.
[[nodiscard]] std::expected<RestrictionFacets, std::string> read_facets_json(std::string_view json);

// Appends `text` as a JSON string, quoted, with the characters JSON requires escaped.
void append_json_string(std::string& out, std::string_view text);

// Writes all twelve keys in member order, absent members as null. Cannot fail.
[[nodiscard]] std::string write_facets_json(const RestrictionFacets& facets);

}  // namespace quorbin::core
