// Python objects from instance values: dispatch by variant, lists, objects, records, and the
// construction of instances of the user's classes and of AnyElement.
#include "python/to_python.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "python/class_internal.h"
#include "python/to_python_scalar.h"
#include "python/recursion_guard.h"

namespace quorbin::binding {

using core::Field;
using core::MixedBranch;
using core::FieldType;
using core::Object;
using core::Record;
using core::Schema;
using core::SimpleType;
using core::Value;
using core::ValueList;

namespace {

// Most classes have at most this many fields: their values are gathered without allocating.
constexpr size_t kInlineFields = 16;

constinit InternedName quorbin_module{"quorbin"};
constinit InternedName init_name{"__init__"};
constinit InternedName any_element_attribute{"AnyElement"};
constinit InternedName qname_key{"qname"};
constinit InternedName text_key{"text"};
constinit InternedName attributes_key{"attributes"};
constinit InternedName children_key{"children"};

// `size` items, inline up to N and on the heap beyond. Not initialised: made per instance, and
// every user writes each item before reading it.
template <class T, size_t N>
class SmallBuffer {
 public:
  explicit SmallBuffer(size_t size)
      : heap_(size > N ? std::make_unique<T[]>(size) : nullptr),
        data_(size > N ? heap_.get() : inline_) {}
  SmallBuffer(const SmallBuffer&) = delete;
  SmallBuffer& operator=(const SmallBuffer&) = delete;

  T* data() { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  T inline_[N];
  std::unique_ptr<T[]> heap_;
  T* data_;
};

// (), kept for the process; borrowed.
PyObject* empty_tuple() {
  static PyObject* tuple = nullptr;
  if (tuple == nullptr) tuple = PyTuple_New(0);
  return tuple;
}

// The keyword values of one fast construction, owned until the call. Slot 0 stays free so that
// the callee may use it (PY_VECTORCALL_ARGUMENTS_OFFSET); slot 1 takes the instance when the
// class's __init__ is called directly.
class KeywordValues {
 public:
  explicit KeywordValues(size_t count) : slots_(count + 2) {}
  KeywordValues(const KeywordValues&) = delete;
  KeywordValues& operator=(const KeywordValues&) = delete;
  ~KeywordValues() {
    for (size_t i = filled_; i > 0; --i) Py_DECREF(slots_[i + 1]);
  }

  void push(PyObject* stolen) { slots_[++filled_ + 1] = stolen; }
  size_t size() const { return filled_; }
  // The values alone, and the instance followed by the values (borrowed).
  PyObject* const* values() { return slots_.data() + 2; }
  PyObject* const* with_instance(PyObject* instance) {
    slots_[1] = instance;
    return slots_.data() + 1;
  }

