#include "python/xml_iterator.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/parser/driver.h"
#include "core/parser/namespace_scope.h"
#include "core/split/record_split.h"
#include "python/arguments.h"
#include "python/class_binding.h"
#include "python/entry_functions.h"
#include "python/errors.h"
#include "python/gc_pause.h"
#include "python/to_python.h"

namespace quorbin::binding {
namespace {

// Everything one iterator owns. The tokenizer reads the buffer of `source` in place, held for
// the iterator's life: no copy, so that a memory-mapped file is read from the page cache.
struct IteratorState {
  IteratorState(std::unique_ptr<SourceBytes> held, std::string_view tag,
                ClassBindingRef binding_ref, PyObject* class_object)
      : source(std::move(held)),
        tokenizer(**source),
        tag_local(core::local_part(tag)),
        binding(std::move(binding_ref)),
        cls(PyRef::borrow(class_object)) {}

  std::unique_ptr<SourceBytes> source;
  core::XmlTokenizer tokenizer;
  std::vector<core::ScopeRef> scopes;  // one per unmatched open element
  std::string tag_local;
  ClassBindingRef binding;
  PyRef cls;
  // A span's reader stops before the first event at or past its end, where the next span
  // starts; the last span and a whole document read to the end.
  uint64_t stop = std::numeric_limits<uint64_t>::max();
  bool borrowed = false;
  bool finished = false;
};

struct XmlIteratorObject {
  PyObject_HEAD
  IteratorState* state;
};

IteratorState& state_of(PyObject* self) { return *reinterpret_cast<XmlIteratorObject*>(self)->state; }

// Holds the borrow flag for one call of next() and gives it back on every way out.
class Borrow {
 public:
  explicit Borrow(IteratorState& state) : state_(state) { state_.borrowed = true; }
  ~Borrow() { state_.borrowed = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

 private:
  IteratorState& state_;
};

const core::ScopeRef& top_scope(const IteratorState& state) {
  return state.scopes.empty() ? core::NamespaceScope::empty() : state.scopes.back();
}

// Reads up to the next matching element; returns its value, or nothing at the end.
core::Result<std::optional<core::Value>> read_next_match(IteratorState& state) {
  const core::SchemaRef& schema = state.binding->schema;
  while (true) {
    auto event = state.tokenizer.next();
    if (!event) return core::fail(core::reader_error(event.error()));
    if (event->position >= state.stop) return std::optional<core::Value>();
    switch (event->kind) {
      case core::XmlEventKind::StartTag: {
        if (core::local_part(event->name) == state.tag_local) {
          auto value = core::read_subtree(state.tokenizer, *event, schema,
                                          core::kDefaultDepthLimit, top_scope(state));
          if (!value) return core::fail(std::move(value.error()));
          return std::optional<core::Value>(std::move(*value));
        }
        auto scope = core::NamespaceScope::for_element(top_scope(state), event->attributes);
        if (!scope) return core::fail(std::move(scope.error()));
        state.scopes.push_back(std::move(*scope));
        break;
      }
      case core::XmlEventKind::EmptyTag: {
        if (core::local_part(event->name) != state.tag_local) break;
        auto value = core::read_empty_element(*event, schema, top_scope(state));
        if (!value) return core::fail(std::move(value.error()));
        return std::optional<core::Value>(std::move(*value));
      }
      case core::XmlEventKind::EndTag:
        if (!state.scopes.empty()) state.scopes.pop_back();
        break;
      case core::XmlEventKind::EndOfInput: return std::optional<core::Value>();
      default: break;  // text, CDATA and references outside matched elements
    }
  }
}

// iter() takes the flag for shared use: it fails only while a next() holds it.
PyObject* iterator_iter(PyObject* self) {
  if (state_of(self).borrowed) {
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return nullptr;
  }
  return Py_NewRef(self);
}

PyObject* iterator_next(PyObject* self) {
  IteratorState& state = state_of(self);
  if (state.borrowed) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return nullptr;
  }
  if (state.finished) return nullptr;
  Borrow borrow(state);
  auto value = read_next_match(state);
  if (!value) return raise_core_error(value.error());
  if (!*value) {
    state.finished = true;
    return nullptr;
  }
  GcPause pause;
  return to_python(**value, core::FieldType::complex(state.binding->schema), state.cls.get(),
                   nullptr);
}

// The iterator holds the caller's class, which the collector has to see.
int iterator_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  if (IteratorState* state = reinterpret_cast<XmlIteratorObject*>(self)->state)
    Py_VISIT(state->cls.get());
  return 0;
}

int iterator_clear(PyObject* self) {
  if (IteratorState* state = reinterpret_cast<XmlIteratorObject*>(self)->state)
    state->cls.reset();
  return 0;
}

void iterator_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  delete std::exchange(reinterpret_cast<XmlIteratorObject*>(self)->state, nullptr);
  auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_object(self);
  Py_DECREF(type);
}

