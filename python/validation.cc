/*
 * Exposes schema validation to Python. Each entry point goes through `run`, which binds the
 * source, the schema (the XmlSchema `self`, or a schema_path argument) and an optional root. It
 * then validates, without the interpreter lock for larger inputs, and hands the list of Issues to
 * a finisher. is_valid turns the list into a bool, validate raises a ValidationError for the first
 * problem with all of them in `.errors`, and iter_errors returns an iterator over them. The
 * exception class is made once, on first use, and shared by all of them.
 */
#include "python/validation.h"

#include <optional>
#include <string>
#include <vector>

#include "core/validate/validator.h"
#include "python/arguments.h"
#include "python/py_ref.h"
#include "python/unlocked.h"
#include "python/xml_schema.h"

namespace quorbin::binding {
namespace {

using core::validate::Issue;

// The methods bind (source, root); the module function binds (source, schema_path, root), which is
// why `bound` in run holds three slots.
constexpr const char* kMethodParameters[] = {"source", "root"};
constexpr Signature kIsValidSignature{"is_valid", kMethodParameters, 1};
constexpr Signature kValidateMethodSignature{"validate", kMethodParameters, 1};
constexpr Signature kIterErrorsSignature{"iter_errors", kMethodParameters, 1};
constexpr const char* kFunctionParameters[] = {"source", "schema_path", "root"};
constexpr Signature kValidateSignature{"validate", kFunctionParameters, 2};

// The "replace" handler turns invalid UTF-8 bytes in a message or path into U+FFFD instead of
// failing.
PyObject* str_of(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// A ValidationError for one problem, its attributes set.
PyObject* error_object(const Issue& issue, PyObject* errors) {
  // A borrowed reference; null means making the class failed and the exception is already set.
  PyObject* type = validation_error_type();
  if (!type) return nullptr;
  PyRef message = PyRef::steal(str_of(issue.message));
  if (!message) return nullptr;
  // The message is the exception's single argument, so str(error) shows it; it is also stored as
  // the `message` attribute below.
  PyRef error = PyRef::steal(PyObject_CallOneArg(type, message.get()));
  if (!error) return nullptr;
  PyRef line = PyRef::steal(PyLong_FromUnsignedLongLong(issue.line));
  PyRef column = PyRef::steal(PyLong_FromUnsignedLongLong(issue.column));
  PyRef path = PyRef::steal(str_of(issue.path));
  PyRef reason = PyRef::steal(PyUnicode_FromString(issue.reason));
  if (!line || !column || !path || !reason) return nullptr;
  if (PyObject_SetAttrString(error.get(), "line", line.get()) < 0 ||
      PyObject_SetAttrString(error.get(), "column", column.get()) < 0 ||
      PyObject_SetAttrString(error.get(), "path", path.get()) < 0 ||
      PyObject_SetAttrString(error.get(), "message", message.get()) < 0 ||
      PyObject_SetAttrString(error.get(), "reason", reason.get()) < 0)
    return nullptr;
  // Only the raised error gets `errors`; the items of the list are made with null and carry no
  // such attribute.
  if (errors && PyObject_SetAttrString(error.get(), "errors", errors) < 0) return nullptr;
  return error.release();
}

PyObject* error_list(const std::vector<Issue>& issues) {
  // The list is created at full length and every slot is filled; PyList_SetItem steals `error`, so
  // on an early return the PyRef drops a partly filled list whose other slots are still null.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(issues.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < issues.size(); ++i) {
    PyObject* error = error_object(issues[i], nullptr);
    if (!error) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), error);
  }
  return list.release();
}