 private:
  SmallBuffer<PyObject*, kInlineFields + 2> slots_;
  size_t filled_ = 0;
};

// cls(**keywords) for the names `kwnames` and the values in `arguments`. Calling a class with
// keywords makes CPython build a keyword dict and unpack it again for __init__; when the class
// is an ordinary one (metaclass type, object.__new__, __init__ a Python function) the same two
// steps type.__call__ takes are made here with the keyword names as they are.
PyObject* call_class(PyObject* cls, KeywordValues& arguments, PyObject* kwnames) {
  static const newfunc object_new =
      reinterpret_cast<newfunc>(PyType_GetSlot(&PyBaseObject_Type, Py_tp_new));
  PyObject* function_type = class_detail::python_function_type();
  auto* type = reinterpret_cast<PyTypeObject*>(cls);
  if (function_type == nullptr || Py_TYPE(cls) != &PyType_Type ||
      reinterpret_cast<newfunc>(PyType_GetSlot(type, Py_tp_new)) != object_new) {
    PyErr_Clear();
    return PyObject_Vectorcall(cls, arguments.values(), PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
  }
  PyRef init = PyRef::steal(PyObject_GetAttr(cls, init_name.get()));
  if (!init) return nullptr;
  if (reinterpret_cast<PyObject*>(Py_TYPE(init.get())) != function_type) {
    return PyObject_Vectorcall(cls, arguments.values(), PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
  }
  PyObject* no_arguments = empty_tuple();
  if (no_arguments == nullptr) return nullptr;
  PyRef instance = PyRef::steal(object_new(type, no_arguments, nullptr));
  if (!instance) return nullptr;
  PyRef result = PyRef::steal(PyObject_Vectorcall(
      init.get(), arguments.with_instance(instance.get()), 1 | PY_VECTORCALL_ARGUMENTS_OFFSET,
      kwnames));
  if (!result) return nullptr;
  if (result.get() != Py_None) {
    PyErr_Format(PyExc_TypeError, "__init__() should return None, not '%s'",
                 class_detail::dunder_name(reinterpret_cast<PyObject*>(Py_TYPE(result.get())))
                     .c_str());
    return nullptr;
  }
  return instance.release();
}

// The value of each field of a type, by position; null where the field has no value.
using FieldValues = SmallBuffer<const Value*, kInlineFields>;

// A name-registry look-up that the caller has already made for the expected complex type, so
// that the items of a repeated field share one. Null when none was made.
using Known = const ClassBindingRef*;

PyObject* convert(const Value& value, const FieldType& expected, PyObject* cls,
                  const FieldBinding* field, Known known);

const FieldType& untyped_type() {
  static const FieldType type = FieldType::simple(SimpleType::of(SimpleType::Kind::Untyped));
  return type;
}

PyObject* convert_generic(const Value& value) {
  return convert(value, untyped_type(), nullptr, nullptr, nullptr);
}

// The Schema of a Complex type; null for the other kinds and for an unresolved back reference.
const Schema* complex_schema_of(const FieldType& type) {
  return type.kind() == FieldType::Kind::Complex ? type.complex_schema() : nullptr;
}

// The binding that the name registry holds for `schema`; `holder` keeps a fresh look-up alive.
const ClassBinding* registered(const Schema& schema, Known known, ClassBindingRef& holder) {
  if (known != nullptr) return known->get();
  holder = find_binding_for_schema(schema);
  return holder.get();
}

PyObject* call_with_keywords(PyObject* cls, PyObject* keywords) {
  PyObject* no_arguments = empty_tuple();
  return no_arguments == nullptr ? nullptr : PyObject_Call(cls, no_arguments, keywords);
}

// A list of `convert_item(item)` for each item. The items are converted before the list exists,
// so that user code running meanwhile never sees a list with empty slots.
template <class Convert>
PyObject* make_list(const ValueList& items, Convert&& convert_item) {
  std::vector<PyRef> converted;
  converted.reserve(items.size());
  for (const Value& item : items) {
    converted.push_back(PyRef::steal(convert_item(item)));
    if (!converted.back()) return nullptr;
  }
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(converted.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < converted.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), converted[i].release());
  return list.release();
}

PyObject* object_dict(const Object& object) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : object) {
    PyRef name = PyRef::steal(decode_text(key));
    if (!name) return nullptr;
    PyRef item = PyRef::steal(convert_generic(value));
    if (!item || PyDict_SetItem(dict.get(), name.get(), item.get()) < 0) return nullptr;
  }
  return dict.release();
}

// A record's type and slots, read without the Record itself: a record built early is viewed
// while its owner may still be moved from place to place.
struct RecordSlots {
  const Schema& type;
  const std::optional<Value>* slots;
  size_t size;

