#pragma once

// XSD files for the transcoding functions: `load_schema` and the XmlSchema type it returns,
// which keeps a loaded and checked schema set and the Schema of each root asked of it, and the
// reading of the `schema_path` argument, which takes a path or an XmlSchema.

#include <optional>
#include <string_view>

#include "core/ir/schema_ir.h"
#include "core/schema/schema.h"
#include "python/arguments.h"
#include "python/py_api.h"

namespace quorbin::binding {

// The XmlSchema type, made on first use and kept for the life of the process, like XmlIterator.
// Borrowed reference, or nullptr with the exception set.
PyTypeObject* xml_schema_type();

// The loaded set of an XmlSchema, which keeps it alive; null for anything else (no exception set).
const core::SchemaIR* schema_ir_of(PyObject* value);

// load_schema(path, *, locations=None)
PyObject* load_schema(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// A `schema_path` argument: a path to load when the Schema is asked for, or an XmlSchema (borrowed
// from the call). Empty when the argument was omitted.
struct SchemaPath {
  std::optional<std::string_view> path;
  PyObject* loaded = nullptr;

  [[nodiscard]] bool given() const { return path || loaded; }
};

// Reads the argument: a str or an XmlSchema; anything else raises TypeError naming it and gives
// false. A null `value` leaves `out` empty.
[[nodiscard]] bool schema_path_argument(const Signature& signature, size_t index, PyObject* value,
                                        SchemaPath& out);

// The Schema of `root` (or of the default root): a path is loaded anew, an XmlSchema builds each
// root once. Null with ValueError set: "Failed to read schema file: ", "Failed to parse schema: "
// or "Failed to build schema from IR: " and the cause.
[[nodiscard]] core::SchemaRef schema_of(const SchemaPath& schema_path,
                                        std::optional<std::string_view> root);

}  // namespace quorbin::binding

#include <memory>

namespace quorbin::core::validate {
struct Model;
}

namespace quorbin::binding {

// The validation model of the schema `schema_path` names: a path is loaded anew, an XmlSchema
// compiles it once. Null with ValueError set when loading fails.
[[nodiscard]] std::shared_ptr<const core::validate::Model> validation_model_of(
    const SchemaPath& schema_path);

}  // namespace quorbin::binding
