// Reading on a second thread while this one builds objects. The reading thread runs the core
// reader alone and never touches Python; it hands each finished record near the top of the
// document to this thread, which builds its object at once. Converting the whole document
// afterwards then takes those objects instead of building them again.
#include "python/read_ahead.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/parser/driver.h"
#include "python/errors.h"
#include "python/gc_pause.h"
#include "python/to_python.h"

namespace quorbin::binding {

namespace {

// Below this size a second thread costs more than it saves.
constexpr size_t kReadAheadMinimum = 256 * 1024;
// The root's children are handed over: the records of a document that is a list of records.
// Deeper records are built inside their parent's object; handing them over as well costs more
// in look-ups than it gains.
constexpr size_t kHandedDepth = 1;

struct FinishedRecord {
  const core::Schema* type;
  const std::optional<core::Value>* slots;
  size_t count;
};

// The meeting point of the two threads.
class Handoff final : public core::RecordListener {
 public:
  [[nodiscard]] size_t depth() const override { return kHandedDepth; }

  void on_record(const core::Schema& type, const std::optional<core::Value>* slots,
                 size_t count) override {
    bool was_empty = false;
    {
      std::lock_guard lock(mutex_);
      was_empty = pending_.empty();
      pending_.push_back({&type, slots, count});
    }
    if (was_empty) changed_.notify_all();
  }

  void on_end() noexcept override {
    std::unique_lock lock(mutex_);
    ended_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }

  // Replaces `batch` with the records handed over since the last call, waiting for some; false
  // once the read has ended and every record was handed out.
  bool next(std::vector<FinishedRecord>& batch) {
    batch.clear();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_.empty() || ended_; });
    if (pending_.empty()) return false;
    batch.swap(pending_);
    return true;
  }

  // No handed record is read any more: the reading thread may end and free them.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FinishedRecord> pending_;
  bool ended_ = false;
  bool released_ = false;
};

// An exception taken out of the way, to be raised later or dropped. From 3.12 on it is one
// object, the exception itself; before, the type, value and traceback kept apart.
class HeldException {
 public:
  HeldException() = default;
  HeldException(const HeldException&) = delete;
  HeldException& operator=(const HeldException&) = delete;
  ~HeldException() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
  }

  void hold() {
#if PY_VERSION_HEX >= 0x030C0000
    value_ = PyErr_GetRaisedException();
#else
    PyErr_Fetch(&type_, &value_, &traceback_);
#endif
  }
  [[nodiscard]] bool held() const { return type_ != nullptr || value_ != nullptr; }
  // Interruptions and exits (BaseException but not Exception) must not be lost.
  [[nodiscard]] bool must_surface() const {
    PyObject* held = type_ != nullptr ? type_ : value_;
    return held != nullptr && !PyErr_GivenExceptionMatches(held, PyExc_Exception);
  }
  PyObject* raise() {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(value_);
#else
    PyErr_Restore(type_, value_, traceback_);
#endif
    type_ = value_ = traceback_ = nullptr;
    return nullptr;
  }

 private:
  PyObject* type_ = nullptr;       // before 3.12 only
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;  // before 3.12 only
};

PyObject* convert_root(const core::Value& root, const ClassBinding& binding,
                       PyObject* target_type) {
  return to_python(root, core::FieldType::complex(binding.schema), target_type, nullptr);
}

PyObject* read_then_convert(std::string_view input, const ClassBinding& binding,
                            PyObject* target_type) {
  auto root = core::read_document(input, binding.schema, core::kDefaultDepthLimit);
  if (!root) return raise_core_error(root.error());
  GcPause pause;
  return convert_root(*root, binding, target_type);
}

// Lets the reading thread end and waits for it, on every way out of the scope.
class JoinAtExit {
 public:
  JoinAtExit(Handoff& handoff, std::thread& thread) : handoff_(handoff), thread_(thread) {}
  JoinAtExit(const JoinAtExit&) = delete;
  JoinAtExit& operator=(const JoinAtExit&) = delete;
  ~JoinAtExit() {
    handoff_.release();
    thread_.join();
  }

 private:
  Handoff& handoff_;
  std::thread& thread_;
};

// Builds the objects of the records handed over until the read ends. After a failure the rest
// are only waited for; the failure is held.
void build_while_reading(Handoff& handoff, EarlyObjects& early, HeldException& failure) {
  EarlyObjects::Installer installed(&early);
  std::vector<FinishedRecord> batch;
  while (handoff.next(batch)) {
    for (const FinishedRecord& record : batch) {
      if (failure.held()) break;
      try {
        if (!early.build(*record.type, record.slots, record.count)) failure.hold();
      } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        failure.hold();
      }
    }
  }
}

PyObject* read_ahead(std::string_view input, const ClassBinding& binding, PyObject* target_type) {
  Handoff handoff;
  std::optional<core::Result<core::Value>> root;
  bool reader_failed = false;  // only memory can fail this way
  std::optional<std::thread> reader;
  try {
    reader.emplace([&] {
      try {
        root.emplace(core::read_document(input, binding.schema, core::kDefaultDepthLimit,
                                         &handoff));
      } catch (...) {
        reader_failed = true;
        handoff.on_end();
      }
    });
  } catch (const std::system_error&) {
    return read_then_convert(input, binding, target_type);
  }

  GcPause pause;
  EarlyObjects early;
  HeldException failure;
  {
    JoinAtExit join(handoff, *reader);
    build_while_reading(handoff, early, failure);
  }
  if (failure.must_surface()) return failure.raise();
  if (reader_failed) return PyErr_NoMemory();
  if (!*root) return raise_core_error(root->error());
  // An ordinary exception of an early object is met again, in its order, by the conversion.
  EarlyObjects::Installer installed(&early);
  return convert_root(**root, binding, target_type);
}

}  // namespace

PyObject* read_to_python(std::string_view input, const ClassBinding& binding,
                         PyObject* target_type) {
  if (input.size() < kReadAheadMinimum || std::thread::hardware_concurrency() < 2)
    return read_then_convert(input, binding, target_type);
  return read_ahead(input, binding, target_type);
}

}  // namespace quorbin::binding
