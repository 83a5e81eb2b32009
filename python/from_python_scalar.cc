// Scalars, token lists, captured elements and string maps from Python objects.
#include "python/from_python_scalar.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "core/schema/lexical.h"
#include "python/class_internal.h"
#include "python/errors.h"
#include "python/recursion_guard.h"
#include "python/type_namespaces.h"

namespace quorbin::binding::from_python_detail {

using core::Object;
using core::SimpleType;
using core::Value;
using core::ValueList;

namespace {

constinit Identifier value_name{"value"};
constinit Identifier qname_name{"qname"};
constinit Identifier tag_name{"tag"};
constinit Identifier text_name{"text"};
constinit Identifier attributes_name{"attributes"};
constinit Identifier attrib_name{"attrib"};
constinit Identifier children_name{"children"};

constinit Identifier dictoffset_name{"__dictoffset__"};
constinit Identifier str_name{"__str__"};
constinit Identifier text_slot_name{"_text"};

// Built-in scalars have no attribute `value`.
bool plain_scalar(PyObject* object) {
  return PyUnicode_CheckExact(object) || PyLong_CheckExact(object) ||
         PyFloat_CheckExact(object) || PyBool_Check(object);
}

// Whether instances of `type` could have an attribute `value`. They cannot when the type looks
// attributes up the generic way (no __getattr__ or __getattribute__ of its own), its instances
// have no dict, and no class of its method resolution order defines the name. Only the type and
// its bases are read, never an instance. Anything unexpected answers yes: the attribute is then
// simply asked for.
bool instances_may_have_value(PyObject* type) {
  auto* type_object = reinterpret_cast<PyTypeObject*>(type);
  if (PyType_GetSlot(type_object, Py_tp_getattro) !=
      reinterpret_cast<void*>(&PyObject_GenericGetAttr))
    return true;
  PyObject* dictoffset = dictoffset_name.get();
  if (dictoffset == nullptr) {
    PyErr_Clear();
    return true;
  }
  PyRef offset = PyRef::steal(PyObject_GetAttr(type, dictoffset));
  if (!offset || !PyLong_Check(offset.get()) || PyLong_AsLongLong(offset.get()) != 0) {
    PyErr_Clear();
    return true;
  }
  return mro_may_define(type, value_name.get());
}

// Whether instances of `type` are enum members that look their attributes up the generic way,
// so that a member's value stays what it was while a conversion lasts.
bool holds_enum_members(PyObject* type) {
  PyObject* base = class_detail::enum_base_class();
  const int derived = base != nullptr ? PyObject_IsSubclass(type, base) : -1;
  if (derived < 0) PyErr_Clear();
  return derived == 1 && PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_getattro) ==
                             reinterpret_cast<void*>(&PyObject_GenericGetAttr);
}

// Whether the str() of instances of `type` is the shim's lexical __str__, which returns the
// attribute `_text`.
bool has_shim_str(PyObject* type) {
  PyObject* shim = class_detail::shim_lexical_str();
  PyObject* name = str_name.get();
  PyRef own = PyRef::steal(shim != nullptr && name != nullptr ? PyObject_GetAttr(type, name)
                                                               : nullptr);
  if (!own) PyErr_Clear();
  return own && own.get() == shim;
}

// Enough for the scalar types of any real document; a conversion that meets more simply asks
// the rest for their attribute and their str().
constexpr size_t kMaxExaminedTypes = 16;
// Enough for the enumerations of real documents; further members are asked each time.
constexpr size_t kMaxRememberedMembers = 64;

bool has_xml_whitespace(std::string_view text) {
  return text.find_first_of(" \t\r\n") != std::string_view::npos;
}

// The text of one token-list item: "true"/"false" for Bool items, else str() of the item's
// `value` or of the item.
bool token_text(PyObject* item, const SimpleType& item_type, ValueLookup& lookup,
                std::string& out) {
  PyRef attribute;
  if (!lookup.read(item, attribute)) return false;
  PyObject* source = attribute ? attribute.get() : item;
  if (PyBool_Check(source) && takes_bool(item_type)) {
    out = source == Py_True ? "true" : "false";
    return true;
  }
  if (item_type.underlying().kind == SimpleType::Kind::Bool) {
    raise_wrong_type("list item", "bool", source);
    return false;
  }
  if (PyFloat_Check(source) && item_type.underlying().kind == SimpleType::Kind::Float) {
    const double number = PyFloat_AsDouble(source);
    out.clear();
    core::write_float(number, out);  // XSD's INF and NaN, not Python's "inf"
    return true;
  }
  return text_of(source, nullptr, out);
}

// An optional str part of a captured element: absent when unreadable or None.
bool optional_text(PyObject* object, Identifier& name, Object& element, const char* key) {
  PyRef text = attribute_or_null(object, name);
  if (!text || text.get() == Py_None) return true;
  if (!PyUnicode_Check(text.get())) {
    raise_wrong_type(key, "str", text.get());
    return false;
  }
  std::string utf8;
  if (!utf8_of(text.get(), utf8)) return false;
  element.insert_new(key, Value::string(std::move(utf8)));
  return true;
}

// The attribute map of a captured element: absent when unreadable or not a dict.
bool optional_attributes(PyObject* object, Identifier& name, Object& element) {
  PyRef attributes = attribute_or_null(object, name);
  if (!attributes || !PyDict_Check(attributes.get())) return true;
  auto map = string_map(attributes.get());
  if (!map) return false;
  element.insert_new("attributes", std::move(*map));
  return true;
}

bool convert_children(PyObject* children, ValueList& out) {
  for (Py_ssize_t i = 0; i < PyList_Size(children); ++i) {
    PyRef child = PyRef::borrow(PyList_GetItem(children, i));
    auto value = captured_element(child.get());
    if (!value) return false;
    out.push_back(std::move(*value));
  }
  return true;
}

// Children are captured elements in their turn: an element that contains itself must end in
// RecursionError, not in a stack overflow.
bool optional_children(PyObject* object, Object& element) {
  PyRef children = attribute_or_null(object, children_name);
  if (!children || !PyList_Check(children.get())) return true;
  ValueList items;
  items.reserve(static_cast<size_t>(PyList_Size(children.get())));
  {
    RecursionGuard guard(" while converting a captured element");
    if (!guard.entered() || !convert_children(children.get(), items)) return false;
  }
  element.insert_new("children", Value::list(std::move(items)));
  return true;
}

enum class NameRead : uint8_t { Missing, Found, Failed };

// The element's name from attribute `name`: missing when unreadable or None (the object is not
// of this shape), else it must be a str.
NameRead element_name(PyObject* object, Identifier& name, const char* what, std::string& out) {
  PyRef text = attribute_or_null(object, name);
  if (!text || text.get() == Py_None) return NameRead::Missing;
  if (!PyUnicode_Check(text.get())) {
    raise_wrong_type(what, "str", text.get());
    return NameRead::Failed;
  }
  return utf8_of(text.get(), out) ? NameRead::Found : NameRead::Failed;
}

// A captured element named `qname`, with its text and attribute map read from `object`.
std::optional<Value> element_parts(PyObject* object, std::string qname,
                                   Identifier& attributes, bool with_children) {
  Object element;
  element.insert_new("qname", Value::string(std::move(qname)));
  if (!optional_text(object, text_name, element, "text") ||
      !optional_attributes(object, attributes, element) ||
      (with_children && !optional_children(object, element))) {
    return std::nullopt;
  }
  return Value::object(std::move(element));
}

std::optional<Value> character_data(PyObject* str) {
  std::string text;
  if (!utf8_of(str, text)) return std::nullopt;
  return Value::string(std::move(text));
}

}  // namespace

