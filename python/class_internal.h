#pragma once

// The pieces of the class binding that its translation units share: the registry walk
// (class_binding.cc), building one class (class_build.cc), annotation analysis
// (annotation_analysis.cc), derived types (class_derivations.cc) and small attribute helpers
// (class_support.cc). Every function here needs the interpreter lock. Those that can fail return
// an empty result with the Python exception set.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/schema/schema.h"
#include "python/class_binding.h"
#include "python/interned_name.h"
#include "python/py_api.h"
#include "python/py_ref.h"

namespace quorbin::binding::class_detail {

// --- attribute helpers (class_support.cc) ---

// Attribute `name` of `object`. A missing attribute (AttributeError, cleared) gives a null PyRef;
// any other error gives nullopt with the exception set.
[[nodiscard]] std::optional<PyRef> optional_attribute(PyObject* object, const char* name);
// Attribute `name`, or null with every error cleared.
[[nodiscard]] PyRef attribute_or_null(PyObject* object, const char* name);
// attribute_or_null for a class. Where the answer is plainly "missing" (a class of the standard
// metaclass that no class of its MRO defines it in) no AttributeError is raised and cleared:
// that costs as much as reading a small document, and every read asks this of each bound class.
[[nodiscard]] PyRef class_attribute_or_null(PyObject* cls, InternedName& name);
// The UTF-8 text of a str. Not a str: TypeError naming `what`; unencodable: UnicodeEncodeError.
[[nodiscard]] std::optional<std::string> str_text(PyObject* object, const char* what);
// The `__name__` of `object` when it is a str; empty when unreadable (the error is cleared).
[[nodiscard]] std::string dunder_name(PyObject* object);
// Interpreter objects imported once per process; borrowed, or null with the exception set.
[[nodiscard]] PyObject* typing_get_type_hints();
[[nodiscard]] PyObject* enum_base_class();
// The __str__ of the shim's lexical value types (dates, times, durations), which gives the
// text they keep.
[[nodiscard]] PyObject* shim_lexical_str();
[[nodiscard]] PyObject* builtins_module();
[[nodiscard]] PyObject* python_function_type();

// --- annotations (annotation_analysis.cc) ---

// The field type an annotation stands for.
[[nodiscard]] std::optional<core::FieldType> analyse_annotation(PyObject* annotation);
// The class to construct for values of `annotation`: type aliases, Annotated and unions (first
// member not named "NoneType") looked through. Never fails; null only for a null annotation.
[[nodiscard]] PyRef annotation_target(PyObject* annotation);

// Field type rewrites driven by field metadata. Pure.
[[nodiscard]] core::FieldType apply_tokens(const core::FieldType& type, bool collection);
// The BuiltinType named by the `integer` metadata value, or none for an unknown name.
[[nodiscard]] std::optional<core::BuiltinType> integer_kind(std::string_view name);
[[nodiscard]] core::FieldType apply_integer_kind(const core::FieldType& type,
                                                 core::BuiltinType kind);
[[nodiscard]] core::FieldType apply_item_facets(const core::FieldType& type,
                                                const core::RestrictionFacets& facets);

// --- building (class_build.cc, class_binding.cc) ---

struct BuiltClass {
  std::shared_ptr<core::Schema> schema;
  std::vector<FieldBinding> fields;
};

// Compiles class `cls`. `dataclass_fields` and `model_fields` are the class's attributes of
// those names, null when absent.
[[nodiscard]] std::optional<BuiltClass> build_class(PyObject* cls, PyObject* dataclass_fields,
                                                    PyObject* model_fields);

// The field type of a nested class: a back reference when the class is being built on this
// thread (a recursive class), else the Schema of its binding.
[[nodiscard]] std::optional<core::FieldType> class_field_type(PyObject* cls);

// The binding of `cls` as seen from inside this thread's work: bindings that wait for an
// enclosing class to finish count too. Null with the exception set on failure.
[[nodiscard]] ClassBindingRef bind_class(PyObject* cls);

// --- derived types (class_derivations.cc) ---

using VisitedSchemas = std::unordered_set<const core::Schema*>;

// Refills the DerivationSet of `schema` (bound to `cls`) from the current subclasses, then does
// the same for the nested types its fields name. Errors are discarded.
void populate_derivations(PyObject* cls, const core::Schema& schema, VisitedSchemas& visited);

}  // namespace quorbin::binding::class_detail
