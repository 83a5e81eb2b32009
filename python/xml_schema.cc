/*
 * Loads XSD schema sets for the Python side and wraps each in an XmlSchema object, which owns a
 * heap-allocated SchemaSet. load_schema converts the path and the optional locations mapping,
 * loads the whole set through load_schema_set, and only then allocates the object.
 * schema_path_argument accepts either a str or such an object. schema_of and validation_model_of
 * then either reuse the object's cached roots and compiled model, or load a str path anew on every
 * call. Failures come back as null or false with a ValueError or TypeError set.
 */
#include "python/xml_schema.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/ir/schema_ir.h"
#include "core/schema_parser/from_ir/schema_from_ir.h"
#include "core/schema_parser/mod/loader.h"
#include "core/util/text_file.h"
#include "core/validate/compile_model.h"
#include "python/errors.h"
#include "python/py_ref.h"
#include "python/validation.h"

namespace quorbin::binding {
namespace {

using Locations = std::map<std::string, std::string, std::less<>>;

// A loaded schema set and the Schema of every root built from it so far. The set never changes
// after loading; roots are built on first request under a lock, since the calls that ask may
// run on several threads at once.
class SchemaSet {
 public:
  // Both members are const once constructed, so only the caches below ever change after loading.
  SchemaSet(std::string path, core::SchemaIR ir) : path_(std::move(path)), ir_(std::move(ir)) {}

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const core::SchemaIR& ir() const { return ir_; }

  // The lock is held across the build too, so two threads asking for the same root at once get one
  // shared SchemaRef and never build it twice. A nullopt root is cached in default_root_, and a
  // named one in roots_. A failed build is returned without being cached, so the next call tries
  // again. Asking for "a" and then for nullopt builds twice, even when the default would be the
  // same element.
  [[nodiscard]] core::Result<core::SchemaRef> root_schema(std::optional<std::string_view> root) {
    std::lock_guard lock(mutex_);
    // A null default_root_ means the default root has not been built yet.
    if (!root && default_root_) return default_root_;
    if (root) {
      if (auto found = roots_.find(*root); found != roots_.end()) return found->second;
    }
    auto built = core::build_root_schema(ir_, root);
    if (!built) return built;
    // The lookup at 400 finds by string_view; storing needs an owned std::string key.
    if (root) roots_.emplace(std::string(*root), *built);
    else default_root_ = *built;
    return built;
  }

  // Compiled on first request, like the roots.
  [[nodiscard]] std::expected<std::shared_ptr<const core::validate::Model>, std::string>
  validation_model() {
    // This follows the same pattern as root_schema: the first success is kept, and an error is
    // returned each time without being kept.
    std::lock_guard lock(mutex_);
    if (!validation_model_) {
      auto compiled = core::validate::compile_validation_model(ir_);
      if (!compiled) return compiled;
      validation_model_ = *compiled;
    }
    return validation_model_;
  }

