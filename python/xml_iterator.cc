#include "python/xml_iterator.h"

#include <memory>
#include <string>
#include <vector>

#include "core/parser/driver.h"
#include "core/parser/namespace_scope.h"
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

  ClassBindingRef binding = get_class_binding(target_type);
  if (!binding) return nullptr;
  // The class's own name, not a Meta element name.
  std::string tag_text = tag ? std::string(*tag) : binding->schema->type_name();

  PyTypeObject* type = xml_iterator_type();
  if (!type) return nullptr;
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyRef self = PyRef::steal(alloc(type, 0));
  if (!self) return nullptr;
  reinterpret_cast<XmlIteratorObject*>(self.get())->state =
      new IteratorState(std::move(source), tag_text, std::move(binding), target_type);
  return self.release();
}

}  // namespace quorbin::binding
