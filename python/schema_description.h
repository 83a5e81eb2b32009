#pragma once

// _describe_schema(xml_schema): the loaded set of an XmlSchema as plain data for the class
// generator, as JSON text (its shape: core/schema_parser/describe/ir_description.cc).

#include "python/py_api.h"

namespace quorbin::binding {

PyObject* describe_schema(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace quorbin::binding
