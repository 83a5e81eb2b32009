#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "python/py_api.h"

namespace quorbin::binding {

// The parameters of one builtin function. Every parameter is positional-or-keyword; the first
// `required` have no default, the others default to None.
struct Signature {
  const char* function;
  std::span<const char* const> parameters;
  size_t required;
};

// Binds the arguments of a METH_FASTCALL | METH_KEYWORDS call to `signature`. `out` has one slot
// per parameter and receives borrowed references: nullptr for an optional parameter that was
// omitted or given as None. A call error (too many positional arguments, an unknown keyword, an
// argument given twice, a required one missing) raises TypeError in the interpreter's wording and
// returns false.
[[nodiscard]] bool bind_arguments(const Signature& signature, PyObject* const* args,
                                  Py_ssize_t nargs, PyObject* kwnames, std::span<PyObject*> out);

// Type checks of the bound, non-null argument `value` of parameter `index`. A value of the wrong
// type raises TypeError naming the function, the parameter and the expected type, and gives an
// empty result. Subclasses of the named built-in types are accepted.

// The bytes of a source argument: `bytes` or any other C-contiguous buffer (bytearray,
// memoryview, mmap), read in place. The buffer is exported for as long as this lives, so that a
// bytearray cannot be resized under the reader (it raises BufferError meanwhile); it must be
// released with the interpreter lock held. Contents the caller changes in place meanwhile are
// read as they come: the size, and so every bound, stays fixed.
class SourceBytes {
 public:
  SourceBytes() = default;
  ~SourceBytes();
  SourceBytes(const SourceBytes&) = delete;
  SourceBytes& operator=(const SourceBytes&) = delete;

  // Exports the buffer of `value`. An object without one raises TypeError naming the parameter
  // and `bytes`, as before other buffers were taken; a buffer that is not C-contiguous raises
  // TypeError as well. False with the exception set.
  [[nodiscard]] bool take(const Signature& signature, size_t index, PyObject* value);

  [[nodiscard]] std::string_view view() const { return bytes_; }
  [[nodiscard]] std::string_view operator*() const { return bytes_; }
  [[nodiscard]] const std::string_view* operator->() const { return &bytes_; }

 private:
  Py_buffer buffer_{};  // never moved: an exporter may know its address
  bool held_ = false;
  std::string_view bytes_;
};
// str only (not bytes or path-like objects); the UTF-8 view is cached by and lives with `value`.
// A str that cannot be encoded (lone surrogates) raises the interpreter's UnicodeEncodeError.
[[nodiscard]] std::optional<std::string_view> str_argument(const Signature& signature,
                                                           size_t index, PyObject* value);
// Any type object; returns `value` itself (borrowed) or nullptr.
[[nodiscard]] PyObject* class_argument(const Signature& signature, size_t index, PyObject* value);
// A dict; returns `value` itself (borrowed) or nullptr.
[[nodiscard]] PyObject* dict_argument(const Signature& signature, size_t index, PyObject* value);
// True or False only: an int is refused.
[[nodiscard]] std::optional<bool> bool_argument(const Signature& signature, size_t index,
                                                PyObject* value);
// Any object with the index protocol. A negative value or one beyond 64 bits raises the
// interpreter's OverflowError.
[[nodiscard]] std::optional<uint64_t> indent_argument(const Signature& signature, size_t index,
                                                      PyObject* value);

// Optional parameters: a null `value` (omitted, or None) leaves `out` at its default. On a value
// of the wrong type the exception is set and the result is false.
[[nodiscard]] bool optional_bool_argument(const Signature& signature, size_t index,
                                          PyObject* value, bool& out);
[[nodiscard]] bool optional_indent_argument(const Signature& signature, size_t index,
                                            PyObject* value, std::optional<uint64_t>& out);
[[nodiscard]] bool optional_class_argument(const Signature& signature, size_t index,
                                           PyObject* value, PyObject*& out);

}  // namespace quorbin::binding
