/*
 * Binds the arguments of a vectorcall-style call into one slot per parameter of a Signature, then
 * checks and converts single bound values. bind_arguments fills the slots with borrowed references
 * and raises TypeError in the interpreter's wording when the call does not fit. The per-type
 * helpers then read each non-null slot, and the optional_ wrappers let a null slot leave the
 * caller's default as it is. SourceBytes holds an exported buffer from a successful take until it
 * is destroyed, so its view stays valid for that long.
 */
#include "python/arguments.h"

#include <algorithm>
#include <cassert>

#include "python/py_ref.h"

namespace quorbin::binding {
namespace {

// The largest size_t, which no parameter index reaches; marks a keyword that names no parameter.
constexpr size_t kNotFound = static_cast<size_t>(-1);

void raise_too_many(const Signature& signature, Py_ssize_t given) {
  const size_t count = signature.parameters.size();
  if (count == 0) {
    PyErr_Format(PyExc_TypeError, "%s() takes no arguments (%zd given)", signature.function, given);
    return;
  }
  // "at most" when some parameters have defaults: with 3 parameters, 1 required and 5 given, the
  // message reads "f() takes at most 3 arguments (5 given)".
  PyErr_Format(PyExc_TypeError, "%s() takes %s %zu argument%s (%zd given)", signature.function,
               signature.required < count ? "at most" : "exactly", count, count == 1 ? "" : "s",
               given);
}

size_t find_parameter(const Signature& signature, PyObject* name) {
  for (size_t i = 0; i < signature.parameters.size(); ++i) {
    // Linear scan, and the first match wins, so a signature that repeated a name would always bind
    // it to the earlier slot.
    if (PyUnicode_CompareWithASCIIString(name, signature.parameters[i]) == 0) return i;
  }
  return kNotFound;
}

// Binds one keyword argument into `out`; false with TypeError raised when it does not fit.
bool bind_keyword(const Signature& signature, Py_ssize_t nargs, PyObject* name, PyObject* value,
                  std::span<PyObject*> out) {
  if (!PyUnicode_Check(name)) {
    PyErr_SetString(PyExc_TypeError, "keywords must be strings");
    return false;
  }
  const size_t index = find_parameter(signature, name);
  if (index == kNotFound) {
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                 signature.function, name);
    return false;
  }
  // A keyword naming a slot already filled by position. With nargs 2 and a keyword for index 1,
  // the message reports position 2. This check comes before the duplicate check, so this message
  // is the one raised.
  if (static_cast<Py_ssize_t>(index) < nargs) {
    PyErr_Format(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%zu)",
                 signature.function, signature.parameters[index], index + 1);
    return false;
  }
  // A filled slot here can only come from an earlier keyword, since positional slots were refused
  // above.
  if (out[index] != nullptr) {
    PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'",
                 signature.function, signature.parameters[index]);
    return false;
  }
  out[index] = value;
  return true;
}

// The type's name for messages; null (with the lookup's error cleared) if it cannot be had.
PyRef type_name(PyObject* value) {
  PyRef name = PyRef::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__"));
  if (!name) PyErr_Clear();
  return name;
}

void raise_wrong_type(const Signature& signature, size_t index, const char* expected,
                      PyObject* value) {
  const PyRef name = type_name(value);
  if (name) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %S", signature.function,
                 signature.parameters[index], expected, name.get());
  } else {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s", signature.function,
                 signature.parameters[index], expected);
  }
}

}  // namespace

bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, std::span<PyObject*> out) {
  const size_t count = signature.parameters.size();
  assert(out.size() == count);
  // Clearing first makes null mean "not given" for the keyword and required checks below.
  std::fill(out.begin(), out.end(), nullptr);
  // A negative count is reported with the same too-many message.
  if (nargs < 0 || static_cast<size_t>(nargs) > count) {
    raise_too_many(signature, nargs);
    return false;
  }
  std::copy_n(args, nargs, out.begin());

  // Keyword values follow the positional ones in args, so the value for kwnames[k] is args[nargs +
  // k].
  const Py_ssize_t nkwargs = kwnames != nullptr ? PyTuple_Size(kwnames) : 0;
  // PyTuple_Size gives -1 with an exception set when kwnames is not a tuple.
  if (nkwargs < 0) return false;
  for (Py_ssize_t k = 0; k < nkwargs; ++k) {
    PyObject* name = PyTuple_GetItem(kwnames, k);
    if (name == nullptr || !bind_keyword(signature, nargs, name, args[nargs + k], out)) {
      // Cleared on failure so the caller never sees a partial binding.
      std::fill(out.begin(), out.end(), nullptr);
      return false;
    }
  }

  // Required slots must be filled, and a required one given None keeps None. For optional slots,
  // None is folded into null. For parameters (a, b) with required 1, f(x, None) leaves out as {x,
  // nullptr}.
  for (size_t i = 0; i < count; ++i) {
    if (i < signature.required) {
      if (out[i] == nullptr) {
        PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zu)",
                     signature.function, signature.parameters[i], i + 1);
        std::fill(out.begin(), out.end(), nullptr);
        return false;
      }
    } else if (out[i] == Py_None) {
      out[i] = nullptr;
    }
  }
  return true;
}

