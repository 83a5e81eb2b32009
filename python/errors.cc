/*
 * Maps core failures to Python ValueErrors, decoding each message as UTF-8 with replacement, and
 * always returns nullptr so callers can return the result directly.
 */
#include "python/errors.h"

#include "python/py_ref.h"

namespace quorbin::binding {

PyObject* raise_value_error(std::string_view message) {
  const PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(
      message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  // If decoding fails, the decoder's own exception stays set in place of a ValueError.
  if (text) PyErr_SetObject(PyExc_ValueError, text.get());
  return nullptr;
}

PyObject* raise_core_error(const core::CoreError& error) {
  return raise_value_error(error.message());
}

PyObject* raise_schema_error(const core::SchemaError& error) {
  return raise_value_error(error.message());
}

}  // namespace quorbin::binding
