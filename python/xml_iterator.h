#pragma once

#include "python/py_api.h"

namespace quorbin::binding {

// The XmlIterator type: an iterator with no Python-level constructor, created the first time it
// is asked for and then kept for the life of the process, so that every module object made by a
// re-import shares it. Returns a borrowed reference, or nullptr with the exception set.
PyTypeObject* xml_iterator_type();

}  // namespace quorbin::binding