PyRef attribute_or_null(PyObject* object, PyObject* name) {
  PyRef value = PyRef::steal(name != nullptr ? PyObject_GetAttr(object, name) : nullptr);
  if (!value) PyErr_Clear();
  return value;
}

PyRef attribute_or_null(PyObject* object, Identifier& name) {
  return attribute_or_null(object, name.get());
}

void raise_wrong_type(const char* what, const char* expected, PyObject* object) {
  PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(object)));
  if (type_name) {
    PyErr_Format(PyExc_TypeError, "%s must be %s, not %U", what, expected, type_name.get());
  } else {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "%s must be %s", what, expected);
  }
}

bool utf8_of(PyObject* str, std::string& out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) return false;
  out.assign(data, static_cast<size_t>(size));
  return true;
}

bool ValueLookup::read(PyObject* object, PyRef& attribute) {
  if (plain_scalar(object)) return true;
  const TypeFacts* known = facts(reinterpret_cast<PyObject*>(Py_TYPE(object)));
  if (known != nullptr && !known->may_have_value) return true;
  const bool remembered = known != nullptr && known->enum_members;
  if (remembered) {
    for (const auto& [member, value] : members_) {
      if (member.get() != object) continue;
      attribute = PyRef::borrow(value.get());
      return true;
    }
  }
  PyObject* name = value_name.get();
  if (name == nullptr) return false;
  attribute = PyRef::steal(PyObject_GetAttr(object, name));
  if (attribute) {
    if (remembered && members_.size() < kMaxRememberedMembers)
      members_.emplace_back(PyRef::borrow(object), PyRef::borrow(attribute.get()));
    return true;
  }
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
  PyErr_Clear();
  return true;
}

