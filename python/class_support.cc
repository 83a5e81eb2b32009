// Attribute and import helpers of the class binding.
#include "python/class_internal.h"
#include "python/type_namespaces.h"

namespace quorbin::binding::class_detail {

std::optional<PyRef> optional_attribute(PyObject* object, const char* name) {
  PyRef value = PyRef::steal(PyObject_GetAttrString(object, name));
  if (value) return value;
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return std::nullopt;
  PyErr_Clear();
  return PyRef();
}

PyRef attribute_or_null(PyObject* object, const char* name) {
  PyRef value = PyRef::steal(PyObject_GetAttrString(object, name));
  if (!value) PyErr_Clear();
  return value;
}

PyRef class_attribute_or_null(PyObject* cls, InternedName& name) {
  PyObject* key = name.get();
  // `type`, the metaclass, defines none of the names asked for and cannot be changed.
  if (Py_TYPE(cls) == &PyType_Type && !mro_may_define(cls, key)) return {};
  PyRef value = PyRef::steal(key != nullptr ? PyObject_GetAttr(cls, key) : nullptr);
  if (!value) PyErr_Clear();
  return value;
}

std::optional<std::string> str_text(PyObject* object, const char* what) {
  if (!PyUnicode_Check(object)) {
    const std::string type = dunder_name(reinterpret_cast<PyObject*>(Py_TYPE(object)));
    PyErr_Format(PyExc_TypeError, "%s must be str, not %s", what, type.c_str());
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return std::nullopt;
  return std::string(data, static_cast<size_t>(size));
}

std::string dunder_name(PyObject* object) {
  PyRef name = attribute_or_null(object, "__name__");
  if (!name || !PyUnicode_Check(name.get())) return {};
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (data == nullptr) {
    PyErr_Clear();
    return {};
  }
  return std::string(data, static_cast<size_t>(size));
}

namespace {

// Imports `module` (and takes `attribute` of it when given) once; later calls return the same
// object. The reference is kept for the life of the process. Guarded by the interpreter lock; two
// threads racing through an import both succeed and the first result stays.
PyObject* cached_import(PyObject*& slot, const char* module, const char* attribute) {
  if (slot != nullptr) return slot;
  PyRef imported = PyRef::steal(PyImport_ImportModule(module));
  if (imported && attribute != nullptr)
    imported = PyRef::steal(PyObject_GetAttrString(imported.get(), attribute));
  if (!imported) return nullptr;
  if (slot == nullptr) slot = imported.release();
  return slot;
}

}  // namespace

PyObject* typing_get_type_hints() {
  static PyObject* slot = nullptr;
  return cached_import(slot, "typing", "get_type_hints");
}

PyObject* enum_base_class() {
  static PyObject* slot = nullptr;
  return cached_import(slot, "enum", "Enum");
}

PyObject* shim_lexical_str() {
  static PyObject* lexical_class = nullptr;
  static PyObject* str_function = nullptr;
  if (str_function != nullptr) return str_function;
  PyObject* cls = cached_import(lexical_class, "pytrevil.models.datatype", "_LexicalValue");
  if (cls == nullptr) return nullptr;
  PyObject* function = PyObject_GetAttrString(cls, "__str__");
  if (function != nullptr && str_function == nullptr) return str_function = function;
  Py_XDECREF(function);
  return str_function;
}

PyObject* python_function_type() {
  static PyObject* slot = nullptr;
  return cached_import(slot, "types", "FunctionType");
}

PyObject* builtins_module() {
  static PyObject* slot = nullptr;
  return cached_import(slot, "builtins", nullptr);
}

}  // namespace quorbin::binding::class_detail
