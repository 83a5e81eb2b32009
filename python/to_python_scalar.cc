// Scalars: the Python type of a Bool, Int, Float or String is chosen by the declared simple type
// and by the annotation class of the field that holds it.
#include "python/to_python_scalar.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python/exact_decimal.h"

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
constinit InternedName new_method{"__new__"};
constinit InternedName value_map_attribute{"_value2member_map_"};
constinit InternedName text_slot{"_text"};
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
  // The value map of an Enum made by the standard metaclass whose __new__ is Enum's own: calling
  // such a class with a value looks the value up in this map before anything else.
  PyRef value_map;
  // The same map by UTF-8 text, when it is small and each key is a str: a text is then found
  // without making a str and hashing it. Valid while the map keeps `map_size` entries; maps
  // only grow (Flag adds members as they are asked for) and never change an entry.
  std::vector<std::pair<std::string, PyRef>> text_members;
  Py_ssize_t map_size = -1;
};

constexpr Py_ssize_t kMaxTextMembers = 32;

// Fills `meaning`'s members by text from its value map, or leaves them empty.
void index_members_by_text(HintMeaning& meaning) {
  PyObject* map = meaning.value_map.get();
  const Py_ssize_t size = map != nullptr ? PyDict_Size(map) : 0;
  if (size == 0 || size > kMaxTextMembers) return;
  std::vector<std::pair<std::string, PyRef>> members;
  Py_ssize_t at = 0;
  PyObject* key = nullptr;
  PyObject* member = nullptr;
  while (PyDict_Next(map, &at, &key, &member)) {
    if (!PyUnicode_CheckExact(key)) return;
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(key, &length);
    if (utf8 == nullptr) {  // a lone surrogate: no text read from a document equals it
      PyErr_Clear();
      return;
    }
    members.emplace_back(std::string(utf8, static_cast<size_t>(length)), PyRef::borrow(member));
  }
  meaning.text_members = std::move(members);
  meaning.map_size = size;
}

// The member whose value is the str of `raw`, as the value map gives it; null when the table
// cannot tell, without an exception.
PyObject* member_by_text(const HintMeaning& meaning, std::string_view raw) {
  if (meaning.text_members.empty() || PyDict_Size(meaning.value_map.get()) != meaning.map_size)
    return nullptr;
  for (const auto& [text, member] : meaning.text_members)
    if (text == raw) return member.new_ref();
  return nullptr;
}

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

