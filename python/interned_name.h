#pragma once

#include "python/py_api.h"

namespace quorbin::binding {

// A str made on first use and kept for the life of the process (never released: it may
// outlive the interpreter's finalisation). For attribute and key names looked up per value.
class InternedName {
 public:
  explicit constexpr InternedName(const char* text) : text_(text) {}
  // Borrowed; null with the exception set only when the str cannot be made.
  [[nodiscard]] PyObject* get() {
    if (object_ == nullptr) object_ = PyUnicode_InternFromString(text_);
    return object_;
  }

 private:
  const char* text_;
  PyObject* object_ = nullptr;
};

}  // namespace quorbin::binding
