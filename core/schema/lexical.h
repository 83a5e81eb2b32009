#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "core/base/value.h"
#include "core/schema/simple_type.h"

namespace quorbin::core {

// Reads `text` (as it stood in the document after unescaping, no whitespace processing done)
// as `type` into a scalar Value. `field` names the field in error messages only.
[[nodiscard]] Result<Value> read_scalar(std::string_view text, const SimpleType& type,
                                        std::string_view field);

// As read_scalar, but writes the value into `out`, which a caller filling a slot already holds.
// On failure `out` holds some value of no meaning.
[[nodiscard]] Result<void> read_scalar_into(std::string_view text, const SimpleType& type,
                                            std::string_view field, Value& out);

// Appends the text form of a scalar Value (Bool, Int, Float, String, or a List of those) to
// `out`. Returns false, with `out` unchanged, when the value has no text form.
[[nodiscard]] bool write_scalar(const Value& value, std::string& out);

// Appends a float in the canonical layout: 1.0, 1000000000.0, 1.0e10, 0.00001, 1.0e-6, -0.0,
// NaN, INF, -INF.
void write_float(double value, std::string& out);

// Parses an optional sign and one or more ASCII digits into a signed 64-bit integer, without
// allocating. No whitespace is accepted.
[[nodiscard]] std::optional<int64_t> parse_int64(std::string_view digits);

// An integer of any length, viewed in place: the sign and the digits without leading zeros
// (empty for zero, which is never negative).
struct BigInteger {
  bool negative = false;
  std::string_view digits;
};

// Reads an optional sign and one or more ASCII digits, surrounding XML whitespace ignored, without
// converting them: unbounded integers are only scanned.
[[nodiscard]] std::optional<BigInteger> read_big_integer(std::string_view text);

// Parses a decimal floating-point text (optional sign, digits with an optional point, optional
// exponent; or NaN/INF/Infinity in any case) to the nearest double. No whitespace is accepted.
[[nodiscard]] std::optional<double> parse_xsd_float(std::string_view text);

}  // namespace quorbin::core
