// Scalars: the Python type of a Bool, Int, Float or String is chosen by the declared simple type
// and by the annotation class of the field that holds it.
#include "python/to_python_scalar.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace quorbin::binding {

using core::SimpleType;
using core::Value;

namespace {

// An attribute of a module, imported on first use and kept for the process once found. A failed
// import is not remembered: the next use tries again, as an import on every use would.
class ModuleAttribute {
 public:
  constexpr ModuleAttribute(const char* module, const char* attribute)
      : module_(module), attribute_(attribute) {}

  // Borrowed; null with the exception set when the import or the look-up fails. Never released:
  // it may outlive the interpreter's finalisation.
  [[nodiscard]] PyObject* get() {
    if (value_ != nullptr) return value_;
    PyRef module = PyRef::steal(PyImport_ImportModule(module_));
    if (!module) return nullptr;
    value_ = PyObject_GetAttrString(module.get(), attribute_);
    return value_;
  }

 private:
  const char* module_;
  const char* attribute_;
  PyObject* value_ = nullptr;
};

constinit ModuleAttribute enum_class{"enum", "Enum"};
constinit ModuleAttribute decimal_class{"decimal", "Decimal"};
constinit ModuleAttribute shim_duration{"pytrevil.models.datatype", "XmlDuration"};
constinit ModuleAttribute shim_date_time{"pytrevil.models.datatype", "XmlDateTime"};
constinit ModuleAttribute shim_date{"pytrevil.models.datatype", "XmlDate"};
constinit ModuleAttribute shim_time{"pytrevil.models.datatype", "XmlTime"};
constinit ModuleAttribute stdlib_date_time{"datetime", "datetime"};
constinit ModuleAttribute stdlib_date{"datetime", "date"};
constinit ModuleAttribute stdlib_time{"datetime", "time"};

constinit InternedName name_attribute{"__name__"};
constinit InternedName args_attribute{"__args__"};
constinit InternedName value_attribute{"__value__"};
constinit InternedName metadata_attribute{"__metadata__"};
constinit InternedName origin_attribute{"__origin__"};
constinit InternedName from_string_method{"from_string"};
constinit InternedName fromisoformat_method{"fromisoformat"};

// getattr(object, name), or null with no exception when it fails for any reason.
PyRef optional_attribute(PyObject* object, InternedName& name) {
  PyRef result = PyRef::steal(get_attribute(object, name));
  if (!result) PyErr_Clear();
  return result;
}

// A new reference to a successful result; otherwise the failure is discarded and null returned.
PyRef attempt(PyObject* result) {
  if (result == nullptr) PyErr_Clear();
  return PyRef::steal(result);
}

PyObject* call_method_one(PyObject* self, InternedName& method, PyObject* argument) {
  PyObject* name = method.get();
  if (name == nullptr) return nullptr;
  PyObject* args[3] = {nullptr, self, argument};
  return PyObject_VectorcallMethod(name, args + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

// The builtin scalar classes carry no special meaning as hints, and their names cannot change:
// answering for them without asking Python spares the common fields every look-up.
bool is_builtin_scalar_class(PyObject* hint) {
  return hint == reinterpret_cast<PyObject*>(&PyUnicode_Type) ||
         hint == reinterpret_cast<PyObject*>(&PyLong_Type) ||
         hint == reinterpret_cast<PyObject*>(&PyFloat_Type) ||
         hint == reinterpret_cast<PyObject*>(&PyBool_Type);
}

constexpr size_t kHintCacheLimit = 4096;

// What a hint class means for a scalar: whether it is an Enum, and which special name it has.
enum class HintName : uint8_t { Other, Duration, DateTime, Date, Time, Decimal };

struct HintMeaning {
  bool is_enum = false;
  HintName name = HintName::Other;
};

// Whether `hint` is a subclass of enum.Enum; any failure counts as no. `known` tells whether the
// answer is final (false when the enum module could not be had this time).
bool is_enum_class(PyObject* hint, bool& known) {
  PyObject* base = enum_class.get();
  known = base != nullptr;
  if (base == nullptr) {
    PyErr_Clear();
    return false;
  }
  const int answer = PyObject_IsSubclass(hint, base);
  if (answer < 0) PyErr_Clear();
  return answer == 1;
}

HintName hint_name(PyObject* hint) {
  PyRef name = optional_attribute(hint, name_attribute);
  if (!name || !PyUnicode_Check(name.get())) return HintName::Other;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return HintName::Other;
  }
  const std::string_view text(utf8, static_cast<size_t>(size));
  if (text == "XmlDuration") return HintName::Duration;
  if (text == "XmlDateTime") return HintName::DateTime;
  if (text == "XmlDate") return HintName::Date;
  if (text == "XmlTime") return HintName::Time;
  if (text == "Decimal") return HintName::Decimal;
  return HintName::Other;
}

// The meaning of a hint, worked out once per hint object. Hints are the annotation classes of
// bound fields (and their list items), which live as long as the bindings, so the cache stays
// small (and is capped all the same); it holds a reference to each hint so that an address is
// never reused by another object.
HintMeaning hint_meaning(PyObject* hint) {
  if (is_builtin_scalar_class(hint)) return {};
  // Never destroyed: it may outlive the interpreter's finalisation.
  static auto* const cache = new std::unordered_map<PyObject*, std::pair<PyRef, HintMeaning>>();
  if (const auto found = cache->find(hint); found != cache->end()) return found->second.second;
  bool known = false;
  HintMeaning meaning;
  meaning.is_enum = is_enum_class(hint, known);
  meaning.name = hint_name(hint);
  // The look-ups above may have run Python code that filled the entry meanwhile.
  if (known && cache->size() < kHintCacheLimit && cache->find(hint) == cache->end())
    cache->emplace(hint, std::pair(PyRef::borrow(hint), meaning));
  return meaning;
}

// An optionally signed decimal integer that fits in 64 bits.
std::optional<int64_t> parse_int64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || (digits.front() == '-' && text.front() == '+')) return std::nullopt;
  int64_t result = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return result;
}

