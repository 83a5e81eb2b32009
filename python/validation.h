#pragma once

// Validation from Python: the XmlSchema methods is_valid, validate and iter_errors, the module
// function validate, and the ValidationError exception that reports each problem.

#include "python/py_api.h"

namespace quorbin::binding {

// The methods added to XmlSchema. Static table, terminated by a null entry.
PyMethodDef* validation_methods();

// validate(source, schema_path, root=None)
PyObject* validate_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// The exception class quorbin.ValidationError (a ValueError), made on first use and kept for the
// life of the process. Borrowed reference, or nullptr with the exception set.
PyObject* validation_error_type();

}  // namespace quorbin::binding
