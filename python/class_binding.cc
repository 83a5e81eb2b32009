// The class registries and Get binding.
//
// Recursive classes: a class is registered only once its Schema exists, so a class that refers
// to itself (directly or through other classes) is met again while it is still being built. Each
// thread keeps the classes it is building as a stack of frames; meeting one of them again gives
// the field a back reference (a weak slot that the frame fills when its Schema is made). A class
// whose Schema holds a back reference to an enclosing, unfinished class is kept on this thread as
// pending and is registered only when that class succeeds, so that a failed build leaves no
// registered Schema with a reference that will never be filled. Each frame tracks the outermost
// frame it depends on (`low`), in the manner of Tarjan's strongly connected components.
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "python/class_binding.h"
#include "python/class_internal.h"
#include "python/interned_name.h"
#include "python/stack_room.h"

namespace quorbin::binding {

namespace {

using class_detail::BuiltClass;

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The two process-wide maps, each behind its own lock; never both held at once, and never held
// while Python code runs.
class Registry {
 public:
  [[nodiscard]] ClassBindingRef find_class(PyObject* cls) const {
    std::shared_lock lock(class_mutex_);
    auto it = by_class_.find(cls);
    return it == by_class_.end() ? nullptr : it->second;
  }

  [[nodiscard]] ClassBindingRef find_name(std::string_view type_name) const {
    std::shared_lock lock(name_mutex_);
    auto it = by_name_.find(type_name);
    return it == by_name_.end() ? nullptr : it->second;
  }

  // The binding whose Schema is this very record: two classes of one name (from different
  // modules) must not stand in for each other. Scans only when the name leads elsewhere.
  [[nodiscard]] ClassBindingRef find_schema(const core::Schema& schema) const {
    ClassBindingRef named = find_name(schema.type_name());
    if (!named || named->schema.get() == &schema) return named;
    std::shared_lock lock(class_mutex_);
    for (const auto& [cls, binding] : by_class_)
      if (binding->schema.get() == &schema) return binding;
    return named;
  }

  void insert(const ClassBindingRef& binding) {
    // Replaced bindings are released after the locks, as releasing may run Python code.
    ClassBindingRef replaced_by_class;
    ClassBindingRef replaced_by_name;
    {
      std::unique_lock lock(class_mutex_);
      replaced_by_class = std::exchange(by_class_[binding->class_object.get()], binding);
    }
    {
      std::unique_lock lock(name_mutex_);
      auto [it, inserted] = by_name_.try_emplace(binding->schema->type_name(), binding);
      if (!inserted) replaced_by_name = std::exchange(it->second, binding);
    }
  }

 private:
  mutable std::shared_mutex class_mutex_;
  std::unordered_map<PyObject*, ClassBindingRef> by_class_;  // by identity; the binding owns it
  mutable std::shared_mutex name_mutex_;
  std::unordered_map<std::string, ClassBindingRef, StringHash, std::equal_to<>> by_name_;
};

Registry& registry() {
  // Never destroyed: it holds Python objects, which must not be released after finalisation.
  static Registry* const instance = new Registry();
  return *instance;
}

// A class being built on this thread.
struct Frame {
  PyObject* cls;  // kept alive by the caller of the build
  std::shared_ptr<core::SchemaBackRef> slot;
  size_t low;  // the outermost frame whose class this one's Schema refers back to
};

// A built class whose Schema refers back to a class still being built further out.
struct Pending {
  ClassBindingRef binding;
  size_t depth;  // of the frame that built it
  size_t low;
};

// This thread's binding work. Swapped out whole when Python code run by a build calls back
// into the module, so that the inner call sees none of the outer call's state.
struct BuildContext {
  std::vector<Frame> frames;
  std::unordered_map<PyObject*, size_t> in_progress;  // class -> its frame
  std::vector<Pending> pending;
  // Bindings whose derived types wait for the outermost Get binding of this thread.
  std::vector<ClassBindingRef> deferred;
  bool populating = false;  // the per-thread flag of the derivations step