  explicit RecordSlots(const Record& record)
      : type(record.type()), slots(record.slots().data()), size(record.size()) {}
  RecordSlots(const Schema& t, const std::optional<Value>* s, size_t n)
      : type(t), slots(s), size(n) {}
};

// The present slots of a record, keyed by the names of its own type's fields.
PyObject* slots_dict(const RecordSlots& record) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  const Schema& type = record.type;
  const size_t count = std::min(record.size, type.fields().size());
  for (size_t i = 0; i < count; ++i) {
    const std::optional<Value>& slot = record.slots[i];
    if (!slot) continue;
    PyRef name = PyRef::steal(decode_text(type.fields()[i].name));
    if (!name) return nullptr;
    PyRef item = PyRef::steal(convert_generic(*slot));
    if (!item || PyDict_SetItem(dict.get(), name.get(), item.get()) < 0) return nullptr;
  }
  return dict.release();
}

// cls(**keywords) when a class is given, else the dict itself.
PyObject* keywords_or_call(PyObject* cls, PyObject* keywords) {
  PyRef dict = PyRef::steal(keywords);
  if (!dict || cls == nullptr) return dict.release();
  return call_with_keywords(cls, dict.get());
}

// ---- instances of the user's classes -------------------------------------------------------

// Mixed items read as dicts of `kind` and `value`, the value converted by its branch's type: a
// complex child becomes an instance of its class, which is written back as it was read.
PyObject* mixed_items_list(const Value& value, const Schema& schema) {
  if (value.kind() != Value::Kind::List) return convert_generic(value);
  return make_list(value.as_list(), [&](const Value& item) -> PyObject* {
    const Object* object = item.kind() == Value::Kind::Object ? &item.as_object() : nullptr;
    const Value* kind = object != nullptr ? object->find("kind") : nullptr;
    const Value* inner = object != nullptr ? object->find("value") : nullptr;
    const MixedBranch* branch = kind != nullptr && kind->kind() == Value::Kind::String
                                    ? schema.mixed_branch(kind->as_string())
                                    : nullptr;
    if (branch == nullptr || inner == nullptr) return convert_generic(item);
    PyRef dict = PyRef::steal(PyDict_New());
    PyRef kind_object = PyRef::steal(convert_generic(*kind));
    PyRef value_object = PyRef::steal(convert(*inner, branch->type, nullptr, nullptr, nullptr));
    if (!dict || !kind_object || !value_object ||
        PyDict_SetItemString(dict.get(), "kind", kind_object.get()) < 0 ||
        PyDict_SetItemString(dict.get(), "value", value_object.get()) < 0)
      return nullptr;
    return dict.release();
  });
}

PyObject* convert_field(const Value& value, const Schema& schema, size_t position,
                        const ClassBinding* binding) {
  const Field& field = schema.field(position);
  if (schema.mixed_branches() && position == schema.mixed_items())
    return mixed_items_list(value, schema);
  const FieldBinding* field_binding =
      binding != nullptr && position < binding->fields.size() ? &binding->fields[position]
                                                              : nullptr;
  // A Complex field finds its class in the registry itself, so none is passed here.
  return convert(value, field.type, nullptr, field_binding, nullptr);
}

bool fast_construction_applies(const ClassBinding* binding, size_t field_count) {
  return binding != nullptr && binding->plain_dataclass && binding->has_kwnames &&
         !binding->fields.empty() && binding->kwnames && PyTuple_Check(binding->kwnames.get()) &&
         PyTuple_Size(binding->kwnames.get()) == static_cast<Py_ssize_t>(field_count);
}

// Every field has a value: one vectorcall with the cached keyword names, no keyword dict.
PyObject* construct_fast(PyObject* cls, const Schema& schema, const ClassBinding& binding,
                         const FieldValues& values) {
  const std::vector<Field>& fields = schema.fields();
  KeywordValues arguments(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    PyObject* item = convert_field(*values[i], schema, i, &binding);
    if (item == nullptr) return nullptr;
    arguments.push(item);
  }
  return call_class(cls, arguments, binding.kwnames.get());
}

// Fields without a value are left out, so the class's own defaults apply; init=False fields are
// assigned once the instance exists.
PyObject* construct_general(PyObject* cls, const Schema& schema, const ClassBinding* binding,
                            const FieldValues& values) {
  PyRef keywords = PyRef::steal(PyDict_New());
  if (!keywords) return nullptr;
  std::vector<std::pair<PyObject*, PyRef>> assigned_later;  // names borrowed from the binding
  const std::vector<Field>& fields = schema.fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (values[i] == nullptr) continue;
    PyRef item = PyRef::steal(convert_field(*values[i], schema, i, binding));
    if (!item) return nullptr;
    const FieldBinding* field_binding =
        binding != nullptr && i < binding->fields.size() ? &binding->fields[i] : nullptr;
    if (field_binding == nullptr || !field_binding->name) {
      PyRef name = PyRef::steal(decode_text(fields[i].name));
      if (!name || PyDict_SetItem(keywords.get(), name.get(), item.get()) < 0) return nullptr;
    } else if (field_binding->init) {
      if (PyDict_SetItem(keywords.get(), field_binding->name.get(), item.get()) < 0) return nullptr;
    } else {
      assigned_later.emplace_back(field_binding->name.get(), std::move(item));
    }
  }
  PyRef instance = PyRef::steal(call_with_keywords(cls, keywords.get()));
  if (!instance) return nullptr;
  for (const auto& [name, value] : assigned_later) {
    if (PyObject_SetAttr(instance.get(), name, value.get()) < 0) return nullptr;
  }
  return instance.release();
}

