// serialize_json(obj, indent=None, by_alias=None) and deserialize_json(source, target_type): the
// schema-typed JSON form of instances of bound classes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/transcoder/json_form.h"
#include "python/arguments.h"
#include "python/class_binding.h"
#include "python/entry_functions.h"
#include "python/errors.h"
#include "python/from_python.h"
#include "python/json_from_objects.h"
#include "python/read_ahead.h"
#include "python/unlocked.h"

namespace quorbin::binding {

namespace {
constexpr const char* kSerializeParameters[] = {"obj", "indent", "by_alias"};
constexpr Signature kSerializeSignature{"serialize_json", kSerializeParameters, 1};
constexpr const char* kDeserializeParameters[] = {"source", "target_type"};
constexpr Signature kDeserializeSignature{"deserialize_json", kDeserializeParameters, 2};
}  // namespace

PyObject* bytes_result(std::string&& text) {
  const auto size = static_cast<Py_ssize_t>(text.size());
  if (text.size() < kUnlockedCopyMinimum) return PyBytes_FromStringAndSize(text.data(), size);
  // Only the allocation needs the lock: the copy (and the page faults of a fresh block) and
  // freeing the text run unlocked, so threads converting large documents share no serial
  // tail. The bytes object is new and referenced by nobody else until it is returned.
  PyObject* bytes = PyBytes_FromStringAndSize(nullptr, size);
  if (bytes == nullptr) return nullptr;
  char* out = PyBytes_AsString(bytes);
  {
    Unlocked unlocked;
    std::memcpy(out, text.data(), text.size());
    std::string().swap(text);
  }
  return bytes;
}

namespace {

// Hands the whole pages inside a block that is about to be freed back to the system. The
// allocator keeps freed blocks of a megabyte for reuse (after a larger block came and went,
// even those it would otherwise map apart), so freeing them alone would not lower the peak. Its
// own bookkeeping sits at the edges of a block, which stay untouched; pages given back read as
// zeros if the block is reused.
void give_back_pages(std::string& block) {
#if defined(__linux__)
  constexpr uintptr_t kBlockEdge = 64;  // bytes left alone at each end of the block
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(block.data());
  const uintptr_t first = (start + kBlockEdge + page - 1) / page * page;
  const uintptr_t last = (start + block.size() - std::min<uintptr_t>(block.size(), kBlockEdge)) /
                         page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#endif
  std::string().swap(block);
}

}  // namespace

PyObject* bytes_result(std::vector<std::string>&& pieces) {
  size_t size = 0;
  for (const std::string& piece : pieces) size += piece.size();
  PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (bytes == nullptr) return nullptr;
  char* out = PyBytes_AsString(bytes);
  {
    // Each piece is freed as soon as it is copied, so the text and its copy never both exist
    // whole; as for one text, the copying needs no lock.
    Unlocked unlocked;
    for (std::string& piece : pieces) {
      std::memcpy(out, piece.data(), piece.size());
      out += piece.size();
      give_back_pages(piece);
    }
  }
  return bytes;
}

namespace {

// serialize_json by either road: straight from the objects first unless `via_values`, else (and
// whenever that walk declines) through instance values, which make every check in its order.
PyObject* serialize_json_by(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            bool via_values) {
  PyObject* bound[3] = {};
  if (!bind_arguments(kSerializeSignature, args, nargs, kwnames, bound)) return nullptr;
  PyObject* obj = bound[0];
  std::optional<uint64_t> indent;
  if (!optional_indent_argument(kSerializeSignature, 1, bound[1], indent)) return nullptr;
  bool by_alias = true;
  if (!optional_bool_argument(kSerializeSignature, 2, bound[2], by_alias)) return nullptr;

  // No target_type: the object's own class always decides.
  ClassBindingRef binding = get_class_binding(reinterpret_cast<PyObject*>(Py_TYPE(obj)));
  if (!binding) return nullptr;
  if (!via_values) {
    auto direct = json_from_objects(obj, *binding, indent, by_alias);
    if (direct) return bytes_result(std::move(*direct));
    if (!clear_for_retry()) return nullptr;
  }
  auto value = from_python(obj, binding->schema, binding.get());
  if (!value) return nullptr;
  auto text = core::write_json(*value, binding->schema, indent, by_alias);
  if (!text) return raise_core_error(text.error());
  return bytes_result(std::move(*text));
}

}  // namespace

PyObject* serialize_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return serialize_json_by(args, nargs, kwnames, false);
}

PyObject* serialize_json_via_values(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return serialize_json_by(args, nargs, kwnames, true);
}

PyObject* deserialize_json(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  PyObject* bound[2] = {};
  if (!bind_arguments(kDeserializeSignature, args, nargs, kwnames, bound)) return nullptr;
  SourceBytes source;
  if (!source.take(kDeserializeSignature, 0, bound[0])) return nullptr;
  PyObject* target_type = class_argument(kDeserializeSignature, 1, bound[1]);
  if (!target_type) return nullptr;

  // JSON names no derived types, so those of a class bound before need no refresh.
  ClassBindingRef binding = get_class_binding(target_type, DerivedTypes::KeepIfBound);
  if (!binding) return nullptr;
  // The source is held for the whole call: read in place.
  return read_to_python(*source, DocumentFormat::Json, *binding, target_type);
}

}  // namespace quorbin::binding