// Enum member by value, by integer value, then by name.
PyRef enum_member(PyObject* hint, PyObject* text, std::string_view raw) {
  if (PyRef member = attempt(call_one(hint, text))) return member;
  if (const auto number = parse_int64(raw)) {
    PyRef integer = PyRef::steal(PyLong_FromLongLong(*number));
    if (!integer) {
      PyErr_Clear();
    } else if (PyRef member = attempt(call_one(hint, integer.get()))) {
      return member;
    }
  }
  return attempt(PyObject_GetItem(hint, text));
}

PyRef duration(PyObject* hint, PyObject* text) {
  if (PyRef result = attempt(call_one(hint, text))) return result;
  PyObject* shim = shim_duration.get();
  return attempt(shim != nullptr ? call_one(shim, text) : nullptr);
}

PyRef temporal(PyObject* hint, PyObject* text, ModuleAttribute& shim_class,
               ModuleAttribute& stdlib_class) {
  if (PyRef result = attempt(call_method_one(hint, from_string_method, text))) return result;
  PyObject* shim = shim_class.get();
  if (PyRef result = attempt(shim != nullptr ? call_method_one(shim, from_string_method, text)
                                             : nullptr)) {
    return result;
  }
  if (PyRef result = attempt(call_one(hint, text))) return result;
  PyObject* fallback = stdlib_class.get();
  return attempt(fallback != nullptr ? call_method_one(fallback, fromisoformat_method, text)
                                     : nullptr);
}

// A String under a hint that is neither absent nor a builtin scalar class.
PyObject* hinted_string(std::string_view raw, PyObject* hint) {
  const HintMeaning meaning = hint_meaning(hint);
  PyRef text = PyRef::steal(decode_text(raw));
  if (!text) return nullptr;
  if (meaning.is_enum) {
    if (PyRef member = enum_member(hint, text.get(), raw)) return member.release();
  }
  PyRef special;
  switch (meaning.name) {
    case HintName::Duration: special = duration(hint, text.get()); break;
    case HintName::DateTime:
      special = temporal(hint, text.get(), shim_date_time, stdlib_date_time);
      break;
    case HintName::Date: special = temporal(hint, text.get(), shim_date, stdlib_date); break;
    case HintName::Time: special = temporal(hint, text.get(), shim_time, stdlib_time); break;
    case HintName::Decimal: {
      // Unlike the other classes, a text that Decimal refuses is an error of the caller's.
      PyObject* decimal = decimal_class.get();
      return decimal != nullptr ? call_one(decimal, text.get()) : nullptr;
    }
    case HintName::Other: break;
  }
  return special ? special.release() : text.release();
}

