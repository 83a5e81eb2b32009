// Types met by a walk over objects: nested bindings and derived classes.
#include "python/object_types.h"

#include "python/from_python_scalar.h"

namespace quorbin::binding {

namespace {

// The binding of a registered class derived from the declared type, or null. Only a class
// that can be bound can be a derived type; binding any other type (a dict, a namespace
// object) would put a field-less entry under its name into the name registry.
ClassBindingRef find_derived(PyObject* own_type, const core::SchemaRef& declared) {
  if (!PyObject_HasAttrString(own_type, "__dataclass_fields__") &&
      !PyObject_HasAttrString(own_type, "model_fields"))
    return nullptr;
  ClassBindingRef derived = get_class_binding(own_type);
  if (!derived) {
    PyErr_Clear();
    return nullptr;
  }
  if (derived->schema && derived->schema != declared &&
      declared->is_derivation(*derived->schema))
    return derived;
  return nullptr;
}

}  // namespace

const ClassBinding* ObjectTypes::binding_for(const core::SchemaRef& schema) {
  auto [it, inserted] = bindings_.try_emplace(schema.get());
  if (inserted) it->second = {schema, find_binding_for_schema(*schema)};
  return it->second.second.get();
}

ObjectTypes::Nested ObjectTypes::nested(const core::FieldType& type) {
  if (type.kind() != core::FieldType::Kind::Complex) return {};
  Nested found{type.complex_link().shared()};
  if (found.schema) found.binding = binding_for(found.schema);
  return found;
}

ClassBindingRef ObjectTypes::derived_binding(PyObject* object, const core::SchemaRef& declared,
                                             const ClassBinding* binding) {
  PyObject* own_type = reinterpret_cast<PyObject*>(Py_TYPE(object));
  if (own_type == binding->class_object.get()) return nullptr;
  for (const DerivedType& known : derived_types_)
    if (known.type.get() == own_type && known.declared == declared) return known.binding;
  ClassBindingRef derived = find_derived(own_type, declared);
  if (derived_types_.size() < kMaxDerivedTypes)
    derived_types_.push_back({PyRef::borrow(own_type), declared, derived});
  return derived;
}

BoundType ObjectTypes::resolve(PyObject* object, const core::SchemaRef& declared,
                               const ClassBinding* binding) {
  const core::SchemaRef* schema = &declared;
  // Held by derived_types_ (or the registry) for the rest of the walk.
  const ClassBindingRef derived = derived_binding(object, declared, binding);
  if (derived) {
    schema = &derived->schema;
    binding = derived.get();
  }
  // The binding's attribute names fit only its own Schema.
  const size_t named = binding->schema == *schema ? binding->fields.size() : 0;
  return {schema, binding, named};
}

PyRef field_attribute(PyObject* object, const std::string& name) {
  PyRef key = PyRef::steal(
      PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict"));
  if (!key) {
    PyErr_Clear();
    return PyRef();
  }
  return from_python_detail::attribute_or_null(object, key.get());
}

}  // namespace quorbin::binding