 private:
  // Null until the first successful compile. Guarded by mutex_, as are default_root_ and roots_;
  // path_ and ir_ are const and are read without it.
  std::shared_ptr<const core::validate::Model> validation_model_;
  const std::string path_;
  const core::SchemaIR ir_;
  std::mutex mutex_;
  // Only names that matched are kept, so there are at most as many as elements and types.
  core::SchemaRef default_root_;
  // The std::less<> comparator is what lets find take the caller's string_view without building a
  // temporary string.
  std::map<std::string, core::SchemaRef, std::less<>> roots_;
};

// The object is allocated by load_schema and filled with a new SchemaSet right after. It owns that
// set until dealloc deletes it.
struct XmlSchemaObject {
  PyObject_HEAD
  SchemaSet* set;
};

// Does no type check: callers must already know that self is an XmlSchema whose set is filled.
SchemaSet& set_of(PyObject* self) { return *reinterpret_cast<XmlSchemaObject*>(self)->set; }

// Reads the file at `path` and loads it with everything it includes, redefines and imports.
// Empty with ValueError set on failure.
std::optional<core::SchemaIR> load_schema_set(std::string_view path, Locations locations) {
  // A path with a NUL byte would name a different file to the operating system.
  if (path.find('\0') != std::string_view::npos) {
    raise_value_error("Failed to read schema file: path contains a NUL byte");
    return std::nullopt;
  }
  auto text = core::read_utf8_file(std::filesystem::path(path));
  if (!text) {
    raise_value_error("Failed to read schema file: " + text.error() + " (in " +
                      std::string(path) + ")");
    return std::nullopt;
  }
  core::LoadContext context;
  context.locations = std::move(locations);
  // The caller's locations mapping goes into the load context together with the file's text and
  // path.
  auto ir = core::load_top_level_document(context, *text, std::filesystem::path(path));
  if (!ir) {
    raise_value_error("Failed to parse schema: " + ir.error().message());
    return std::nullopt;
  }
  return std::move(*ir);
}

// Prefixes the build error's message, so callers see one of the three messages listed for
// schema_of.
core::SchemaRef built_or_raise(core::Result<core::SchemaRef> schema) {
  if (schema) return std::move(*schema);
  raise_value_error("Failed to build schema from IR: " + schema.error().message());
  return nullptr;
}

PyObject* str_result(std::string_view text) {
  // The exact byte count is passed, so an embedded NUL does not cut the text short. Bytes that are
  // not valid UTF-8 give null with UnicodeDecodeError.
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// "{namespace}local", or the local name alone, as ElementTree spells element tags.
std::string clark_name(const core::QName& name) {
  // For example, namespace "urn:x" and local "a" give "{urn:x}a", and a name with no namespace
  // gives "a".
  return name.namespace_uri ? "{" + *name.namespace_uri + "}" + name.local : name.local;
}

// Returns the path as it was given to load_schema, without normalising it.
PyObject* get_path(PyObject* self, void*) { return str_result(set_of(self).path()); }

PyObject* get_target_namespace(PyObject* self, void*) {
  const auto& target = set_of(self).ir().target_namespace;
  return target ? str_result(*target) : Py_NewRef(Py_None);
}

// The tuple is sized first and then filled in the IR's iteration order. PyTuple_SetItem steals
// item, and an early return drops the partly filled tuple through PyRef.
PyObject* get_elements(PyObject* self, void*) {
  const auto& elements = set_of(self).ir().elements;
  PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(elements.size())));
  if (!tuple) return nullptr;
  Py_ssize_t i = 0;
  for (const auto& [name, decl] : elements) {
    PyObject* item = str_result(clark_name(name));
    if (!item) return nullptr;
    PyTuple_SetItem(tuple.get(), i++, item);
  }
  return tuple.release();
}

// Goes through the getters so that path and namespace print as Python reprs, for example
// <XmlSchema 'a.xsd' target_namespace=None elements=3 types=5>. The counts cover the whole loaded
// set.
PyObject* xml_schema_repr(PyObject* self) {
  const SchemaSet& set = set_of(self);
  PyRef path = PyRef::steal(get_path(self, nullptr));
  PyRef target = PyRef::steal(get_target_namespace(self, nullptr));
  if (!path || !target) return nullptr;
  return PyUnicode_FromFormat("<XmlSchema %R target_namespace=%R elements=%zu types=%zu>",
                              path.get(), target.get(), set.ir().elements.size(),
                              set.ir().types.size());
}

// The type has no GC flag, so there is nothing to untrack. Type is read before the free because
// self is gone after it, and the final DECREF drops the reference each heap-type instance holds on
// its type.
void xml_schema_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete std::exchange(reinterpret_cast<XmlSchemaObject*>(self)->set, nullptr);
  auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_object(self);
  Py_DECREF(type);
}