// Some fields have no value and the rest are plain keywords: one vectorcall with the names of
// the present fields, no keyword dict.
// The names of the present fields, as a tuple; the binding keeps the last one made.
PyRef present_names(const ClassBinding& binding, const FieldValues& values, size_t field_count,
                    size_t present) {
  uint64_t mask = 0;
  const bool cacheable = field_count <= 64;
  for (size_t i = 0; cacheable && i < field_count; ++i)
    mask |= values[i] != nullptr ? uint64_t{1} << i : 0;
  if (cacheable && binding.subset_names && mask == binding.subset_mask)
    return PyRef::borrow(binding.subset_names.get());
  PyRef names = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(present)));
  if (!names) return names;
  Py_ssize_t filled = 0;
  for (size_t i = 0; i < field_count; ++i) {
    if (values[i] != nullptr)
      PyTuple_SetItem(names.get(), filled++, binding.fields[i].name.new_ref());
  }
  if (cacheable) {
    binding.subset_names = PyRef::borrow(names.get());
    binding.subset_mask = mask;
  }
  return names;
}

PyObject* construct_subset(PyObject* cls, const Schema& schema, const ClassBinding& binding,
                           const FieldValues& values, size_t present) {
  const std::vector<Field>& fields = schema.fields();
  PyRef names = present_names(binding, values, fields.size(), present);
  if (!names) return nullptr;
  KeywordValues arguments(present);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (values[i] == nullptr) continue;
    PyObject* item = convert_field(*values[i], schema, i, &binding);
    if (item == nullptr) return nullptr;
    arguments.push(item);
  }
  return call_class(cls, arguments, names.get());
}

// Whether every present field is passed to the constructor under its binding's name.
bool subset_construction_applies(const ClassBinding* binding, const FieldValues& values,
                                 size_t field_count) {
  if (binding == nullptr || !binding->plain_dataclass || binding->fields.size() < field_count)
    return false;
  for (size_t i = 0; i < field_count; ++i) {
    if (values[i] == nullptr) continue;
    const FieldBinding& field = binding->fields[i];
    if (!field.init || !field.name) return false;
  }
  return true;
}

PyObject* build_instance(PyObject* cls, const Schema& schema, const ClassBinding* binding,
                         const FieldValues& values) {
  const size_t count = schema.fields().size();
  size_t present = 0;
  for (size_t i = 0; i < count; ++i) present += values[i] != nullptr ? 1 : 0;
  // Presence is settled before anything is converted: nothing is converted twice.
  if (present == count && fast_construction_applies(binding, count))
    return construct_fast(cls, schema, *binding, values);
  if (present > 0 && subset_construction_applies(binding, values, count))
    return construct_subset(cls, schema, *binding, values, present);
  return construct_general(cls, schema, binding, values);
}