// Looks through type aliases, Annotated and unions to the class that a field's values have.
PyRef annotation_target(PyRef annotation) {
  // A bound on the steps keeps a self-referring alias from looping.
  for (int step = 0; step < 64 && annotation; ++step) {
    PyObject* current = annotation.get();
    if (PyRef aliased = optional_attribute(current, value_attribute)) {
      annotation = std::move(aliased);
      continue;
    }
    if (optional_attribute(current, metadata_attribute)) {
      annotation = optional_attribute(current, origin_attribute);
      continue;
    }
    PyRef union_name;
    if (PyRef origin = optional_attribute(current, origin_attribute)) {
      union_name = optional_attribute(origin.get(), name_attribute);
    } else {
      union_name = PyRef::steal(PyType_GetName(Py_TYPE(current)));
      if (!union_name) PyErr_Clear();
    }
    const bool is_union =
        union_name && PyUnicode_Check(union_name.get()) &&
        (PyUnicode_CompareWithASCIIString(union_name.get(), "Union") == 0 ||
         PyUnicode_CompareWithASCIIString(union_name.get(), "UnionType") == 0);
    if (!is_union) return annotation;
    PyRef members = optional_attribute(current, args_attribute);
    if (!members || !PyTuple_Check(members.get())) return annotation;
    PyRef chosen;
    const Py_ssize_t count = PyTuple_Size(members.get());
    for (Py_ssize_t i = 0; i < count && !chosen; ++i) {
      PyObject* member = PyTuple_GetItem(members.get(), i);
      PyRef member_name = optional_attribute(member, name_attribute);
      if (member_name && PyUnicode_Check(member_name.get()) &&
          PyUnicode_CompareWithASCIIString(member_name.get(), "NoneType") == 0) {
        continue;
      }
      chosen = PyRef::borrow(member);
    }
    if (!chosen) return annotation;
    annotation = std::move(chosen);
  }
  return annotation;
}

}  // namespace

PyObject* call_one(PyObject* callable, PyObject* argument) {
  PyObject* args[2] = {nullptr, argument};
  return PyObject_Vectorcall(callable, args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

PyObject* decode_text(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                              "surrogateescape");
}

PyObject* convert_scalar(const Value& value, const SimpleType& type, PyObject* hint) {
  switch (value.kind()) {
    case Value::Kind::Bool:
      return PyBool_FromLong(value.as_bool() ? 1 : 0);
    case Value::Kind::Float:
      return PyFloat_FromDouble(value.as_float());
    case Value::Kind::Int: {
      PyRef number = PyRef::steal(PyLong_FromLongLong(value.as_int()));
      if (!number || hint == nullptr || !hint_meaning(hint).is_enum) return number.release();
      if (PyRef member = attempt(call_one(hint, number.get()))) return member.release();
      return number.release();
    }
    case Value::Kind::String: {
      const std::string& raw = value.as_string();
      if (type.underlying().kind == SimpleType::Kind::Integer) {
        // int() rather than a 64-bit read: integer texts may have any number of digits.
        PyRef text = PyRef::steal(decode_text(raw));
        if (!text) return nullptr;
        return call_one(reinterpret_cast<PyObject*>(&PyLong_Type), text.get());
      }
      if (hint == nullptr || is_builtin_scalar_class(hint)) return decode_text(raw);
      return hinted_string(raw, hint);
    }
    default:
      Py_RETURN_NONE;
  }
}

PyRef list_item_hint(const FieldBinding* field) {
  if (field == nullptr || !field->target) return {};
  PyRef args = optional_attribute(field->target.get(), args_attribute);
  if (!args) return {};
  PyRef index = PyRef::steal(PyLong_FromLong(0));
  if (!index) {
    PyErr_Clear();
    return {};
  }
  PyRef first = attempt(PyObject_GetItem(args.get(), index.get()));
  if (!first) return {};
  return annotation_target(std::move(first));
}

}  // namespace quorbin::binding
