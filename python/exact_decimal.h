#pragma once

// Decimal values made without Decimal's constructor where that gives the same value. Internal
// to to_python_scalar.cc.

#include <string_view>

#include "python/py_api.h"

namespace quorbin::binding {

// What Decimal(raw) gives when `raw` is a plain decimal text (an optional sign, then digits with
// at most one point among or around them, and nothing else). Null with no exception set when the
// text is not plain or the decimal module lacks what is needed: the caller then calls Decimal
// itself. Null with an exception set when making the value failed.
[[nodiscard]] PyObject* plain_decimal(std::string_view raw);

}  // namespace quorbin::binding