// ---- captured wildcard elements ------------------------------------------------------------

// quorbin.AnyElement, or null with no exception when it cannot be had. Read from the package on
// every use, as an import would; the package is normally in sys.modules already.
PyRef any_element_class() {
  PyObject* name = quorbin_module.get();
  PyRef module = PyRef::steal(name != nullptr ? PyImport_GetModule(name) : nullptr);
  if (!module) {
    PyErr_Clear();
    module = PyRef::steal(name != nullptr ? PyImport_Import(name) : nullptr);
  }
  PyRef cls = PyRef::steal(module ? get_attribute(module.get(), any_element_attribute) : nullptr);
  if (!cls) PyErr_Clear();
  return cls;
}

PyObject* string_attributes(const Object& attributes) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : attributes) {
    if (!value.is(Value::Kind::String)) continue;
    PyRef name = PyRef::steal(decode_text(key));
    if (!name) return nullptr;
    PyRef text = PyRef::steal(decode_text(value.as_string()));
    if (!text || PyDict_SetItem(dict.get(), name.get(), text.get()) < 0) return nullptr;
  }
  return dict.release();
}

bool set_keyword(PyObject* keywords, InternedName& key, PyObject* stolen) {
  PyRef item = PyRef::steal(stolen);
  PyObject* name = key.get();
  return item && name != nullptr && PyDict_SetItem(keywords, name, item.get()) == 0;
}

PyObject* any_element(PyObject* cls, const Object& element) {
  PyRef keywords = PyRef::steal(PyDict_New());
  if (!keywords) return nullptr;
  const Value* qname = element.find("qname");
  if (qname != nullptr && qname->is(Value::Kind::String) &&
      !set_keyword(keywords.get(), qname_key, decode_text(qname->as_string()))) {
    return nullptr;
  }
  const Value* text = element.find("text");
  if (text != nullptr && text->is(Value::Kind::String) && !text->as_string().empty() &&
      !set_keyword(keywords.get(), text_key, decode_text(text->as_string()))) {
    return nullptr;
  }
  const Value* attributes = element.find("attributes");
  if (attributes != nullptr && attributes->is(Value::Kind::Object) &&
      !set_keyword(keywords.get(), attributes_key, string_attributes(attributes->as_object()))) {
    return nullptr;
  }
  const Value* children = element.find("children");
  if (children != nullptr && children->is(Value::Kind::List) &&
      !set_keyword(keywords.get(), children_key,
                   make_list(children->as_list(), convert_generic))) {
    return nullptr;
  }
  return call_with_keywords(cls, keywords.get());
}

// ---- containers ----------------------------------------------------------------------------

// The item type when `type` reads a token list. A list restricted by facets or patterns, or a
// union member that is a list, reads token lists as well.
const SimpleType* token_item_type(const SimpleType& type) {
  const SimpleType& underlying = type.underlying();
  if (underlying.kind == SimpleType::Kind::List) return &underlying.base();
  if (underlying.kind == SimpleType::Kind::Union) {
    for (const SimpleType& member : underlying.members) {
      if (const SimpleType* item = token_item_type(member)) return item;
    }
  }
  return nullptr;
}

