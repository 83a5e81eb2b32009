// Derived types for xsi:type: each Schema's DerivationSet is refilled from the Python subclasses
// of its class. The whole walk discards errors: a subclass that fails to bind is left out.
#include <vector>

#include "python/class_internal.h"

namespace quorbin::binding::class_detail {

namespace {

constinit InternedName meta_name{"Meta"};
constinit InternedName dataclass_fields_name{"__dataclass_fields__"};
constinit InternedName model_fields_name{"model_fields"};
constinit InternedName subclasses_name{"__subclasses__"};

// Subclasses already walked, kept alive for the walk so that their identities stay unique.
struct SeenClasses {
  std::unordered_set<PyObject*> identities;
  std::vector<PyRef> owners;

  bool add(PyObject* cls) {
    if (!identities.insert(cls).second) return false;
    owners.push_back(PyRef::borrow(cls));
    return true;
  }
};

// A subclass whose Meta names a root_type starts a hierarchy of its own.
bool declares_root_type(PyObject* cls) {
  PyRef meta = class_attribute_or_null(cls, meta_name);
  return meta && PyObject_HasAttrString(meta.get(), "root_type") == 1;
}

bool is_bindable(PyObject* cls) {
  if (PyRef fields = class_attribute_or_null(cls, dataclass_fields_name)) return true;
  return static_cast<bool>(class_attribute_or_null(cls, model_fields_name));
}

void collect_subclasses(PyObject* cls, std::vector<core::SchemaRef>& out, SeenClasses& seen);

// Calls cls.__subclasses__() and walks the result; if the method, the call or the iterator fails,
// this branch simply ends with the error cleared.
void collect_unguarded(PyObject* cls, std::vector<core::SchemaRef>& out, SeenClasses& seen) {
  PyObject* method = subclasses_name.get();
  PyRef subclasses = PyRef::steal(
      method != nullptr ? PyObject_VectorcallMethod(method, &cls, 1, nullptr) : nullptr);
  PyRef iterator = subclasses ? PyRef::steal(PyObject_GetIter(subclasses.get())) : PyRef();
  if (!iterator) {
    PyErr_Clear();
    return;
  }
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    // Non-classes are ignored, and seen.add turns away a class reached a second time, for instance
    // through two bases, so each subclass is walked once.
    if (!PyType_Check(item.get()) || !seen.add(item.get())) continue;
    // A subclass with its own root_type is skipped together with all of its descendants, since the
    // recursion below is never reached.
    if (declares_root_type(item.get())) continue;
    if (is_bindable(item.get())) {
      // A bind failure is cleared so that one bad subclass does not drop its siblings. Its own
      // subclasses are still walked by the next line.
      if (ClassBindingRef binding = bind_class(item.get()))
        out.push_back(binding->schema);
      else
        PyErr_Clear();
    }
    collect_subclasses(item.get(), out, seen);
  }
  // Clears any error PyIter_Next left when it stopped early.
  PyErr_Clear();
}

void collect_subclasses(PyObject* cls, std::vector<core::SchemaRef>& out, SeenClasses& seen) {
  // Past the interpreter's recursion limit the walk stops quietly and deeper subclasses are left
  // out.
  if (Py_EnterRecursiveCall(" while collecting subclasses")) {
    PyErr_Clear();
    return;
  }
  collect_unguarded(cls, out, seen);
  Py_LeaveRecursiveCall();
}

void populate_unguarded(PyObject* cls, const core::Schema& schema, VisitedSchemas& visited) {
  PyRef root = PyRef::borrow(cls);
  // A Meta.root_type that is a class moves the search there, so the derived types come from that
  // class's subclasses instead of from cls's.
  if (PyRef meta = class_attribute_or_null(cls, meta_name)) {
    PyRef root_type = attribute_or_null(meta.get(), "root_type");
    if (root_type && PyType_Check(root_type.get())) root = std::move(root_type);
  }
  std::vector<core::SchemaRef> derived;
  SeenClasses seen;
  collect_subclasses(root.get(), derived, seen);
  // The old set is replaced whole, so subclasses that are gone drop out and new ones appear.
  schema.replace_derivations(std::move(derived));

  // A Repeated type is unwrapped once. Only Complex types whose link still holds a Schema are
  // followed, and their class is found through the registry by type name.
  for (const core::Field& field : schema.fields()) {
    const core::FieldType* type = &field.type;
    if (type->kind() == core::FieldType::Kind::Repeated) type = &type->item();
    if (type->kind() != core::FieldType::Kind::Complex) continue;
    const core::SchemaRef nested = type->complex_link().shared();
    if (!nested) continue;
    ClassBindingRef binding = find_binding_by_type_name(nested->type_name());
    if (binding && PyType_Check(binding->class_object.get()))
      populate_derivations(binding->class_object.get(), *binding->schema, visited);
  }
}

}  // namespace

void populate_derivations(PyObject* cls, const core::Schema& schema, VisitedSchemas& visited) {
  // The visited check comes first, so a recursive class, or one named by several fields, is
  // refilled only once per walk and cycles end.
  if (!visited.insert(&schema).second) return;
  if (Py_EnterRecursiveCall(" while collecting derived types")) {
    PyErr_Clear();
    return;
  }
  populate_unguarded(cls, schema, visited);
  Py_LeaveRecursiveCall();
}

}  // namespace quorbin::binding::class_detail