  [[nodiscard]] bool busy() const { return !frames.empty() || populating; }

  void depend_on(size_t depth) {
    if (!frames.empty()) frames.back().low = std::min(frames.back().low, depth);
  }
};

BuildContext& context() {
  thread_local BuildContext instance;
  return instance;
}

// The derivations step: once at the end of each outermost Get binding; skipped inside the
// population's own lookups. Nested bindings made while classes are still being built wait until
// the outermost one ends, when every class they can reach exists.
void derivations_step(const ClassBindingRef& binding) {
  BuildContext& ctx = context();
  if (ctx.populating) return;
  if (!ctx.frames.empty()) {
    ctx.deferred.push_back(binding);
    return;
  }
  std::vector<ClassBindingRef> deferred = std::exchange(ctx.deferred, {});
  ctx.populating = true;
  class_detail::VisitedSchemas visited;
  class_detail::populate_derivations(binding->class_object.get(), *binding->schema, visited);
  for (const ClassBindingRef& nested : deferred)
    class_detail::populate_derivations(nested->class_object.get(), *nested->schema, visited);
  ctx.populating = false;
}

void publish(const ClassBindingRef& binding) {
  registry().insert(binding);
  derivations_step(binding);
}

// Drops the pending bindings built inside the frame at `depth`, which failed: they may refer
// back to it. Released after the context is consistent again.
void discard_pending_inside(BuildContext& ctx, size_t depth) {
  std::vector<Pending> dropped;
  for (Pending& p : ctx.pending)
    if (p.depth > depth) dropped.push_back(std::move(p));
  std::erase_if(ctx.pending, [](const Pending& p) { return !p.binding; });
  // The outermost build failed: nothing is left to populate for.
  std::vector<ClassBindingRef> deferred;
  if (ctx.frames.empty()) deferred = std::exchange(ctx.deferred, {});
}

constinit InternedName dataclass_fields_name{"__dataclass_fields__"};

bool is_current(const ClassBinding& binding) {
  if (!binding.dataclass_fields) return true;
  PyObject* name = dataclass_fields_name.get();
  if (!name) {
    PyErr_Clear();
    return true;
  }
  PyRef now = PyRef::steal(PyObject_GetAttr(binding.class_object.get(), name));
  if (!now) PyErr_Clear();
  return now.get() == binding.dataclass_fields.get();
}

ClassBindingRef make_binding(PyObject* cls, BuiltClass built, PyObject* dataclass_fields,
                             bool plain_dataclass) {
  auto binding = std::make_shared<ClassBinding>();
  binding->fields = std::move(built.fields);
  binding->schema = std::move(built.schema);
  binding->class_object = PyRef::borrow(cls);
  binding->plain_dataclass = plain_dataclass;
  binding->dataclass_fields = PyRef::borrow(dataclass_fields);
  const auto& fields = binding->fields;
  const bool all_init =
      std::all_of(fields.begin(), fields.end(), [](const FieldBinding& f) { return f.init; });
  if (plain_dataclass && !fields.empty() && all_init) {
    PyRef names = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(fields.size())));
    if (!names) return nullptr;
    for (size_t i = 0; i < fields.size(); ++i)
      PyTuple_SetItem(names.get(), static_cast<Py_ssize_t>(i), fields[i].name.new_ref());
    binding->kwnames = std::move(names);
    binding->has_kwnames = true;
  }
  return binding;
}

// Classes being built at once on one thread, each inside the previous one, where the thread's
// stack bounds are unknown. A level costs about 3.5 KiB of C stack; real models nest a few dozen
// classes deep.
constexpr size_t kFallbackClassNesting = 200;

