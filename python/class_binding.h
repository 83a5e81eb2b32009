#pragma once

// What the binding keeps per Python class: the compiled Schema and the construction information
// of each field, in two process-wide registries (by class object and by type name). Bindings are
// created once per class and never removed.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/schema/schema.h"
#include "python/py_api.h"
#include "python/py_ref.h"

namespace quorbin::binding {

// Construction information for one field.
struct FieldBinding {
  // The class to construct for the field's values: the annotation with type aliases, Annotated
  // and Optional/unions looked through. May be null when nothing could be read.
  PyRef target;
  PyRef name;  // the field's name, a str
  bool init = true;
  bool kw_only = false;
};

// Immutable once created; shared by the registries and by callers.
struct ClassBinding {
  std::vector<FieldBinding> fields;
  core::SchemaRef schema;
  PyRef class_object;
  // The field names in order, built only for a plain dataclass whose every field has init.
  PyRef kwnames;
  // The class's `__dataclass_fields__` when bound. A subclass seen (through its base) before
  // its own dataclass decorator ran still shows the base's; a different object later means the
  // binding is out of date.
  PyRef dataclass_fields;
  bool plain_dataclass = false;
  bool has_kwnames = false;
  // The names of the fields present in the last instance built with some fields left out, by
  // the bits of their positions (up to 64 fields). A cache of the constructing thread, which
  // holds the interpreter lock; it changes nothing that the binding means.
  mutable uint64_t subset_mask = 0;
  mutable PyRef subset_names;
};

using ClassBindingRef = std::shared_ptr<const ClassBinding>;

// Whether get_class_binding refreshes the derived types of a class bound before.
enum class DerivedTypes { Refresh, KeepIfBound };

// The binding of class `cls`, built and registered on first use; then the derived types of its
// Schema are refreshed from the class's current subclasses (on first use always, later unless
// `derived` is KeepIfBound). On failure returns null with a Python exception set (nothing is
// cached for that class). Needs the interpreter lock.
[[nodiscard]] ClassBindingRef get_class_binding(PyObject* cls,
                                                DerivedTypes derived = DerivedTypes::Refresh);

// The binding registered under a Schema's type name, or null. Thread-safe; sets no exception.
[[nodiscard]] ClassBindingRef find_binding_by_type_name(std::string_view type_name);
// The binding of the class whose Schema is `schema`, else the one registered under its name.
[[nodiscard]] ClassBindingRef find_binding_for_schema(const core::Schema& schema);

}  // namespace quorbin::binding
