#pragma once

#include <utility>

#include "python/py_api.h"

namespace quorbin::binding {

// Owns one strong reference to a Python object, or nothing. Move-only, so that every reference
// has exactly one owner and is released on every path out of a scope.
class PyRef {
 public:
  PyRef() = default;
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : object_(other.release()) {}
  PyRef& operator=(PyRef&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~PyRef() { Py_XDECREF(object_); }

  // Takes over a new reference, as returned by most API calls; null stays null (the call failed).
  [[nodiscard]] static PyRef steal(PyObject* object) noexcept { return PyRef(object); }
  // Takes a reference of its own to a borrowed object.
  [[nodiscard]] static PyRef borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return PyRef(object);
  }

  [[nodiscard]] PyObject* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // A further strong reference for a caller that keeps this one, e.g. to return to Python.
  [[nodiscard]] PyObject* new_ref() const noexcept {
    Py_XINCREF(object_);
    return object_;
  }
  // Gives up ownership: the caller now owns the reference.
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  // Releases the old reference only after the new one is in place: releasing can run arbitrary
  // code that may look at this owner.
  void reset(PyObject* stolen = nullptr) noexcept {
    PyObject* old = std::exchange(object_, stolen);
    Py_XDECREF(old);
  }

 private:
  explicit PyRef(PyObject* object) noexcept : object_(object) {}

  PyObject* object_ = nullptr;
};

}  // namespace quorbin::binding
