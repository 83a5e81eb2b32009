#pragma once

// Reading a JSON number from its text. Every JSON reader of the core takes numbers as raw text
// from the SAX reader and converts them here, so that integers beyond 64 bits and exponents far
// from the significand read exactly (correctly rounded) the same way everywhere.

#include <cstdint>
#include <string_view>

namespace quorbin::core {

// A JSON number as the readers class it: an integer when it has no fraction or exponent and
// fits 64 bits (signed when negative, unsigned otherwise), any other number a double. A double
// beyond the finite range is an infinity, one below the smallest subnormal a (signed) zero.
struct JsonNumber {
  enum class Kind : uint8_t { Signed, Unsigned, Double } kind;
  int64_t signed_value = 0;
  uint64_t unsigned_value = 0;
  double double_value = 0;
};

// `text` is a number as the JSON grammar writes it.
[[nodiscard]] JsonNumber read_json_number(std::string_view text);

}  // namespace quorbin::core
