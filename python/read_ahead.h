#pragma once

// XML or JSON bytes to an instance of the caller's class: the document is read, validated and
// turned into objects. A large document is read on a second thread while this one builds the
// objects of the records already read, so that reading and building overlap.

#include <string_view>

#include "python/class_binding.h"
#include "python/py_api.h"

namespace quorbin::binding {

enum class DocumentFormat { Xml, Json };

// Reads `input` (XML, or the schema-typed JSON form) with `binding`'s schema and returns a new
// instance of `target_type`, or null with the exception set: the result and the error are those
// of reading the whole document first and converting it afterwards. `input` must stay unchanged
// for the call. Needs the interpreter lock, which it lets go while the document is read on this
// thread and while it waits for the reading thread.
[[nodiscard]] PyObject* read_to_python(std::string_view input, DocumentFormat format,
                                       const ClassBinding& binding, PyObject* target_type);

}  // namespace quorbin::binding