PyRef standard_value_map(PyObject* hint) {
  PyObject* base = enum_class.get();
  if (base == nullptr) {
    PyErr_Clear();
    return {};
  }
  if (Py_TYPE(hint) != Py_TYPE(base)) return {};
  PyRef own_new = optional_attribute(hint, new_method);
  PyRef enum_new = optional_attribute(base, new_method);
  if (!own_new || own_new.get() != enum_new.get()) return {};
  PyRef map = optional_attribute(hint, value_map_attribute);
  if (!map || !PyDict_Check(map.get())) return {};
  return map;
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

// The values of a record's few hinted fields alternate: the meanings found last are kept by the
// hint's address, pointing into the cache below.
struct RecentMeaning {
  PyObject* hint = nullptr;
  const HintMeaning* meaning = nullptr;
};
std::array<RecentMeaning, 8> recent_meanings;
const HintMeaning no_meaning;

// The meaning of a hint, worked out once per hint object. Hints are the annotation classes of
// bound fields (and their list items), which live as long as the bindings, so the cache stays
// small (and is capped all the same); it holds a reference to each hint so that an address is
// never reused by another object. Cached entries are never removed, so `recent` may point to
// one.
[[gnu::noinline]] const HintMeaning& cached_hint_meaning(PyObject* hint, RecentMeaning& recent) {
  // Never destroyed: it may outlive the interpreter's finalisation.
  static auto* const cache = new std::unordered_map<PyObject*, std::pair<PyRef, HintMeaning>>();
  if (const auto found = cache->find(hint); found != cache->end()) {
    recent = {hint, &found->second.second};
    return found->second.second;
  }
  bool known = false;
  // The last answer that could not be cached lives here; never destroyed, like the cache.
  static auto* const uncached = new HintMeaning();
  HintMeaning meaning;
  meaning.is_enum = is_enum_class(hint, known);
  meaning.name = hint_name(hint);
  if (meaning.is_enum) meaning.value_map = standard_value_map(hint);
  index_members_by_text(meaning);
  // The look-ups above may have run Python code that filled the entry meanwhile.
  if (const auto found = cache->find(hint); found != cache->end()) return found->second.second;
  if (known && cache->size() < kHintCacheLimit)
    return cache->emplace(hint, std::pair(PyRef::borrow(hint), std::move(meaning)))
        .first->second.second;
  *uncached = std::move(meaning);
  return *uncached;
}

const HintMeaning& hint_meaning(PyObject* hint) {
  if (is_builtin_scalar_class(hint)) return no_meaning;
  const auto address = reinterpret_cast<uintptr_t>(hint);
  RecentMeaning& recent = recent_meanings[((address >> 4) ^ (address >> 9)) % 8];
  if (hint == recent.hint) return *recent.meaning;
  return cached_hint_meaning(hint, recent);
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

// hint(value), the call spared when the standard value map answers.
PyRef enum_call(PyObject* hint, PyObject* value) {
  if (PyObject* map = hint_meaning(hint).value_map.get()) {
    if (PyObject* member = PyDict_GetItemWithError(map, value)) return PyRef::borrow(member);
    PyErr_Clear();
  }
  return attempt(call_one(hint, value));
}

// Enum member by value, by integer value, then by name.
PyRef enum_member(PyObject* hint, PyObject* text, std::string_view raw) {
  if (PyRef member = enum_call(hint, text)) return member;
  if (const auto number = parse_int64(raw)) {
    PyRef integer = PyRef::steal(PyLong_FromLongLong(*number));
    if (!integer) {
      PyErr_Clear();
    } else if (PyRef member = enum_call(hint, integer.get())) {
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

int digit_value(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// The value of the two ASCII digits at `at`, or -1.
int two_digits(std::string_view text, size_t at) {
  const int high = digit_value(text[at]);
  const int low = digit_value(text[at + 1]);
  return high < 0 || low < 0 ? -1 : high * 10 + low;
}

// Whether `text` is a plain date the shim's XmlDate accepts: YYYY-MM-DD with a four-digit year,
// optionally followed by Z or +hh:mm/-hh:mm, on the proleptic Gregorian calendar. A false answer
// only means that the shim has to decide.
bool is_plain_date(std::string_view text) {
  if (text.size() != 10 && text.size() != 11 && text.size() != 16) return false;
  if (text[4] != '-' || text[7] != '-') return false;
  const int century = two_digits(text, 0);
  const int year_low = two_digits(text, 2);
  const int month = two_digits(text, 5);
  const int day = two_digits(text, 8);
  if (century < 0 || year_low < 0 || month < 1 || month > 12 || day < 1) return false;
  const int year = century * 100 + year_low;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > (month == 2 && leap ? 29 : kDays[month - 1])) return false;
  if (text.size() == 10) return true;
  if (text.size() == 11) return text[10] == 'Z';
  if ((text[10] != '+' && text[10] != '-') || text[13] != ':') return false;
  const int zone_hour = two_digits(text, 11);
  const int zone_minute = two_digits(text, 14);
  return zone_hour >= 0 && zone_minute >= 0 && zone_minute <= 59 &&
         (zone_hour < 14 || (zone_hour == 14 && zone_minute == 0));
}

// The shim's XmlDate of a plain date, made as its constructor makes it (the text kept as given)
// without running the lexical check in Python again. Null without an exception when it does not
// apply: another class, a text of another form.
PyRef plain_shim_date(PyObject* hint, PyObject* text, std::string_view raw) {
  PyObject* shim = shim_date.get();
  if (shim == nullptr) {
    PyErr_Clear();
    return {};
  }
  if (hint != shim || !PyType_Check(hint) || !is_plain_date(raw)) return {};
  static PyObject* no_arguments = nullptr;  // kept for the process
  if (no_arguments == nullptr && (no_arguments = PyTuple_New(0)) == nullptr) {
    PyErr_Clear();
    return {};
  }
  PyRef instance = attempt(
      PyType_GenericNew(reinterpret_cast<PyTypeObject*>(hint), no_arguments, nullptr));
  PyObject* slot = text_slot.get();
  if (!instance || slot == nullptr || PyObject_SetAttr(instance.get(), slot, text) < 0) {
    PyErr_Clear();
    return {};
  }
  return instance;
}

// A String under a hint that is neither absent nor a builtin scalar class.
PyObject* hinted_string(std::string_view raw, PyObject* hint) {
  // Copied: the look-ups below may run Python code and ask for other meanings.
  const HintMeaning& meaning = hint_meaning(hint);
  const bool is_enum = meaning.is_enum;
  const HintName name = meaning.name;
  if (is_enum) {
    if (PyObject* member = member_by_text(meaning, raw)) return member;
  }
  if (name == HintName::Decimal && !is_enum) {
    if (PyObject* exact = plain_decimal(raw)) return exact;
    if (PyErr_Occurred()) return nullptr;
  }
  PyRef text = PyRef::steal(decode_text(raw));
  if (!text) return nullptr;
  if (is_enum) {
    if (PyRef member = enum_member(hint, text.get(), raw)) return member.release();
  }
  PyRef special;
  switch (name) {
    case HintName::Duration: special = duration(hint, text.get()); break;
    case HintName::DateTime:
      special = temporal(hint, text.get(), shim_date_time, stdlib_date_time);
      break;
    case HintName::Date:
      special = plain_shim_date(hint, text.get(), raw);
      if (!special) special = temporal(hint, text.get(), shim_date, stdlib_date);
      break;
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
      if (PyRef member = enum_call(hint, number.get())) return member.release();
      return number.release();
    }
    case Value::Kind::String: {
      const std::string& raw = value.as_string();
      if (type.underlying().kind == SimpleType::Kind::Integer) {
        // int() rather than a 64-bit read when the text does not fit: integer texts may have any
        // number of digits.
        if (const auto number = parse_int64(raw)) return PyLong_FromLongLong(*number);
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