PyType_Slot kSlots[] = {
    {Py_tp_iter, reinterpret_cast<void*>(iterator_iter)},
    {Py_tp_iternext, reinterpret_cast<void*>(iterator_next)},
    {Py_tp_traverse, reinterpret_cast<void*>(iterator_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(iterator_clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(iterator_dealloc)},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "quorbin._quorbin.XmlIterator",
    static_cast<int>(sizeof(XmlIteratorObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION |
        Py_TPFLAGS_IMMUTABLETYPE,
    kSlots,
};

constexpr const char* kParameters[] = {"source", "target_type", "tag"};
constexpr Signature kSignature{"iterparse", kParameters, 2};

}  // namespace

PyTypeObject* xml_iterator_type() {
  static PyObject* type = nullptr;  // guarded by the interpreter lock, never released
  if (type == nullptr) type = PyType_FromSpec(&kSpec);
  return reinterpret_cast<PyTypeObject*>(type);
}

namespace {

// A new iterator over the held `source`, reading records named `tag` (the class's own name, not
// a Meta element name, when there is none).
PyRef new_iterator(std::unique_ptr<SourceBytes> source, PyObject* target_type,
                   std::optional<std::string_view> tag) {
  ClassBindingRef binding = get_class_binding(target_type);
  if (!binding) return PyRef();
  std::string tag_text = tag ? std::string(*tag) : binding->schema->type_name();

  PyTypeObject* type = xml_iterator_type();
  if (!type) return PyRef();
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyRef self = PyRef::steal(alloc(type, 0));
  if (!self) return PyRef();
  reinterpret_cast<XmlIteratorObject*>(self.get())->state =
      new IteratorState(std::move(source), tag_text, std::move(binding), target_type);
  return self;
}

constexpr const char* kSpanParameters[] = {"source", "target_type", "start", "end",
                                           "parents", "size",       "digest", "tag"};
constexpr Signature kSpanSignature{"iterparse_span", kSpanParameters, 7};

const char* const kForeignSpan =
    "the span does not match this document: it was cut from another document, or the "
    "document's bytes changed since";

std::optional<uint64_t> offset_argument(size_t index, PyObject* value) {
  return indent_argument(kSpanSignature, index, value);
}

// Sets the iterator up to read `span` as it stands in its document: the tokenizer resumes at
// its start inside the elements open there, whose start tags give their names and namespace
// declarations. ValueError when the span does not fit the document.
bool enter_span(IteratorState& state, const core::RecordSpan& span) {
  const std::string_view input = **state.source;
  if (span.size != input.size()) {
    raise_value_error("the span is of a document of " + std::to_string(span.size) +
                      " bytes, not of this one of " + std::to_string(input.size()) + " bytes");
    return false;
  }
  bool fits = span.start <= span.end && span.end <= input.size() &&
              core::span_digest(input, span.start, span.end, span.parents) == span.digest;
  std::vector<std::string_view> open;
  for (size_t i = 0; fits && i < span.parents.size(); ++i) {
    fits = span.parents[i] < span.start && (i == 0 || span.parents[i - 1] < span.parents[i]);
    if (!fits) break;
    auto tokenizer = core::XmlTokenizer::resume(input, span.parents[i], open);
    auto event = tokenizer.next();
    fits = event && event->kind == core::XmlEventKind::StartTag &&
           event->position == span.parents[i];
    if (!fits) break;
    auto scope = core::NamespaceScope::for_element(top_scope(state), event->attributes);
    if (!scope) {
      raise_core_error(scope.error());
      return false;
    }
    open.push_back(event->name);
    state.scopes.push_back(std::move(*scope));
  }
  if (fits && span.start > 0) {  // the first span starts at the document's start
    auto tokenizer = core::XmlTokenizer::resume(input, span.start, open);
    auto event = tokenizer.next();
    fits = event && event->position == span.start &&
           (event->kind == core::XmlEventKind::StartTag ||
            event->kind == core::XmlEventKind::EmptyTag);
  }
  if (!fits) {
    raise_value_error(kForeignSpan);
    return false;
  }
  state.tokenizer = core::XmlTokenizer::resume(input, span.start, open);
  if (span.end < input.size()) state.stop = span.end;
  return true;
}

}  // namespace

PyObject* iterparse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[3] = {};
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound)) return nullptr;
  auto source = std::make_unique<SourceBytes>();
  if (!source->take(kSignature, 0, bound[0])) return nullptr;
  PyObject* target_type = class_argument(kSignature, 1, bound[1]);
  if (!target_type) return nullptr;
  std::optional<std::string_view> tag;
  if (bound[2]) {
    tag = str_argument(kSignature, 2, bound[2]);
    if (!tag) return nullptr;
  }
  return new_iterator(std::move(source), target_type, tag).release();
}

PyObject* iterparse_span(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  PyObject* bound[8] = {};
  if (!bind_arguments(kSpanSignature, args, nargs, kwnames, bound)) return nullptr;
  auto source = std::make_unique<SourceBytes>();
  if (!source->take(kSpanSignature, 0, bound[0])) return nullptr;
  PyObject* target_type = class_argument(kSpanSignature, 1, bound[1]);
  if (!target_type) return nullptr;
  core::RecordSpan span;
  auto start = offset_argument(2, bound[2]);
  if (!start) return nullptr;
  auto end = offset_argument(3, bound[3]);
  if (!end) return nullptr;
  if (!PyTuple_Check(bound[4])) {
    PyErr_SetString(PyExc_TypeError, "iterparse_span() argument 'parents' must be tuple");
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < PyTuple_Size(bound[4]); ++i) {
    auto parent = offset_argument(4, PyTuple_GetItem(bound[4], i));
    if (!parent) return nullptr;
    span.parents.push_back(*parent);
  }
  auto size = offset_argument(5, bound[5]);
  if (!size) return nullptr;
  auto digest = offset_argument(6, bound[6]);
  if (!digest) return nullptr;
  std::optional<std::string_view> tag;
  if (bound[7]) {
    tag = str_argument(kSpanSignature, 7, bound[7]);
    if (!tag) return nullptr;
  }
  span.start = *start;
  span.end = *end;
  span.size = *size;
  span.digest = *digest;

  PyRef self = new_iterator(std::move(source), target_type, tag);
  if (!self) return nullptr;
  if (!enter_span(state_of(self.get()), span)) return nullptr;
  return self.release();
}

}  // namespace quorbin::binding
