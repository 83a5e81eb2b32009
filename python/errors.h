#pragma once

#include <string_view>

#include "core/base/schema_error.h"
#include "core/base/core_error.h"
#include "python/py_api.h"

namespace quorbin::binding {

// The one mapping of core failures to Python exceptions: a ValueError whose text is exactly the
// error's message (bytes that are not UTF-8 show as U+FFFD). Each returns nullptr, so that an
// entry function can end with `return raise_core_error(error);`.
PyObject* raise_core_error(const core::CoreError& error);
PyObject* raise_schema_error(const core::SchemaError& error);
PyObject* raise_value_error(std::string_view message);

// After a fast road declined: whether the call may start over on the other road. An ordinary
// error is cleared, since the other road reports it in its own order; an interrupt or an exit
// (an exception outside Exception) stands, so that Ctrl-C is never swallowed by the retry.
inline bool clear_for_retry() {
  if (PyErr_Occurred() != nullptr && !PyErr_ExceptionMatches(PyExc_Exception)) return false;
  PyErr_Clear();
  return true;
}

}  // namespace quorbin::binding