PyGetSetDef kGetSet[] = {
    {"path", get_path, nullptr, "The schema file, as given to load_schema.", nullptr},
    {"target_namespace", get_target_namespace, nullptr,
     "The targetNamespace of that file, or None.", nullptr},
    {"elements", get_elements, nullptr,
     "The global elements of the whole set, as '{namespace}name' (or 'name' without one).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A loaded and checked XSD schema set; see load_schema.")},
    {Py_tp_repr, reinterpret_cast<void*>(xml_schema_repr)},
    {Py_tp_getset, kGetSet},
    {Py_tp_methods, validation_methods()},
    {Py_tp_dealloc, reinterpret_cast<void*>(xml_schema_dealloc)},
    {0, nullptr},
};

// No GC flag is needed, since the object holds only C++ data and no Python references.
// Instantiation is disallowed, so load_schema is the only way to make one.
PyType_Spec kSpec = {
    "quorbin._quorbin.XmlSchema",
    static_cast<int>(sizeof(XmlSchemaObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    kSlots,
};

constexpr const char* kParameters[] = {"path", "locations"};
constexpr Signature kSignature{"load_schema", kParameters, 1};

// A str or an os.PathLike that gives a str, as UTF-8 (cached by `owner`, which is set to the
// str). TypeError naming the argument otherwise; an exception of __fspath__ passes through.
std::optional<std::string_view> path_argument(const char* argument, PyObject* value,
                                              PyRef& owner) {
  // A str is borrowed as it is. Anything else must have __fspath__; PyOS_FSPath may still return
  // bytes, which fails the check below. `owner` must outlive the returned view, because the UTF-8
  // buffer belongs to that str.
  if (PyUnicode_Check(value)) {
    owner = PyRef::borrow(value);
  } else if (PyObject_HasAttrString(value, "__fspath__")) {
    owner = PyRef::steal(PyOS_FSPath(value));
    if (!owner) return std::nullopt;
  }
  if (!owner || !PyUnicode_Check(owner.get())) {
    PyErr_Format(PyExc_TypeError, "load_schema() %s must be a str or os.PathLike giving a str",
                 argument);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  // Fails with UnicodeEncodeError for a str holding lone surrogates.
  const char* data = PyUnicode_AsUTF8AndSize(owner.get(), &size);
  if (!data) return std::nullopt;
  return std::string_view(data, static_cast<size_t>(size));
}

// Any mapping of str to paths. Read from a snapshot of its pairs, since converting a path may
// run Python code (__fspath__) that changes the mapping.
bool locations_argument(PyObject* value, Locations& out) {
  auto refuse = [] {
    PyErr_SetString(PyExc_TypeError,
                    "load_schema() argument 'locations' must be a mapping of str to paths");
    return false;
  };
  // A dict, or any object with an items attribute. PyMapping_Items gives a list, which is the
  // snapshot the loop reads.
  if (!PyDict_Check(value) && !PyObject_HasAttrString(value, "items")) return refuse();
  PyRef items = PyRef::steal(PyMapping_Items(value));
  if (!items) return false;
  const Py_ssize_t count = PyList_Size(items.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* pair = PyList_GetItem(items.get(), i);  // borrowed; the list keeps it
    // Each entry must be a 2-tuple; anything else raises the same TypeError.
    if (!PyTuple_Check(pair) || PyTuple_Size(pair) != 2) return refuse();
    PyObject* key = PyTuple_GetItem(pair, 0);
    Py_ssize_t size = 0;
    const char* name = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
    // A non-str key refuses. A str key that fails to encode keeps its own exception instead.
    if (!name) return PyErr_Occurred() ? false : refuse();
    PyRef owner;
    auto file = path_argument("locations values", PyTuple_GetItem(pair, 1), owner);
    if (!file) return false;
    if (file->find('\0') != std::string_view::npos) {
      raise_value_error("Failed to read schema file: path contains a NUL byte");
      return false;
    }
    // If a custom mapping's items repeat a key, the last pair wins.
    out.insert_or_assign(std::string(name, static_cast<size_t>(size)), std::string(*file));
  }
  return true;
}

}  // namespace

// If creation fails, type stays null and the next call tries again.
PyTypeObject* xml_schema_type() {
  static PyObject* type = nullptr;  // guarded by the interpreter lock, never released
  if (type == nullptr) type = PyType_FromSpec(&kSpec);
  return reinterpret_cast<PyTypeObject*>(type);
}

const core::SchemaIR* schema_ir_of(PyObject* value) {
  PyTypeObject* type = xml_schema_type();
  // Cleared here so the header's promise of no exception holds. Without the type, nothing can be
  // an XmlSchema anyway.
  if (!type) PyErr_Clear();
  // This is an exact type check; the spec lacks Py_TPFLAGS_BASETYPE, so there are no subclasses to
  // accept.
  if (!type || value == nullptr || !Py_IS_TYPE(value, type)) return nullptr;
  return &set_of(value).ir();
}

PyObject* load_schema(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The positional count is checked here with its own message, before the general binding.
  if (nargs > 1) {
    PyErr_Format(PyExc_TypeError, "load_schema() takes 1 positional argument but %zd were given",
                 nargs);
    return nullptr;
  }
  PyObject* bound[2] = {};
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound)) return nullptr;
  PyRef path_owner;
  auto path = path_argument("argument 'path'", bound[0], path_owner);
  // Every argument is converted before any file is read, so a bad locations value never starts a
  // load.
  if (!path) return nullptr;
  Locations locations;
  if (bound[1] != nullptr && !locations_argument(bound[1], locations)) return nullptr;

  auto ir = load_schema_set(*path, std::move(locations));
  if (!ir) return nullptr;
  PyTypeObject* type = xml_schema_type();
  // Allocation comes after loading, so a failed load leaves no half-built object to free.
  if (!type) return nullptr;
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyRef self = PyRef::steal(alloc(type, 0));
  if (!self) return nullptr;
  reinterpret_cast<XmlSchemaObject*>(self.get())->set =
      new SchemaSet(std::string(*path), std::move(*ir));
  return self.release();
}

