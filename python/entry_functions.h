#pragma once

// The module's builtin functions (METH_FASTCALL | METH_KEYWORDS). Each reads the same way: bind
// and convert the arguments in signature order, get the Schema, run the core on plain data,
// convert the result, map the error.

#include <string>
#include <vector>

#include "python/py_api.h"

namespace quorbin::binding {

PyObject* deserialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* iterparse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* serialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// serialize always through instance values: the road the direct one is compared with.
PyObject* serialize_via_values(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames);
PyObject* serialize_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// serialize_json always through instance values: the road the direct one is compared with.
PyObject* serialize_json_via_values(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames);
PyObject* deserialize_json(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames);
PyObject* xml_to_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* json_to_xml(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// The record-aligned spans of a document, and an iterator over the records of one of them.
PyObject* split_records(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* iterparse_span(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames);

// A new bytes object holding `text`, which is left empty.
PyObject* bytes_result(std::string&& text);
// A new bytes object holding the pieces one after another, each freed once copied.
PyObject* bytes_result(std::vector<std::string>&& pieces);

}  // namespace quorbin::binding
