#pragma once

// Reading where a class attribute would come from without asking for it: asking raises and
// clears an AttributeError when it is missing, which costs more than the look-up itself.

#include "python/py_api.h"

namespace quorbin::binding {

// Whether some class of the method resolution order of `type` has `name` (a str) in its own
// namespace; true when unsure (any error on the way is cleared). `object` is passed over: its
// namespace cannot change, and the names asked for here are none of its own.
[[nodiscard]] bool mro_may_define(PyObject* type, PyObject* name);

}  // namespace quorbin::binding
