// Decimal values are the costliest scalars to make: Decimal(text) parses its keywords, looks up
// the thread's context and copies the text to ASCII before reading it. Every context reads a
// plain text exactly, so such texts are made by a private context that rounds nothing: those
// whose digits fit an int64 as that integer times a power of ten (no str is made at all), the
// rest by the context's create_decimal.
#include "python/exact_decimal.h"

#include <array>
#include <cstdint>
#include <utility>

#include "python/py_ref.h"
#include "python/to_python_scalar.h"

namespace quorbin::binding {
namespace {

constexpr int kSmallDigits = 18;  // any 18 digits fit an int64

// A plain text as read here. When `small`, its value is coefficient * 10^-scale.
struct PlainScan {
  bool plain = false;
  bool small = false;
  int64_t coefficient = 0;
  int scale = 0;
};

PlainScan scan_plain(std::string_view text) {
  PlainScan scan;
  const bool negative = !text.empty() && text[0] == '-';
  size_t at = !text.empty() && (negative || text[0] == '+') ? 1 : 0;
  int digits = 0;
  bool point = false;
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      if (++digits <= kSmallDigits) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
      if (point) ++scan.scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return {};
    }
  }
  scan.plain = digits > 0;
  // An int has no negative zero: "-0.0" keeps its sign only through the text.
  scan.small = scan.plain && digits <= kSmallDigits && !(negative && magnitude == 0);
  const auto value = static_cast<int64_t>(magnitude);
  scan.coefficient = negative ? -value : value;
  return scan;
}

// A context with the largest precision and exponent range, and what is taken from it. Null
// members when the decimal module does not offer them.
struct ExactContext {
  PyObject* create_decimal = nullptr;
  PyObject* multiply = nullptr;  // set only with every power
  std::array<PyObject*, kSmallDigits + 1> powers{};  // Decimal("1E-k")
};

// Null members, with no exception, for whatever cannot be had.
ExactContext make_exact_context() {
  ExactContext made;
  PyRef module = PyRef::steal(PyImport_ImportModule("decimal"));
  auto attribute = [](PyObject* object, const char* name) {
    return object != nullptr ? PyRef::steal(PyObject_GetAttrString(object, name)) : PyRef();
  };
  PyRef context_class = attribute(module.get(), "Context");
  PyRef precision = attribute(module.get(), "MAX_PREC");
  PyRef minimum = attribute(module.get(), "MIN_EMIN");
  PyRef maximum = attribute(module.get(), "MAX_EMAX");
  // Context(prec, rounding, Emin, Emax): None keeps the default rounding.
  PyRef context = context_class && precision && minimum && maximum
                      ? PyRef::steal(PyObject_CallFunctionObjArgs(
                            context_class.get(), precision.get(), Py_None, minimum.get(),
                            maximum.get(), nullptr))
                      : PyRef();
  PyRef create_decimal = attribute(context.get(), "create_decimal");
  PyRef multiply = attribute(context.get(), "multiply");
  std::array<PyRef, kSmallDigits + 1> powers;
  for (int k = 0; create_decimal && multiply && k <= kSmallDigits; ++k) {
    PyRef text = PyRef::steal(PyUnicode_FromFormat("1E-%d", k));
    if (text) powers[k] = PyRef::steal(call_one(create_decimal.get(), text.get()));
    if (!powers[k]) multiply = PyRef();
  }
  PyErr_Clear();
  if (multiply) {
    for (int k = 0; k <= kSmallDigits; ++k) made.powers[k] = powers[k].release();
    made.multiply = multiply.release();
  }
  made.create_decimal = create_decimal.release();
  return made;
}

// Made on first use and kept for the process. Not a guarded static: the import may let another
// thread in, which must not wait on this one; it sees no context yet and uses Decimal itself.
const ExactContext& exact_context() {
  static ExactContext context;
  static bool tried = false;
  if (!tried) {
    tried = true;
    context = make_exact_context();
  }
  return context;
}

// multiply(coefficient, power). The method takes its operands as a tuple, which a vectorcall
// would make and free for every value; one tuple is reused instead, and its power is replaced
// only when another one is needed (the values of a field mostly share their scale). It is taken
// out of `spare` for the call, so that a call made meanwhile (a finaliser reading a document)
// makes its own, and put back only when nothing else kept it.
PyObject* multiply(PyObject* method, PyObject* coefficient_stolen, PyObject* power) {
  static PyObject* spare = nullptr;        // kept for the process
  static PyObject* spare_power = nullptr;  // the power `spare` holds
  PyObject* operands = std::exchange(spare, nullptr);
  PyObject* held_power = operands != nullptr ? spare_power : nullptr;
  if (operands == nullptr && (operands = PyTuple_New(2)) == nullptr) {
    Py_DECREF(coefficient_stolen);
    return nullptr;
  }
  PyTuple_SetItem(operands, 0, coefficient_stolen);
  if (held_power != power) {
    Py_INCREF(power);
    PyTuple_SetItem(operands, 1, power);
  }
  PyObject* product = PyObject_Call(method, operands, nullptr);
  if (spare == nullptr && Py_REFCNT(operands) == 1) {
    spare = operands;
    spare_power = power;
  } else {
    Py_DECREF(operands);
  }
  return product;
}

}  // namespace

PyObject* plain_decimal(std::string_view raw) {
  const PlainScan scan = scan_plain(raw);
  if (!scan.plain) return nullptr;
  const ExactContext& exact = exact_context();
  if (scan.small && exact.multiply != nullptr) {
    PyObject* coefficient = PyLong_FromLongLong(scan.coefficient);
    return coefficient != nullptr
               ? multiply(exact.multiply, coefficient, exact.powers[scan.scale])
               : nullptr;
  }
  if (exact.create_decimal == nullptr) return nullptr;
  PyRef text = PyRef::steal(decode_text(raw));
  return text ? call_one(exact.create_decimal, text.get()) : nullptr;
}

}  // namespace quorbin::binding