bool schema_path_argument(const Signature& signature, size_t index, PyObject* value,
                          SchemaPath& out) {
  // An omitted argument is not an error, and out is left with given() false.
  if (value == nullptr) return true;
  PyTypeObject* type = xml_schema_type();
  if (!type) return false;
  if (Py_IS_TYPE(value, type)) {
    // Borrowed, with no reference taken; it is valid for the duration of the call that passed it.
    out.loaded = value;
    return true;
  }
  if (PyUnicode_Check(value)) {
    out.path = str_argument(signature, index, value);
    return out.path.has_value();
  }
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
  if (!name) return false;
  // The message names the function, the parameter and the actual type, for example "... must be
  // str or XmlSchema, not int".
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str or XmlSchema, not %S",
               signature.function, signature.parameters[index], name.get());
  return false;
}

core::SchemaRef schema_of(const SchemaPath& schema_path, std::optional<std::string_view> root) {
  // Expects given(). An XmlSchema reuses its cached roots, while a path loads and builds from
  // scratch and keeps nothing.
  if (schema_path.loaded) return built_or_raise(set_of(schema_path.loaded).root_schema(root));
  auto ir = load_schema_set(*schema_path.path, {});
  if (!ir) return nullptr;
  return built_or_raise(core::build_root_schema(*ir, root));
}

}  // namespace quorbin::binding

namespace quorbin::binding {

// Same split as schema_of. A compile error of a loaded set also gets the "Failed to parse schema:
// " prefix.
std::shared_ptr<const core::validate::Model> validation_model_of(const SchemaPath& schema_path) {
  std::expected<std::shared_ptr<const core::validate::Model>, std::string> model;
  if (schema_path.loaded) {
    model = set_of(schema_path.loaded).validation_model();
  } else {
    auto ir = load_schema_set(*schema_path.path, {});
    if (!ir) return nullptr;
    model = core::validate::compile_validation_model(*ir);
  }
  if (model) return *model;
  raise_value_error("Failed to parse schema: " + model.error());
  return nullptr;
}

}  // namespace quorbin::binding
