// Field types from Python annotations, and the rewrites that field metadata applies to them.
#include <array>
#include <utility>

#include "python/class_internal.h"
#include "python/stack_room.h"

namespace quorbin::binding::class_detail {

namespace {

using core::FieldType;
using core::SimpleType;

// Looking through aliases and wrappers goes no deeper than this; an alias that names itself
// would otherwise loop.
constexpr int kTargetLookThroughLimit = 256;

// Nested analyses on one thread, nested classes included, where the thread's stack bounds are
// unknown. Elsewhere the stack left bounds them: the interpreter's recursion limit would stop a
// chain of nested classes long before the stack does, and may lie beyond what the stack takes.
constexpr size_t kFallbackAnalysisDepth = 512;
thread_local size_t analysis_depth = 0;

bool name_is(PyObject* object, std::string_view a, std::string_view b) {
  const std::string name = dunder_name(object);
  return name == a || name == b;
}

// A union written with typing.Union / Optional (its origin is named "Union" or "UnionType") or
// with `|` (no origin, and the object's own type is named "UnionType").
bool is_union_form(PyObject* annotation, PyObject* origin) {
  if (origin != nullptr) return name_is(origin, "Union", "UnionType");
  return dunder_name(reinterpret_cast<PyObject*>(Py_TYPE(annotation))) == "UnionType";
}

// The texts of the ("quorbin_patterns", [...]) marker among Annotated's metadata items: none
// when there is no marker, nullopt with TypeError when its texts are not a sequence of str.
std::optional<std::optional<std::vector<std::string>>> pattern_marker(PyObject* metadata) {
  std::optional<std::vector<std::string>> none;
  if (!PyTuple_Check(metadata)) return none;
  for (Py_ssize_t i = 0, n = PyTuple_Size(metadata); i < n; ++i) {
    PyObject* item = PyTuple_GetItem(metadata, i);
    if (!PyTuple_Check(item) || PyTuple_Size(item) != 2) continue;
    PyObject* key = PyTuple_GetItem(item, 0);
    if (!PyUnicode_Check(key) || PyUnicode_CompareWithASCIIString(key, "quorbin_patterns") != 0)
      continue;
    PyObject* texts = PyTuple_GetItem(item, 1);
    if (PyUnicode_Check(texts) || !PySequence_Check(texts)) {
      PyErr_SetString(PyExc_TypeError, "quorbin_patterns must be a sequence of str");
      return std::nullopt;
    }
    const Py_ssize_t count = PySequence_Size(texts);
    if (count < 0) return std::nullopt;
    std::vector<std::string> patterns;
    for (Py_ssize_t j = 0; j < count; ++j) {
      PyRef text = PyRef::steal(PySequence_GetItem(texts, j));
      if (!text) return std::nullopt;
      auto pattern = str_text(text.get(), "a quorbin_patterns item");
      if (!pattern) return std::nullopt;
      patterns.push_back(std::move(*pattern));
    }
    return std::optional<std::vector<std::string>>(std::move(patterns));
  }
  return none;
}

// The members of an Enum class as accepted spellings: each member's value (as str), then its
// name. A member whose attribute cannot be read contributes nothing for it.
SimpleType enumeration_of(PyObject* cls) {
  std::vector<std::string> spellings;
  auto append_str = [&spellings](PyObject* member, const char* attribute) {
    PyRef value = attribute_or_null(member, attribute);
    if (!value) return;
    PyRef text = PyRef::steal(PyObject_Str(value.get()));
    const char* data = nullptr;
    Py_ssize_t size = 0;
    if (text) data = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (data == nullptr) {
      PyErr_Clear();
      return;
    }
    spellings.emplace_back(data, static_cast<size_t>(size));
  };
  PyRef members = attribute_or_null(cls, "__members__");
  PyRef values = members ? PyRef::steal(PyObject_CallMethod(members.get(), "values", nullptr))
                         : PyRef();
  PyRef iterator = values ? PyRef::steal(PyObject_GetIter(values.get())) : PyRef();
  if (iterator) {
    while (PyRef member = PyRef::steal(PyIter_Next(iterator.get()))) {
      append_str(member.get(), "value");
      append_str(member.get(), "name");
    }
  }
  PyErr_Clear();
  return SimpleType::enumeration(std::move(spellings));
}

std::optional<SimpleType> simple_by_name(std::string_view name) {
  using Kind = SimpleType::Kind;
  static constexpr std::array<std::pair<std::string_view, Kind>, 9> kNames{{
      {"str", Kind::String},
      {"int", Kind::Int},
      {"float", Kind::Float},
      {"bool", Kind::Bool},
      {"Decimal", Kind::Decimal},
      {"XmlDate", Kind::Date},
      {"XmlTime", Kind::Time},
      {"XmlDateTime", Kind::DateTime},
      {"XmlDuration", Kind::Duration},
  }};
  for (const auto& [text, kind] : kNames)
    if (text == name) return SimpleType::of(kind);
  return std::nullopt;
}

// Each rule that recurses sits in a function of its own, kept out of line, so that a deep
// annotation costs the C stack only the frames of the rules it actually passes through.

// Annotated: the base type, with a pattern marker applied when the base is simple.
[[gnu::noinline]] std::optional<FieldType> analyse_annotated(PyObject* annotation,
                                                             PyObject* metadata) {
  PyRef annotated = PyRef::steal(PyObject_GetAttrString(annotation, "__origin__"));
  if (!annotated) return std::nullopt;
  auto base = analyse_annotation(annotated.get());
  if (!base || base->kind() != FieldType::Kind::Simple) return base;
  auto patterns = pattern_marker(metadata);
  if (!patterns) return std::nullopt;
  if (!*patterns) return base;
  return FieldType::simple(SimpleType::pattern(std::move(**patterns), base->simple_type()));
}

// Union members: the first repeated or complex member wins; otherwise the simple members make
// the type. Nothing usable (only None members): no result, so later rules apply.
[[gnu::noinline]] std::optional<std::optional<FieldType>> analyse_union(PyObject* annotation) {
  auto args = optional_attribute(annotation, "__args__");
  if (!args) return std::nullopt;
  if (!*args || !PyTuple_Check(args->get())) return std::optional<FieldType>();
  std::optional<FieldType> structured;
  std::vector<SimpleType> simple;
  for (Py_ssize_t i = 0, n = PyTuple_Size(args->get()); i < n; ++i) {
    PyObject* member = PyTuple_GetItem(args->get(), i);
    if (dunder_name(member) == "NoneType") continue;
    auto type = analyse_annotation(member);
    if (!type) return std::nullopt;
    if (type->kind() == FieldType::Kind::Simple) {
      simple.push_back(type->simple_type());
    } else if (!structured) {
      structured = std::move(*type);
    }
  }
  if (structured) return structured;
  if (simple.size() == 1) return FieldType::simple(std::move(simple.front()));
  if (simple.size() > 1) return FieldType::simple(SimpleType::union_of(std::move(simple)));
  return std::optional<FieldType>();
}

[[gnu::noinline]] std::optional<FieldType> analyse_list(PyObject* annotation) {
  auto args = optional_attribute(annotation, "__args__");
  if (!args) return std::nullopt;
  if (!*args || (PyTuple_Check(args->get()) && PyTuple_Size(args->get()) == 0))
    return FieldType::repeated(FieldType::simple(SimpleType::of(SimpleType::Kind::String)));
  if (!PyTuple_Check(args->get())) {
    PyErr_SetString(PyExc_TypeError, "list annotation arguments must be a tuple");
    return std::nullopt;
  }
  auto item = analyse_annotation(PyTuple_GetItem(args->get(), 0));
  if (!item) return std::nullopt;
  return FieldType::repeated(std::move(*item));
}

// Simple types by name, Enum, Untyped: apart from the nested class rule, whose frame is part of
// every level of nested classes.
[[gnu::noinline]] std::optional<FieldType> analyse_simple_leaf(PyObject* annotation) {
  const PyRef target = annotation_target(annotation);
  if (auto simple = simple_by_name(dunder_name(target.get()))) return FieldType::simple(*simple);
  if (PyType_Check(target.get())) {
    PyObject* enum_class = enum_base_class();
    if (enum_class == nullptr) return std::nullopt;
    const int is_enum = PyObject_IsSubclass(target.get(), enum_class);
    if (is_enum < 0) PyErr_Clear();
    if (is_enum == 1) return FieldType::simple(enumeration_of(target.get()));
  }
  return FieldType::simple(SimpleType::of(SimpleType::Kind::Untyped));
}

// The rules after unions and lists: nested classes, then the simple ones.
[[gnu::noinline]] std::optional<FieldType> analyse_leaf(PyObject* annotation) {
  auto dataclass_fields = optional_attribute(annotation, "__dataclass_fields__");
  if (!dataclass_fields) return std::nullopt;
  bool is_model = static_cast<bool>(*dataclass_fields);
  if (!is_model) {
    auto model_fields = optional_attribute(annotation, "model_fields");
    if (!model_fields) return std::nullopt;
    is_model = static_cast<bool>(*model_fields);
  }
  if (is_model && PyType_Check(annotation)) return class_field_type(annotation);
  return analyse_simple_leaf(annotation);
}

std::optional<FieldType> analyse_unguarded(PyObject* annotation) {
  {
    auto alias_value = optional_attribute(annotation, "__value__");
    if (!alias_value) return std::nullopt;
    if (*alias_value) return analyse_annotation(alias_value->get());
  }
  {
    auto metadata = optional_attribute(annotation, "__metadata__");
    if (!metadata) return std::nullopt;
    if (*metadata) return analyse_annotated(annotation, metadata->get());
  }
  auto origin = optional_attribute(annotation, "__origin__");
  if (!origin) return std::nullopt;
  if (is_union_form(annotation, origin->get())) {
    auto result = analyse_union(annotation);
    if (!result) return std::nullopt;
    if (*result) return std::move(*result);
  }
  if (*origin && name_is(origin->get(), "list", "List")) return analyse_list(annotation);
  return analyse_leaf(annotation);
}

}  // namespace

std::optional<core::FieldType> analyse_annotation(PyObject* annotation) {
  // Annotations nest without bound (and a type alias may name itself): end it with
  // RecursionError while the C stack still has room.
  if (!stack_has_room(analysis_depth, kFallbackAnalysisDepth)) {
    PyErr_SetString(PyExc_RecursionError,
                    "maximum recursion depth exceeded while analysing a field annotation");
    return std::nullopt;
  }
  ++analysis_depth;
  auto type = analyse_unguarded(annotation);
  --analysis_depth;
  return type;
}

PyRef annotation_target(PyObject* annotation) {
  PyRef target = PyRef::borrow(annotation);
  for (int step = 0; target && step < kTargetLookThroughLimit; ++step) {
    if (PyRef value = attribute_or_null(target.get(), "__value__")) {
      target = std::move(value);
      continue;
    }
    PyRef origin = attribute_or_null(target.get(), "__origin__");
    if (PyRef metadata = attribute_or_null(target.get(), "__metadata__")) {
      if (!origin) break;
      target = std::move(origin);
      continue;
    }
    if (!is_union_form(target.get(), origin.get())) break;
    PyRef args = attribute_or_null(target.get(), "__args__");
    if (!args || !PyTuple_Check(args.get())) break;
    PyObject* chosen = nullptr;
    for (Py_ssize_t i = 0, n = PyTuple_Size(args.get()); i < n && chosen == nullptr; ++i) {
      PyObject* member = PyTuple_GetItem(args.get(), i);
      if (dunder_name(member) != "NoneType") chosen = member;
    }
    if (chosen == nullptr) break;
    target = PyRef::borrow(chosen);
  }
  return target;
}

core::FieldType apply_tokens(const core::FieldType& type, bool collection) {
  auto as_token_list = [](const FieldType& t) {
    if (t.kind() == FieldType::Kind::Repeated && t.item().kind() == FieldType::Kind::Simple)
      return FieldType::simple(SimpleType::list_of(t.item().simple_type()));
    return t;
  };
  if (!collection) return as_token_list(type);
  if (type.kind() == FieldType::Kind::Repeated) return FieldType::repeated(as_token_list(type.item()));
  return type;
}

std::optional<core::BuiltinType> integer_kind(std::string_view name) {
  using core::BuiltinType;
  static constexpr std::array<std::pair<std::string_view, BuiltinType>, 5> kKinds{{
      {"Integer", BuiltinType::Integer},
      {"NegativeInteger", BuiltinType::NegativeInteger},
      {"NonNegativeInteger", BuiltinType::NonNegativeInteger},
      {"PositiveInteger", BuiltinType::PositiveInteger},
      {"NonPositiveInteger", BuiltinType::NonPositiveInteger},
  }};
  for (const auto& [text, kind] : kKinds)
    if (text == name) return kind;
  return std::nullopt;
}

core::FieldType apply_integer_kind(const core::FieldType& type, core::BuiltinType kind) {
  switch (type.kind()) {
    case FieldType::Kind::Repeated:
      return FieldType::repeated(apply_integer_kind(type.item(), kind));
    case FieldType::Kind::Simple:
      if (type.simple_type().kind == SimpleType::Kind::List)
        return FieldType::simple(SimpleType::list_of(SimpleType::integer(kind)));
      return FieldType::simple(SimpleType::integer(kind));
    case FieldType::Kind::Complex:
      break;
  }
  return type;
}

core::FieldType apply_item_facets(const core::FieldType& type,
                                  const core::RestrictionFacets& facets) {
  if (type.kind() == FieldType::Kind::Simple && type.simple_type().kind == SimpleType::Kind::List)
    return FieldType::simple(
        SimpleType::list_of(SimpleType::restricted(type.simple_type().base(), facets)));
  if (type.kind() == FieldType::Kind::Repeated)
    return FieldType::repeated(apply_item_facets(type.item(), facets));
  return type;
}

}  // namespace quorbin::binding::class_detail
