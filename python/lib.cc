// The extension module `_quorbin`: its definition, its two-phase initialisation and the table of
// its functions. Each entry function binds its arguments, converts them in signature order, runs
// the core on plain data and maps the result or the error back.
#include "python/py_api.h"

#include "python/arguments.h"
#include "python/validation.h"
#include "python/entry_functions.h"
#include "python/schema_description.h"
#include "python/xml_iterator.h"
#include "python/xml_schema.h"

namespace quorbin::binding {
namespace {

constexpr const char* kVersion = "0.35.0";

using FastcallFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// The method table stores every calling convention as PyCFunction; going through void(*)() keeps
// the compiler from warning about the cast.
PyCFunction as_method(FastcallFunction function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

constexpr Signature kVersionSignature{"version", {}, 0};

PyObject* version(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (!bind_arguments(kVersionSignature, args, nargs, kwnames, {})) return nullptr;
  return PyUnicode_FromString(kVersion);
}

constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

// In the order the functions are added to the module. Each docstring is only the text signature,
// which the interpreter turns into __text_signature__ for introspection.
PyMethodDef kFunctions[] = {
    {"deserialize", as_method(deserialize), kFastcall, "deserialize(source, target_type)\n--\n\n"},
    {"deserialize_json", as_method(deserialize_json), kFastcall,
     "deserialize_json(source, target_type)\n--\n\n"},
    {"iterparse", as_method(iterparse), kFastcall,
     "iterparse(source, target_type, tag=None)\n--\n\n"},
    {"serialize", as_method(serialize), kFastcall,
     "serialize(obj, target_type=None, indent=None, namespaces=None, ns_map=None)\n--\n\n"},
    {"serialize_json", as_method(serialize_json), kFastcall,
     "serialize_json(obj, indent=None, by_alias=None)\n--\n\n"},
    {"xml_to_json", as_method(xml_to_json), kFastcall,
     "xml_to_json(source, target_type=None, schema_path=None, root=None, indent=None, "
     "by_alias=None)\n--\n\n"},
    {"json_to_xml", as_method(json_to_xml), kFastcall,
     "json_to_xml(source, target_type=None, schema_path=None, root=None, indent=None, "
     "namespaces=None, ns_map=None)\n--\n\n"},
    {"load_schema", as_method(load_schema), kFastcall,
     "load_schema(path, *, locations=None)\n--\n\n"},
    {"validate", as_method(validate_function), kFastcall,
     "validate(source, schema_path, root=None)\n--\n\n"},
    {"version", as_method(version), kFastcall, "version()\n--\n\n"},
    // Wrapped by the package, which gives spans their own type.
    {"_serialize_via_values", as_method(serialize_via_values), kFastcall,
     "_serialize_via_values(obj, target_type=None, indent=None, namespaces=None, "
     "ns_map=None)\n--\n\n"},
    {"_serialize_json_via_values", as_method(serialize_json_via_values), kFastcall,
     "_serialize_json_via_values(obj, indent=None, by_alias=None)\n--\n\n"},
    {"_describe_schema", as_method(describe_schema), kFastcall, "_describe_schema(schema)\n--\n\n"},
    {"_split_records", as_method(split_records), kFastcall,
     "_split_records(source, tag, parts)\n--\n\n"},
    {"_iterparse_span", as_method(iterparse_span), kFastcall,
     "_iterparse_span(source, target_type, start, end, parents, size, digest, tag=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) {
  PyTypeObject* iterator = xml_iterator_type();
  if (iterator == nullptr || PyModule_AddType(module, iterator) < 0) return -1;
  PyTypeObject* schema = xml_schema_type();
  if (schema == nullptr || PyModule_AddType(module, schema) < 0) return -1;
  PyObject* validation_error = validation_error_type();
  if (validation_error == nullptr || PyModule_AddObjectRef(module, "ValidationError", validation_error) < 0)
    return -1;
  return PyModule_AddFunctions(module, kFunctions);
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_multiple_interpreters
    // The registries of classes and the iterator type are process-wide and hold Python objects,
    // which must not cross interpreters.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_quorbin",
    "",  // m_doc
    0,   // m_size: no per-module state
    nullptr,  // functions are added by exec_module, after the type
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace quorbin::binding

PyMODINIT_FUNC PyInit__quorbin() { return PyModuleDef_Init(&quorbin::binding::kModule); }
