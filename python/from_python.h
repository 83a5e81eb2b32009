#pragma once

// Instance values from Python objects: walks an instance of a dataclass or model class along its
// Schema and produces the Record (or Object) that the XML and JSON writers take. The object is
// read only through attribute access, str() and the interpreter's int, float and bool
// conversions.

#include <optional>

#include "core/base/value.h"
#include "core/schema/schema.h"
#include "python/class_binding.h"
#include "python/py_api.h"

namespace quorbin::binding {

// Converts `object` as an instance of the complex type `schema`. With `binding` (may be null)
// the result is a Record whose slots follow the schema's fields; an instance of a registered
// derived class becomes a Record of the derived type instead. Without a binding it is an Object
// keyed by field names. A field whose attribute is missing or raises is left absent; None gives
// Null. Returns nullopt with the Python exception set on failure; exceptions raised by user code
// (properties, __str__, __index__) pass through unchanged, and an object graph that contains
// itself raises RecursionError. Needs the interpreter lock.
[[nodiscard]] std::optional<core::Value> from_python(PyObject* object,
                                                     const core::SchemaRef& schema,
                                                     const ClassBinding* binding);

}  // namespace quorbin::binding
