#pragma once

// The module's builtin functions (METH_FASTCALL | METH_KEYWORDS). Each reads the same way: bind
// and convert the arguments in signature order, get the Schema, run the core on plain data,
// convert the result, map the error.

#include "python/py_api.h"

namespace quorbin::binding {

PyObject* deserialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* iterparse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* serialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace quorbin::binding
