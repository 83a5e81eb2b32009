#pragma once

// Scalars, token lists, captured elements and string maps for the conversion of Python objects
// into instance values. Internal to from_python*.cc. Each function returns nullopt with the
// Python exception set on failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/value.h"
#include "core/schema/simple_type.h"
#include "python/interned_name.h"
#include "python/py_api.h"
#include "python/py_ref.h"

namespace quorbin::binding::from_python_detail {

// Attribute names used per object, interned once.
using Identifier = InternedName;

// getattr(object, name), or null with every error cleared: a field or a part of a captured
// element that cannot be read counts as not given.
[[nodiscard]] PyRef attribute_or_null(PyObject* object, PyObject* name);
[[nodiscard]] PyRef attribute_or_null(PyObject* object, Identifier& name);

// What a conversion learns about the types of the scalars it meets, each type examined once
// per conversion (a class changed between two calls is examined afresh). Needs the interpreter
// lock.
class ValueLookup {
 public:
  // Sets `attribute` to the attribute `value` that enum members and similar wrappers carry when
  // `object` has one, else leaves it empty: the object then stands for itself. Most scalars (a
  // Decimal, a date) have none, and asking for it would raise and clear an AttributeError per
  // field; so a type whose instances cannot have the attribute is not asked. An enum member's
  // value is asked once per conversion. A missing attribute is no error; any other error raised
  // by reading it is (false with the exception set).
  [[nodiscard]] bool read(PyObject* object, PyRef& attribute);

  // What str() gives for a value of the shim's lexical types (dates, times, durations), read
  // where their __str__ reads it, without running it; empty when `object` is of another type or
  // that would not be a str (str() then says what it says).
  [[nodiscard]] PyRef lexical_text(PyObject* object);

 private:
  struct TypeFacts {
    PyRef type;
    bool may_have_value;
    bool enum_members;  // its instances are enum members: their values are remembered
    bool lexical;       // its str() is the shim's
  };
  // The facts of `type`, or null when too many types were met to keep them all.
  [[nodiscard]] const TypeFacts* facts(PyObject* type);

  // Types examined so far. The references keep each type alive, so that no address is reused
  // for another type while the conversion lasts.
  std::vector<TypeFacts> types_;
  size_t last_ = 0;  // the entry found last
  // Enum members met so far, with their values.
  std::vector<std::pair<PyRef, PyRef>> members_;
};

// Calls `visit` (returning false to stop) with each item of a list, read by index and held for
// the call. The length is taken once, and each index is checked against the list as it is now,
// since visiting an item may run code that shortens it. False when a visit was.
template <class Visit>
[[nodiscard]] bool each_list_item(PyObject* list, Visit&& visit) {
  const Py_ssize_t length = PyList_Size(list);
  for (Py_ssize_t i = 0; i < length && i < PyList_Size(list); ++i) {
    PyRef item = PyRef::borrow(PyList_GetItem(list, i));
    if (!visit(item.get())) return false;
  }
  return true;
}

// Raises TypeError "{what} must be {expected}, not {type of object}".
void raise_wrong_type(const char* what, const char* expected, PyObject* object);

// The UTF-8 text of a str (lone surrogates raise the interpreter's UnicodeEncodeError).
[[nodiscard]] bool utf8_of(PyObject* str, std::string& out);

// The text of a value: str() of its attribute `value` when `lookup` is given and it has one (as
// enum members do), else str() of the value.
[[nodiscard]] bool text_of(PyObject* value, ValueLookup* lookup, std::string& out);

// A scalar's text where it lies: in a str that `keep` holds (or the caller does), or in
// `digits`. Not movable: the view may point into it.
struct ScalarText {
  ScalarText() = default;
  ScalarText(const ScalarText&) = delete;
  ScalarText& operator=(const ScalarText&) = delete;

  PyRef keep;
  char digits[24];
  std::string_view view;
};

// text_of without the copy: the view stays valid while `out` and `value` live.
[[nodiscard]] bool text_view_of(PyObject* value, ValueLookup* lookup, ScalarText& out);

// The numbers and truth values of scalar fields, written over `out`; false with the Python
// exception set. Int by the interpreter's signed 64-bit conversion (of `value`'s attribute
// `value` when `lookup` is given and it has one); Float by its float conversion; Bool from a
// bool only.
[[nodiscard]] bool int_of(PyObject* value, ValueLookup* lookup, int64_t& out);
[[nodiscard]] bool float_of(PyObject* value, double& out);
[[nodiscard]] bool bool_of(PyObject* value, bool& out);

// The scalar conversions below write their result over `out` and return true, or return false
// with the Python exception set.
// Int by the interpreter's signed 64-bit conversion (of `value`'s attribute `value` when
// `lookup` is given and it has one); Float by its float conversion; Bool from a bool only.
[[nodiscard]] bool int_value(PyObject* value, ValueLookup* lookup, core::Value& out);
[[nodiscard]] bool float_value(PyObject* value, core::Value& out);
[[nodiscard]] bool bool_value(PyObject* value, core::Value& out);
// A String of the text of `value`.
[[nodiscard]] bool string_value(PyObject* value, ValueLookup* lookup, core::Value& out);

// The token list of a Python list: each item's text checked for XML whitespace and parsed as
// `item_type` (`field` names the field in parse errors, raised as ValueError).
[[nodiscard]] std::optional<core::Value> token_list(PyObject* list,
                                                    const core::SimpleType& item_type,
                                                    std::string_view field, ValueLookup& lookup);

// An Object of Strings from a dict whose keys and values are all str (else TypeError).
[[nodiscard]] std::optional<core::Value> string_map(PyObject* dict);

// A captured element from an object with qname/text/attributes/children, or with
// tag/text/attrib (element-tree elements); a str gives a String and anything else Null.
[[nodiscard]] std::optional<core::Value> captured_element(PyObject* object);

// Whether a bool is written in its XSD form: for a boolean under patterns or facets, or a union
// with a boolean member (Python's "True" would match no pattern and no member).
[[nodiscard]] bool takes_bool(const core::SimpleType& type);

// The item type of a token-list type (facets and patterns looked through), or null.
[[nodiscard]] const core::SimpleType* token_item_type(const core::SimpleType& type);

}  // namespace quorbin::binding::from_python_detail
