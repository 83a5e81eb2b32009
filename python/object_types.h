#pragma once

// What a walk over an object graph learns about its types as it goes, shared by the walks that
// write objects (to instance values, to JSON): the binding registered for each nested type and
// which classes stand for derived types. One per walk: a class registered between two calls is
// seen by the next. Needs the interpreter lock.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/schema/schema.h"
#include "python/class_binding.h"
#include "python/py_api.h"
#include "python/py_ref.h"

namespace quorbin::binding {

// The type an object is written as, and the binding whose attribute names read its fields.
struct BoundType {
  const core::SchemaRef* schema;
  const ClassBinding* binding;
  // How many of the type's fields the binding names (the first ones); the rest are read by
  // their Schema names.
  size_t named;
};

class ObjectTypes {
 public:
  // The binding registered for a nested type, looked up once per type and walk; null when
  // none is.
  [[nodiscard]] const ClassBinding* binding_for(const core::SchemaRef& schema);

  // The complex type of `type` and the binding registered for it; both empty for a simple
  // type, a null binding when none is registered, and no type for a back reference whose type
  // is gone.
  struct Nested {
    core::SchemaRef schema;
    const ClassBinding* binding = nullptr;
  };
  [[nodiscard]] Nested nested(const core::FieldType& type);

  // How `object`, declared as `declared` and bound by `binding`, is written: an instance of a
  // registered class derived from the binding's class as the derived type, with that type's
  // fields. Decided once per class and declared type.
  [[nodiscard]] BoundType resolve(PyObject* object, const core::SchemaRef& declared,
                                  const ClassBinding* binding);

 private:
  [[nodiscard]] ClassBindingRef derived_binding(PyObject* object, const core::SchemaRef& declared,
                                                const ClassBinding* binding);

  struct DerivedType {
    PyRef type;
    core::SchemaRef declared;
    ClassBindingRef binding;  // null: written as the declared type
  };
  // Enough for the class hierarchies of real documents; beyond it each object is decided anew.
  static constexpr size_t kMaxDerivedTypes = 32;

  std::vector<DerivedType> derived_types_;
  // Nested types met so far and their bindings (null when none is registered). The type is
  // held, so that its address stays its own while the walk lasts.
  std::unordered_map<const core::Schema*, std::pair<core::SchemaRef, ClassBindingRef>> bindings_;
};

// The attribute under a field's Schema name, for fields that no binding names; null when it
// cannot be read.
[[nodiscard]] PyRef field_attribute(PyObject* object, const std::string& name);

}  // namespace quorbin::binding
