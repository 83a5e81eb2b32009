#pragma once

// The schema-typed JSON form written straight from objects, in one walk: the text that
// core::write_json gives for what from_python makes of the same objects, without making it.

#include <cstdint>
#include <optional>
#include <string>

#include "python/class_binding.h"
#include "python/py_api.h"

namespace quorbin::binding {

// The JSON form of `object` as an instance of `binding`'s class, or nullopt when this walk does
// not give the answer: a shape it leaves to the road through instance values (mixed content,
// wildcards, token lists, catch-all attribute maps, types without a binding, fields sharing a
// key), a Python error, or an output too large. On nullopt a Python exception may be set; the
// caller clears it and takes the other road, which then gives the result or the error that it
// always gave (every check is made there in its own order). Needs the interpreter lock.
[[nodiscard]] std::optional<std::string> json_from_objects(PyObject* object,
                                                           const ClassBinding& binding,
                                                           std::optional<uint64_t> indent,
                                                           bool by_alias);

}  // namespace quorbin::binding
