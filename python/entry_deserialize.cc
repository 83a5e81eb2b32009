// deserialize(source, target_type): XML bytes to an instance of the class, validated as read.
#include <cstring>
#include <string_view>

#include "python/arguments.h"
#include "python/class_binding.h"
#include "python/entry_functions.h"
#include "python/read_ahead.h"

namespace quorbin::binding {

namespace {
constexpr const char* kParameters[] = {"source", "target_type"};
constexpr Signature kSignature{"deserialize", kParameters, 2};

// Up to this size a document is searched for a derived type's name before its class's derived
// types are refreshed: the refresh walks the classes' subclasses in Python, which costs a small
// document's read a tenth of its time, and a larger one's next to nothing.
constexpr size_t kDerivedTypeScanLimit = 16 * 1024;

// Whether `xml` may name a derived type: xsi:type always has a prefix, so a document without
// ":type" names none, and the derived types of its classes do not matter to its read.
bool may_name_derived_type(std::string_view xml) {
  if (xml.size() > kDerivedTypeScanLimit) return true;
  const char* p = xml.data();
  const char* const end = p + xml.size();
  while ((p = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(end - p))))) {
    if (end - p > 4 && std::memcmp(p + 1, "type", 4) == 0) return true;
    ++p;
  }
  return false;
}
}  // namespace

PyObject* deserialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[2] = {};
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound)) return nullptr;
  SourceBytes source;
  if (!source.take(kSignature, 0, bound[0])) return nullptr;
  PyObject* target_type = class_argument(kSignature, 1, bound[1]);
  if (!target_type) return nullptr;

  const DerivedTypes derived =
      may_name_derived_type(*source) ? DerivedTypes::Refresh : DerivedTypes::KeepIfBound;
  ClassBindingRef binding = get_class_binding(target_type, derived);
  if (!binding) return nullptr;
  // The source is held for the whole call: read in place.
  return read_to_python(*source, DocumentFormat::Xml, *binding, target_type);
}

}  // namespace quorbin::binding
