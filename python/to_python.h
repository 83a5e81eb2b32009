#pragma once

// Python objects from instance values: instances of the user's classes for complex values,
// AnyElement objects for captured elements, dicts and lists where no class applies, and scalars
// typed by the annotation of the field that holds them.

#include "core/parser/value.h"
#include "core/schema/schema.h"
#include "python/class_binding.h"
#include "python/py_api.h"

namespace quorbin::binding {

// Converts `value`, sitting at a place of declared type `expected`, into a new reference.
// `cls` (borrowed, may be null) is the class to build for a complex value; `field` (may be null)
// the binding of the field that holds the value, whose target hints at the scalar's class.
// Returns null with the exception set on failure; exceptions of user code pass through.
[[nodiscard]] PyObject* to_python(const core::Value& value, const core::FieldType& expected,
                                  PyObject* cls, const FieldBinding* field);

}  // namespace quorbin::binding