// Binds (source, [schema_path,] root), validates, and hands the problems to `finish`.
template <class Finish>
PyObject* run(const Signature& signature, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
              PyObject* kwnames, size_t max_errors, Finish&& finish) {
  // Sized for the longest signature; the span limits binding to `count`, and an optional slot left
  // unbound stays null, which is how a missing root is detected.
  PyObject* bound[3] = {};
  const size_t count = signature.parameters.size();
  if (!bind_arguments(signature, args, nargs, kwnames, std::span(bound, count))) return nullptr;
  SourceBytes source;
  if (!source.take(signature, 0, bound[0])) return nullptr;
  SchemaPath schema_path;
  size_t root_index = 1;
  // As a method, `self` is the XmlSchema that supplies the model and root is second; the module
  // function takes schema_path second and root third.
  if (self) {
    schema_path.loaded = self;
  } else {
    if (!schema_path_argument(signature, 1, bound[1], schema_path)) return nullptr;
    root_index = 2;
  }
  core::validate::Options options;
  options.max_errors = max_errors;
  if (bound[root_index] != nullptr) {
    auto root = str_argument(signature, root_index, bound[root_index]);
    if (!root) return nullptr;
    options.root = std::string(*root);
  }
  auto model = validation_model_of(schema_path);
  if (!model) return nullptr;
  // Unlocked: the source is held for the call, the model is read-only and shared, and the
  // problems are plain data until they are turned into exceptions below.
  std::vector<Issue> issues = run_unlocked(
      source->size(), [&] { return core::validate::validate_document(*model, *source, options); });
  // The Unlocked guard inside run_unlocked has given the lock back by the time it returns, so
  // `finish` may build Python objects.
  return finish(issues);
}

PyObject* is_valid(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // No problem is kept: the first one ends the pass.
  return run(kIsValidSignature, self, args, nargs, kwnames, 0,
             [](const std::vector<Issue>& issues) { return PyBool_FromLong(issues.empty()); });
}

// The whole list is built first so that the first error can carry it; that error is a separate
// object from the list's first item.
PyObject* raise_first(const std::vector<Issue>& issues) {
  if (issues.empty()) Py_RETURN_NONE;
  PyRef errors = PyRef::steal(error_list(issues));
  if (!errors) return nullptr;
  PyRef first = PyRef::steal(error_object(issues.front(), errors.get()));
  if (!first) return nullptr;
  // Setting the instance with its own type raises that very object, attributes included, rather
  // than a new one built from arguments.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(first.get())), first.get());
  return nullptr;
}

PyObject* validate_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return run(kValidateMethodSignature, self, args, nargs, kwnames, 1000, raise_first);
}

PyObject* iter_errors(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return run(kIterErrorsSignature, self, args, nargs, kwnames, 1000,
             [](const std::vector<Issue>& issues) -> PyObject* {
               PyRef list = PyRef::steal(error_list(issues));
               if (!list) return nullptr;
               // The iterator keeps its own reference to the list, so the list outlives this
               // PyRef; every error already exists before iteration starts.
               return PyObject_GetIter(list.get());
             });
}

using FastcallMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
// The fastcall-with-keywords signature differs from PyCFunction; the METH_FASTCALL | METH_KEYWORDS
// flags in the table tell Python to call it with that signature.
PyCFunction as_method(FastcallMethod method) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(method));
}

// Each docstring starts with the "name($self, /, …)\n--\n\n" form from which Python derives the
// text signature.
PyMethodDef kMethods[] = {
    {"is_valid", as_method(is_valid), METH_FASTCALL | METH_KEYWORDS,
     "is_valid($self, /, source, root=None)\n--\n\nWhether the document is valid."},
    {"validate", as_method(validate_method), METH_FASTCALL | METH_KEYWORDS,
     "validate($self, /, source, root=None)\n--\n\nRaises ValidationError (the first problem, "
     "all of them in .errors) when the document is not valid."},
    {"iter_errors", as_method(iter_errors), METH_FASTCALL | METH_KEYWORDS,
     "iter_errors($self, /, source, root=None)\n--\n\nEvery problem, as ValidationError, in "
     "document order."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* validation_methods() { return kMethods; }

PyObject* validate_function(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return run(kValidateSignature, nullptr, args, nargs, kwnames, 1000, raise_first);
}

PyObject* validation_error_type() {
  // A failed creation leaves `type` null, so the next call tries again.
  static PyObject* type = nullptr;  // guarded by the interpreter lock, never released
  if (type == nullptr) {
    // A subclass of ValueError; the dotted name makes `quorbin._quorbin` its module and
    // `ValidationError` its name.
    type = PyErr_NewExceptionWithDoc(
        "quorbin._quorbin.ValidationError",
        "A document that is not valid: line, column, path, message and reason of the (first) "
        "problem; `errors` lists them all when raised by validate.",
        PyExc_ValueError, nullptr);
  }
  return type;
}

}  // namespace quorbin::binding
