#pragma once

// The one way the binding reaches the interpreter's headers, so that every translation unit sees
// the same configuration. Everything used here must exist in the stable ABI of 3.12: the module
// is built against it (Py_LIMITED_API) on 3.12 and later.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