SourceBytes::~SourceBytes() {
  // Only a successful take holds a buffer; a default-constructed object or a failed take has
  // nothing to release.
  if (held_) PyBuffer_Release(&buffer_);
}

bool SourceBytes::take(const Signature& signature, size_t index, PyObject* value) {
  if (!PyObject_CheckBuffer(value)) {
    raise_wrong_type(signature, index, "bytes", value);
    return false;
  }
  // PyBUF_SIMPLE asks for one contiguous run of bytes, whatever the item type.
  if (PyObject_GetBuffer(value, &buffer_, PyBUF_SIMPLE) < 0) {
    // Errors other than BufferError, such as one raised by the exporter, pass through unchanged.
    // Only BufferError, for a buffer that is not contiguous, becomes a TypeError.
    if (!PyErr_ExceptionMatches(PyExc_BufferError)) return false;
    PyErr_Clear();
    raise_wrong_type(signature, index, "bytes or a C-contiguous buffer", value);
    return false;
  }
  held_ = true;
  // Points into the exported memory, which stays valid until the destructor releases it.
  bytes_ = std::string_view(static_cast<const char*>(buffer_.buf),
                            static_cast<size_t>(buffer_.len));
  return true;
}

std::optional<std::string_view> str_argument(const Signature& signature, size_t index,
                                             PyObject* value) {
  if (!PyUnicode_Check(value)) {
    raise_wrong_type(signature, index, "str", value);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  // The UnicodeEncodeError is already set by the conversion.
  if (data == nullptr) return std::nullopt;
  return std::string_view(data, static_cast<size_t>(size));
}

PyObject* class_argument(const Signature& signature, size_t index, PyObject* value) {
  if (PyType_Check(value)) return value;
  raise_wrong_type(signature, index, "a class", value);
  return nullptr;
}

PyObject* dict_argument(const Signature& signature, size_t index, PyObject* value) {
  if (PyDict_Check(value)) return value;
  raise_wrong_type(signature, index, "dict", value);
  return nullptr;
}

std::optional<bool> bool_argument(const Signature& signature, size_t index, PyObject* value) {
  // PyBool_Check refuses plain ints, and since bool cannot be subclassed, identity with Py_True
  // gives the value.
  if (PyBool_Check(value)) return value == Py_True;
  raise_wrong_type(signature, index, "bool", value);
  return std::nullopt;
}

std::optional<uint64_t> indent_argument(const Signature& signature, size_t index,
                                        PyObject* value) {
  if (!PyIndex_Check(value)) {
    raise_wrong_type(signature, index, "int", value);
    return std::nullopt;
  }
  const PyRef number = PyRef::steal(PyNumber_Index(value));
  if (!number) return std::nullopt;
  const unsigned long long indent = PyLong_AsUnsignedLongLong(number.get());
  // -1 is both the error sentinel and a valid value (the largest unsigned long long), so
  // PyErr_Occurred tells them apart. A negative number raises OverflowError.
  if (indent == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(indent);
}

bool optional_bool_argument(const Signature& signature, size_t index, PyObject* value,
                            bool& out) {
  if (value == nullptr) return true;
  const std::optional<bool> given = bool_argument(signature, index, value);
  if (!given) return false;
  out = *given;
  return true;
}

bool optional_indent_argument(const Signature& signature, size_t index, PyObject* value,
                              std::optional<uint64_t>& out) {
  if (value == nullptr) return true;
  // On failure out is reset to empty and the result is false.
  out = indent_argument(signature, index, value);
  return out.has_value();
}

bool optional_class_argument(const Signature& signature, size_t index, PyObject* value,
                             PyObject*& out) {
  if (value == nullptr) return true;
  // On failure out becomes nullptr, matching the false result.
  out = class_argument(signature, index, value);
  return out != nullptr;
}

}  // namespace quorbin::binding