PyObject* convert_list(const ValueList& items, const FieldType& expected,
                       const FieldBinding* field) {
  if (expected.kind() == FieldType::Kind::Simple) {
    if (const SimpleType* item_type = token_item_type(expected.simple_type())) {
      PyRef hint = list_item_hint(field);
      return make_list(items, [&](const Value& item) {
        return convert_scalar(item, *item_type, hint.get());
      });
    }
  } else if (expected.kind() == FieldType::Kind::Repeated) {
    const FieldType& inner = expected.item();
    ClassBindingRef inner_binding;
    Known known = nullptr;
    if (const Schema* schema = complex_schema_of(inner); schema != nullptr && !items.empty()) {
      inner_binding = find_binding_for_schema(*schema);
      known = &inner_binding;
    }
    PyObject* inner_class = inner_binding ? inner_binding->class_object.get() : nullptr;
    // The items of list[X] are hinted by X, not by the list annotation, so that a repeated Enum
    // or Decimal field reads back as members and Decimals rather than plain strings.
    FieldBinding item_binding;
    const FieldBinding* item_field = field;
    if (inner.kind() != FieldType::Kind::Complex) {
      if (PyRef hint = list_item_hint(field)) {
        item_binding.target = std::move(hint);
        item_binding.name = PyRef::borrow(field->name.get());
        item_field = &item_binding;
      }
    }
    return make_list(items, [&](const Value& item) {
      return convert(item, inner, inner_class, item_field, known);
    });
  }
  // Nothing says what the items are: they are not converted.
  return PyList_New(0);
}

// An object read from JSON as an instance of `cls`, its members taken by the fields' names.
PyObject* object_instance(const Object& object, const Schema& schema, PyObject* cls,
                          const ClassBinding* binding) {
  const std::vector<Field>& fields = schema.fields();
  FieldValues values(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) values[i] = object.find(fields[i].name);
  return build_instance(cls, schema, binding, values);
}

PyObject* convert_object(const Object& object, const FieldType& expected, PyObject* cls,
                         Known known) {
  const Schema* schema = complex_schema_of(expected);
  if (schema == nullptr && !object.empty() && object.find("qname") != nullptr) {
    if (PyRef any_class = any_element_class()) return any_element(any_class.get(), object);
  }
  ClassBindingRef holder;
  const ClassBinding* binding = nullptr;
  if (schema != nullptr) {
    binding = registered(*schema, known, holder);
    if (cls == nullptr && binding != nullptr) cls = binding->class_object.get();
  }
  if (cls == nullptr) return object_dict(object);
  if (schema == nullptr) return keywords_or_call(cls, object_dict(object));
  // Built early exactly as below when the class is the one registered for the type.
  if (EarlyObjects* early = EarlyObjects::installed();
      early != nullptr && binding != nullptr && cls == binding->class_object.get()) {
    if (PyObject* built = early->take(*schema, &object)) return built;
  }
  return object_instance(object, *schema, cls, binding);
}

// A record as an instance of `schema`'s class: the caller's, else the registered one.
PyObject* record_instance(const RecordSlots& record, const Schema& schema, PyObject* cls,
                          Known known) {
  ClassBindingRef holder;
  const ClassBinding* binding = registered(schema, known, holder);
  if (cls == nullptr && binding != nullptr) cls = binding->class_object.get();
  if (cls == nullptr) return slots_dict(record);
  // Built early exactly as below when the class is the one registered for the record's type.
  if (EarlyObjects* early = EarlyObjects::installed();
      early != nullptr && &schema == &record.type && binding != nullptr &&
      cls == binding->class_object.get()) {
    if (PyObject* built = early->take(schema, record.slots)) return built;
  }
  const size_t count = schema.fields().size();
  FieldValues values(count);
  for (size_t i = 0; i < count; ++i) {
    values[i] = i < record.size && record.slots[i] ? &*record.slots[i] : nullptr;
  }
  return build_instance(cls, schema, binding, values);
}

PyObject* convert_record(const Record& record, const FieldType& expected, PyObject* cls,
                         Known known) {
  const Schema* expected_schema = complex_schema_of(expected);
  if (expected_schema == nullptr) return keywords_or_call(cls, slots_dict(RecordSlots(record)));
  // A type substituted through xsi:type becomes the derived class, whatever the caller asked.
  const Schema& own = record.type();
  if (&own != expected_schema && expected_schema->is_derivation(own)) {
    if (ClassBindingRef derived = find_binding_for_schema(own))
      return record_instance(RecordSlots(record), own, derived->class_object.get(), &derived);
  }
  return record_instance(RecordSlots(record), *expected_schema, cls, known);
}

