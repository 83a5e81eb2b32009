#pragma once

// Scalars and annotation hints for the conversion of instance values into Python objects.
// Internal to to_python*.cc.

#include <string_view>

#include "core/base/value.h"
#include "core/schema/simple_type.h"
#include "python/class_binding.h"
#include "python/interned_name.h"
#include "python/py_api.h"
#include "python/py_ref.h"

namespace quorbin::binding {


// getattr(object, name), as a new reference or null with the exception set.
[[nodiscard]] inline PyObject* get_attribute(PyObject* object, InternedName& name) {
  PyObject* key = name.get();
  return key != nullptr ? PyObject_GetAttr(object, key) : nullptr;
}

// callable(argument), as a new reference or null with the exception set.
[[nodiscard]] PyObject* call_one(PyObject* callable, PyObject* argument);

// A new str for UTF-8 text. The parser has validated the text already; stray bytes still never
// fail the decoding (they become surrogate escapes).
[[nodiscard]] PyObject* decode_text(std::string_view text);

// Converts a Bool, Int, Float or String under simple type `type`; `hint` (borrowed, may be null)
// is the annotation class that picks Enum members, Decimal and the date and time classes. Any
// other variant gives None. Null with the exception set on failure: only an Integer text that
// int() refuses, the Decimal class and memory errors raise; every other attempt that fails
// falls back to the plain int or str.
[[nodiscard]] PyObject* convert_scalar(const core::Value& value, const core::SimpleType& type,
                                       PyObject* hint);

// The hint for the items of a token list: the field's target's `__args__[0]`, looked through
// like a field target. Null when anything along the way is missing; never sets an exception.
[[nodiscard]] PyRef list_item_hint(const FieldBinding* field);

}  // namespace quorbin::binding
