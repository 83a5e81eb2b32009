/*
 * Implements _describe_schema: binds its single argument, positionally or by the keyword schema,
 * reads the schema IR from it, and returns that IR's JSON description as a str; an object with no
 * IR raises TypeError.
 */
#include "python/schema_description.h"

#include <string>

#include "core/schema_parser/describe/ir_description.h"
#include "python/arguments.h"
#include "python/xml_schema.h"

namespace quorbin::binding {
namespace {

constexpr const char* kParameters[] = {"schema"};
constexpr Signature kSignature{"_describe_schema", kParameters, 1};

}  // namespace

PyObject* describe_schema(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[1] = {};
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound)) return nullptr;
  const core::SchemaIR* ir = schema_ir_of(bound[0]);
  if (!ir) {
    PyErr_SetString(PyExc_TypeError, "_describe_schema() argument 'schema' must be XmlSchema");
    return nullptr;
  }
  // PyUnicode_FromStringAndSize decodes the bytes as UTF-8 into a new str, so the local string can
  // be freed on return.
  const std::string json = core::describe_schema_ir(*ir);
  return PyUnicode_FromStringAndSize(json.data(), static_cast<Py_ssize_t>(json.size()));
}

}  // namespace quorbin::binding
