// _split_records(source, tag, parts): the record-aligned spans of one document, as plain tuples
// that the package wraps in RecordSpan.
#include "core/split/record_split.h"
#include "python/arguments.h"
#include "python/entry_functions.h"
#include "python/errors.h"
#include "python/py_ref.h"
#include "python/unlocked.h"

namespace quorbin::binding {

namespace {

constexpr const char* kParameters[] = {"source", "tag", "parts"};
constexpr Signature kSignature{"split_records", kParameters, 3};

// (start, end, parents, size, digest)
PyObject* span_tuple(const core::RecordSpan& span) {
  PyRef parents = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(span.parents.size())));
  if (!parents) return nullptr;
  for (size_t i = 0; i < span.parents.size(); ++i) {
    PyObject* offset = PyLong_FromUnsignedLongLong(span.parents[i]);
    if (offset == nullptr) return nullptr;
    PyTuple_SetItem(parents.get(), static_cast<Py_ssize_t>(i), offset);
  }
  return Py_BuildValue("(KKOKK)", static_cast<unsigned long long>(span.start),
                       static_cast<unsigned long long>(span.end), parents.get(),
                       static_cast<unsigned long long>(span.size),
                       static_cast<unsigned long long>(span.digest));
}

}  // namespace

PyObject* split_records(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[3] = {};
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound)) return nullptr;
  SourceBytes source;
  if (!source.take(kSignature, 0, bound[0])) return nullptr;
  auto tag = str_argument(kSignature, 1, bound[1]);
  if (!tag) return nullptr;
  auto parts = indent_argument(kSignature, 2, bound[2]);
  if (!parts) return nullptr;

  // Unlocked: the scan reads only the held source and the tag's UTF-8 form, which lives with
  // the str the caller's argument keeps alive.
  auto spans = run_unlocked(source->size(), [&] {
    return core::split_records(*source, *tag, static_cast<size_t>(*parts));
  });
  if (!spans) return raise_value_error(spans.error().message);
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(spans->size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < spans->size(); ++i) {
    PyObject* item = span_tuple((*spans)[i]);
    if (item == nullptr) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

}  // namespace quorbin::binding