PyObject* convert_container(const Value& value, const FieldType& expected, PyObject* cls,
                            const FieldBinding* field, Known known) {
  switch (value.kind()) {
    case Value::Kind::List: return convert_list(value.as_list(), expected, field);
    case Value::Kind::Object: return convert_object(value.as_object(), expected, cls, known);
    case Value::Kind::Record: return convert_record(value.as_record(), expected, cls, known);
    default: Py_RETURN_NONE;
  }
}

PyObject* convert(const Value& value, const FieldType& expected, PyObject* cls,
                  const FieldBinding* field, Known known) {
  switch (value.kind()) {
    case Value::Kind::Null:
      Py_RETURN_NONE;
    case Value::Kind::Bool:
      return PyBool_FromLong(value.as_bool() ? 1 : 0);
    case Value::Kind::Int:
    case Value::Kind::Float:
    case Value::Kind::String: {
      const SimpleType& type = expected.kind() == FieldType::Kind::Simple
                                   ? expected.simple_type()
                                   : untyped_type().simple_type();
      PyObject* hint = field != nullptr ? field->target.get() : nullptr;
      return convert_scalar(value, type, hint);
    }
    default:
      break;
  }
  RecursionGuard guard(" while converting a document to Python objects");
  if (!guard.entered()) return nullptr;
  return convert_container(value, expected, cls, field, known);
}

}  // namespace

PyObject* to_python(const core::Value& value, const core::FieldType& expected, PyObject* cls,
                    const FieldBinding* field) {
  return convert(value, expected, cls, field, nullptr);
}

namespace {
thread_local EarlyObjects* installed_objects = nullptr;
}  // namespace

template <class Make>
bool EarlyObjects::build_keyed(const Schema& type, const void* key, Make&& make) {
  // The key belongs to this record now: an object under it is of an earlier record that was
  // replaced and freed, and must not be taken for this one.
  objects_.take(key).reset();
  if (&type != last_type_) {
    last_binding_ = find_binding_for_schema(type);
    last_type_ = &type;
  }
  const ClassBindingRef& binding = last_binding_;
  if (!binding || !binding->class_object) return true;
  RecursionGuard guard(" while converting a document to Python objects");
  if (!guard.entered()) return false;
  PyRef built = PyRef::steal(make(binding));
  if (!built) return false;
  objects_.put(key, std::move(built));
  if (!built_any(type)) types_.push_back(&type);
  return true;
}

bool EarlyObjects::build(const Schema& type, const std::optional<Value>* slots, size_t count) {
  return build_keyed(type, slots, [&](const ClassBindingRef& binding) {
    return record_instance(RecordSlots(type, slots, count), type, binding->class_object.get(),
                           &binding);
  });
}

bool EarlyObjects::build(const Schema& type, const Object& object) {
  return build_keyed(type, &object, [&](const ClassBindingRef& binding) {
    return object_instance(object, type, binding->class_object.get(), binding.get());
  });
}

bool EarlyObjects::built_any(const Schema& type) const {
  return std::find(types_.begin(), types_.end(), &type) != types_.end();
}

PyObject* EarlyObjects::take(const Schema& type, const void* key) {
  if (!built_any(type)) return nullptr;
  return objects_.take(key).release();
}

EarlyObjects::Installer::Installer(EarlyObjects* objects) : previous_(installed_objects) {
  installed_objects = objects;
}

EarlyObjects::Installer::~Installer() { installed_objects = previous_; }

EarlyObjects* EarlyObjects::installed() { return installed_objects; }

}  // namespace quorbin::binding