// Builds and registers `cls`, which is neither registered nor being built on this thread.
ClassBindingRef build_and_register(PyObject* cls) {
  BuildContext& ctx = context();
  if (!stack_has_room(ctx.frames.size(), kFallbackClassNesting)) {
    PyErr_SetString(PyExc_RecursionError,
                    "maximum recursion depth exceeded while binding nested classes");
    return nullptr;
  }
  auto dataclass_fields = class_detail::optional_attribute(cls, "__dataclass_fields__");
  if (!dataclass_fields) return nullptr;
  auto model_fields = class_detail::optional_attribute(cls, "model_fields");
  if (!model_fields) return nullptr;
  const bool plain_dataclass = *dataclass_fields && !*model_fields;

  const size_t depth = ctx.frames.size();
  auto slot = std::make_shared<core::SchemaBackRef>();
  ctx.frames.push_back(Frame{cls, slot, depth});
  ctx.in_progress.emplace(cls, depth);
  auto built = class_detail::build_class(cls, dataclass_fields->get(), model_fields->get());
  const size_t low = ctx.frames.back().low;
  ctx.frames.pop_back();
  ctx.in_progress.erase(cls);

  ClassBindingRef binding =
      built ? make_binding(cls, std::move(*built), dataclass_fields->get(), plain_dataclass)
            : nullptr;
  if (!binding) {
    discard_pending_inside(ctx, depth);
    return nullptr;
  }
  slot->target = binding->schema;

  if (low < depth) {
    // Refers back to an unfinished class: wait for it, together with what waited for this one.
    for (Pending& p : ctx.pending)
      if (p.depth > depth && p.low >= depth) p.low = low;
    ctx.pending.push_back(Pending{binding, depth, low});
    ctx.depend_on(low);
    return binding;
  }
  std::vector<ClassBindingRef> completed;
  for (Pending& p : ctx.pending)
    if (p.depth > depth) completed.push_back(std::move(p.binding));
  std::erase_if(ctx.pending, [](const Pending& p) { return !p.binding; });
  for (const ClassBindingRef& nested : completed) {
    registry().insert(nested);
    ctx.deferred.push_back(nested);
  }
  publish(binding);
  return binding;
}

}  // namespace

namespace class_detail {

ClassBindingRef bind_class(PyObject* cls) {
  BuildContext& ctx = context();
  if (ClassBindingRef hit = registry().find_class(cls); hit && is_current(*hit)) {
    derivations_step(hit);
    return hit;
  }
  for (const Pending& p : ctx.pending) {
    if (p.binding->class_object.get() == cls) {
      ctx.depend_on(p.low);
      return p.binding;
    }
  }
  if (ctx.in_progress.contains(cls)) {
    // Analysis answers such a reference with a back reference before asking for a binding.
    PyErr_SetString(PyExc_RecursionError, "class is already being bound");
    return nullptr;
  }
  return build_and_register(cls);
}

std::optional<core::FieldType> class_field_type(PyObject* cls) {
  BuildContext& ctx = context();
  if (auto it = ctx.in_progress.find(cls); it != ctx.in_progress.end()) {
    ctx.depend_on(it->second);
    return core::FieldType::complex(core::SchemaLink::back(ctx.frames[it->second].slot));
  }
  ClassBindingRef binding = bind_class(cls);
  if (!binding) return std::nullopt;
  return core::FieldType::complex(binding->schema);
}

}  // namespace class_detail

ClassBindingRef get_class_binding(PyObject* cls, DerivedTypes derived) {
  BuildContext& ctx = context();
  if (derived == DerivedTypes::KeepIfBound && !ctx.busy()) {
    if (ClassBindingRef hit = registry().find_class(cls); hit && is_current(*hit)) return hit;
  }
  if (!ctx.busy()) return class_detail::bind_class(cls);
  BuildContext outer = std::exchange(ctx, BuildContext{});
  ClassBindingRef binding = class_detail::bind_class(cls);
  ctx = std::move(outer);
  return binding;
}

ClassBindingRef find_binding_by_type_name(std::string_view type_name) {
  return registry().find_name(type_name);
}

ClassBindingRef find_binding_for_schema(const core::Schema& schema) {
  return registry().find_schema(schema);
}

}  // namespace quorbin::binding