PyRef ValueLookup::lexical_text(PyObject* object) {
  const TypeFacts* known = facts(reinterpret_cast<PyObject*>(Py_TYPE(object)));
  if (known == nullptr || !known->lexical) return {};
  PyObject* name = text_slot_name.get();
  PyRef text = PyRef::steal(name != nullptr ? PyObject_GetAttr(object, name) : nullptr);
  if (text && PyUnicode_Check(text.get())) return text;
  PyErr_Clear();
  return {};
}

const ValueLookup::TypeFacts* ValueLookup::facts(PyObject* type) {
  // A value's type is asked for twice in a row (its attribute, then its text).
  if (last_ < types_.size() && types_[last_].type.get() == type) return &types_[last_];
  for (size_t i = 0; i < types_.size(); ++i) {
    if (types_[i].type.get() != type) continue;
    last_ = i;
    return &types_[i];
  }
  if (types_.size() == kMaxExaminedTypes) return nullptr;
  const bool may = instances_may_have_value(type);
  types_.push_back({PyRef::borrow(type), may, may && holds_enum_members(type),
                    has_shim_str(type)});
  last_ = types_.size() - 1;
  return &types_.back();
}

bool text_view_of(PyObject* value, ValueLookup* lookup, ScalarText& out) {
  PyRef attribute;
  if (lookup != nullptr && !lookup->read(value, attribute)) return false;
  if (attribute) value = attribute.get();
  Py_ssize_t size = 0;
  const char* data = nullptr;
  if (PyUnicode_CheckExact(value)) {
    out.keep = std::move(attribute);
    data = PyUnicode_AsUTF8AndSize(value, &size);
    if (data == nullptr) return false;
    out.view = std::string_view(data, static_cast<size_t>(size));
    return true;
  }
  // An int's str() is its decimal digits: written here without making a str first.
  if (PyLong_CheckExact(value)) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow == 0 && !(number == -1 && PyErr_Occurred() != nullptr)) {
      const auto end = std::to_chars(out.digits, out.digits + sizeof out.digits, number).ptr;
      out.view = std::string_view(out.digits, static_cast<size_t>(end - out.digits));
      return true;
    }
    PyErr_Clear();
  }
  out.keep = lookup != nullptr ? lookup->lexical_text(value) : PyRef();
  if (!out.keep) out.keep = PyRef::steal(PyObject_Str(value));
  if (!out.keep) return false;
  data = PyUnicode_AsUTF8AndSize(out.keep.get(), &size);
  if (data == nullptr) return false;
  out.view = std::string_view(data, static_cast<size_t>(size));
  return true;
}

bool text_of(PyObject* value, ValueLookup* lookup, std::string& out) {
  ScalarText text;
  if (!text_view_of(value, lookup, text)) return false;
  out.assign(text.view);
  return true;
}

bool int_of(PyObject* value, ValueLookup* lookup, int64_t& out) {
  PyRef attribute;
  if (lookup != nullptr && !lookup->read(value, attribute)) return false;
  const long long number = PyLong_AsLongLong(attribute ? attribute.get() : value);
  if (number == -1 && PyErr_Occurred() != nullptr) return false;
  out = static_cast<int64_t>(number);
  return true;
}

bool float_of(PyObject* value, double& out) {
  out = PyFloat_AsDouble(value);
  return !(out == -1.0 && PyErr_Occurred() != nullptr);
}

