#pragma once

// XML documents written straight from objects, in one walk: the bytes that core::serialize_value
// gives for what from_python makes of the same objects, without making it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/serializer/prefix_table.h"
#include "python/class_binding.h"
#include "python/py_api.h"

namespace quorbin::binding {

// The document of `object` as an instance of `binding`'s class, in pieces (see
// core::XmlWriter::write_in_pieces), or nullopt when this walk does not give the answer: a
// shape it leaves to the road through instance values (mixed content, text fields, wildcards,
// fixed values, token lists, catch-all attribute maps, types without a binding), a failed
// check, a Python error or an output too large. On nullopt a Python
// exception may be set; the caller clears it and takes the other road, which then gives the
// result or the error that it always gave. Needs the interpreter lock.
[[nodiscard]] std::optional<std::vector<std::string>> xml_from_objects(
    PyObject* object, const ClassBinding& binding, std::optional<uint64_t> indent,
    bool namespaces, const core::NamespaceMap& ns_map);

}  // namespace quorbin::binding