bool bool_of(PyObject* value, bool& out) {
  if (!PyBool_Check(value)) {
    raise_wrong_type("the value of a bool field", "bool", value);
    return false;
  }
  out = value == Py_True;
  return true;
}

bool int_value(PyObject* value, ValueLookup* lookup, Value& out) {
  int64_t number = 0;
  if (!int_of(value, lookup, number)) return false;
  out = Value::integer(number);
  return true;
}

bool float_value(PyObject* value, Value& out) {
  double number = 0;
  if (!float_of(value, number)) return false;
  out = Value::floating(number);
  return true;
}

bool bool_value(PyObject* value, Value& out) {
  bool truth = false;
  if (!bool_of(value, truth)) return false;
  out = Value::boolean(truth);
  return true;
}

bool string_value(PyObject* value, ValueLookup* lookup, Value& out) {
  // The text goes straight into the String's own buffer.
  if (!out.is(Value::Kind::String)) out = Value::string(std::string());
  return text_of(value, lookup, out.as_string());
}

std::optional<Value> token_list(PyObject* list, const SimpleType& item_type,
                                std::string_view field, ValueLookup& lookup) {
  if (!PyList_Check(list)) {
    raise_wrong_type("a token list", "list", list);
    return std::nullopt;
  }
  ValueList items;
  items.reserve(static_cast<size_t>(PyList_Size(list)));
  std::string text;
  // The list is read by index: str() of an item may run code that changes the list.
  for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) {
    PyRef item = PyRef::borrow(PyList_GetItem(list, i));
    if (!token_text(item.get(), item_type, lookup, text)) return std::nullopt;
    if (text.empty() || has_xml_whitespace(text)) {
      raise_value_error("List item cannot contain XML whitespace");
      return std::nullopt;
    }
    auto parsed = core::read_scalar(text, item_type, field);
    if (!parsed) {
      raise_core_error(parsed.error());
      return std::nullopt;
    }
    items.push_back(std::move(*parsed));
  }
  return Value::list(std::move(items));
}

std::optional<Value> string_map(PyObject* dict) {
  Object map;
  map.reserve(static_cast<size_t>(PyDict_Size(dict)));
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  std::string key_text;
  std::string value_text;
  // Nothing below runs Python code, so the dict cannot change while it is walked.
  while (PyDict_Next(dict, &position, &key, &value)) {
    if (!PyUnicode_Check(key) || !PyUnicode_Check(value)) {
      raise_wrong_type("attribute names and values", "str",
                       PyUnicode_Check(key) ? value : key);
      return std::nullopt;
    }
    if (!utf8_of(key, key_text) || !utf8_of(value, value_text)) return std::nullopt;
    // Keys of a dict are distinct strs, hence distinct texts.
    map.insert_new(key_text, Value::string(value_text));
  }
  return Value::object(std::move(map));
}

std::optional<Value> captured_element(PyObject* object) {
  if (PyUnicode_CheckExact(object)) return character_data(object);
  std::string name;
  switch (element_name(object, qname_name, "qname", name)) {
    case NameRead::Found: return element_parts(object, std::move(name), attributes_name, true);
    case NameRead::Failed: return std::nullopt;
    case NameRead::Missing: break;
  }
  // Element-tree elements: tag, text and attrib; their children are not taken.
  switch (element_name(object, tag_name, "tag", name)) {
    case NameRead::Found: return element_parts(object, std::move(name), attrib_name, false);
    case NameRead::Failed: return std::nullopt;
    case NameRead::Missing: break;
  }
  if (PyUnicode_Check(object)) return character_data(object);
  return Value::null();
}

bool takes_bool(const SimpleType& type) {
  const SimpleType& underlying = type.underlying();
  if (underlying.kind == SimpleType::Kind::Bool) return true;
  if (underlying.kind != SimpleType::Kind::Union) return false;
  return std::ranges::any_of(underlying.members, [](const SimpleType& member) {
    return member.underlying().kind == SimpleType::Kind::Bool;
  });
}

const SimpleType* token_item_type(const SimpleType& type) {
  const SimpleType& underlying = type.underlying();
  return underlying.kind == SimpleType::Kind::List ? &underlying.base() : nullptr;
}

}  // namespace quorbin::binding::from_python_detail
