// Reading on a second thread while this one builds objects. The reading thread runs the core
// reader (of XML or of JSON) alone and never touches Python; it hands each finished record near
// the top of the document to this thread, which builds its object at once. Converting the whole
// document afterwards then takes those objects instead of building them again.
#include "python/read_ahead.h"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/parser/driver.h"
#include "core/parser/slot_stock.h"
#include "core/transcoder/json_form.h"
#include "python/errors.h"
#include "python/gc_pause.h"
#include "python/kept_reader.h"
#include "python/to_python.h"
#include "python/unlocked.h"

namespace quorbin::binding {

namespace {

// Below these sizes a second thread costs more than it saves. XML gains from about 32 KiB (a
// quarter off at 64 KiB); JSON gains less, since its objects are built only once the whole text
// is parsed, and loses below about 256 KiB.
constexpr size_t kXmlReadAheadMinimum = 32 * 1024;
constexpr size_t kJsonReadAheadMinimum = 256 * 1024;
// The root's children are handed over: the records of a document that is a list of records.
// Deeper records are built inside their parent's object; handing them over as well costs more
// in look-ups than it gains.
constexpr size_t kHandedDepth = 1;

// A record's slots, or an object read from JSON.
struct FinishedRecord {
  const core::Schema* type;
  const std::optional<core::Value>* slots;
  size_t count;
  const core::Object* object;
};

// The meeting point of the two threads.
class Handoff final : public core::RecordListener {
 public:
  [[nodiscard]] size_t depth() const override { return kHandedDepth; }

  void on_record(const core::Schema& type, const std::optional<core::Value>* slots,
                 size_t count) override {
    hand_over({&type, slots, count, nullptr});
  }
  void on_object(const core::Schema& type, const core::Object& object) override {
    hand_over({&type, nullptr, 0, &object});
  }

  core::SlotStock* slot_stock() override { return stock_ ? &*stock_ : nullptr; }

  void on_end() noexcept override {
    std::unique_lock lock(mutex_);
    ended_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }

  // Replaces `batch` with the records handed over since the last call, waiting for some; false
  // once the read has ended and every record was handed out.
  // Called on the calling thread, with the interpreter lock.
  bool next(std::vector<FinishedRecord>& batch) {
    batch.clear();
    {
      // Taken with the interpreter lock held: the reading thread holds this lock only briefly
      // and never takes the interpreter lock.
      std::lock_guard lock(mutex_);
      if (take(batch)) return true;
      if (ended_) return false;
    }
    // Nothing to build yet: other Python threads run while the reading thread reads on.
    Unlocked unlocked;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_.empty() || ended_; });
    return take(batch);
  }

  // No handed record is read any more: the reading thread may end and free them.
  void release() { set(released_); }

  // The reading thread has stored its result; this thread waits for it.
  void publish_result() { set(published_); }
  void wait_for_result() {
    Unlocked unlocked;  // the reading thread needs no Python to finish
    wait_for(published_);
  }

  // This thread is done with the document; the reading thread waits for that before freeing it.
  void finish() { set(finished_); }
  void wait_until_finished() { wait_for(finished_); }

  // On the reading thread, before an XML read: its records take the slot vectors the process
  // kept from earlier reads.
  void borrow_kept_slots() noexcept { stock_.emplace(core::take_kept_slots()); }

  // On the reading thread, once nothing reads the tree any more: the process keeps the vectors
  // left over and those of the tree's records for the next read.
  void keep_slots(std::optional<core::Result<core::Value>>& root) noexcept {
    if (!stock_) return;
    if (root && *root) stock_->recycle(**root, core::kKeptSlotBytes);
    core::keep_slots(std::move(*stock_));
  }

 private:
  bool take(std::vector<FinishedRecord>& batch) {
    if (pending_.empty()) return false;
    batch.swap(pending_);
    return true;
  }
  void hand_over(const FinishedRecord& record) {
    bool was_empty = false;
    {
      std::lock_guard lock(mutex_);
      was_empty = pending_.empty();
      pending_.push_back(record);
    }
    if (was_empty) changed_.notify_all();
  }
  void set(bool& flag) {
    {
      std::lock_guard lock(mutex_);
      flag = true;
    }
    changed_.notify_all();
  }
  void wait_for(const bool& flag) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return flag; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FinishedRecord> pending_;
  std::optional<core::SlotStock> stock_;  // the reading thread's alone
  bool ended_ = false;
  bool released_ = false;
  bool published_ = false;
  bool finished_ = false;
};

// What the two threads share. The reading thread holds it last: it frees the document once this
// thread is done with it, so that the caller does not wait for the freeing.
struct SharedRead {
  Handoff handoff;
  std::optional<core::Result<core::Value>> root;
  bool reader_failed = false;  // only memory can fail this way
};

// The reading thread of the last call, which may still be freeing its document. It is joined
// before the next one is let go, before the next read starts (so that at most one document is
// being freed and never beside a new read) and when the interpreter finalises.
class FreeingThread {
 public:
  static void join() {
    std::lock_guard lock(state().mutex);
    join_locked();
  }

  // join() from a call, which lets other Python threads run while it waits: the thread joined
  // only frees a document and never takes the interpreter lock.
  static void join_unlocked() {
    Unlocked unlocked;
    join();
  }

  // Takes over `thread`; joins it at once when it cannot be kept (no exit hook, no memory).
  // Called with the interpreter lock, which it lets go while it joins.
  static void adopt(std::thread thread) {
    const bool keepable = registered_at_exit();  // the exit hook is set with the lock held
    Unlocked unlocked;
    std::lock_guard lock(state().mutex);
    join_locked();
    if (keepable) {
      try {
        state().thread = new std::thread(std::move(thread));  // not moved from if this throws
        state().owner = getpid();
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    thread.join();
  }

 private:
  struct State {
    std::mutex mutex;
    std::thread* thread = nullptr;
    pid_t owner = 0;  // the process that started `thread`
  };
  static State& state() {
    static auto* const state = new State();  // never destroyed: used at exit
    return *state;
  }
  static void join_locked() {
    std::thread* thread = std::exchange(state().thread, nullptr);
    if (thread == nullptr) return;
    // A forked child has no such thread: the object is dropped (destroying it would abort).
    if (state().owner != getpid()) return;
    thread->join();
    delete thread;
  }
  static bool registered_at_exit() {
    static const bool registered = Py_AtExit(&FreeingThread::join) == 0;
    return registered;
  }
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

// The whole document, told to `listener` (may be null) as it is read.
core::Result<core::Value> read_whole(std::string_view input, DocumentFormat format,
                                     const core::SchemaRef& schema,
                                     core::RecordListener* listener) {
  if (format == DocumentFormat::Json) return core::read_json(input, schema, listener);
  return core::read_document(input, schema, core::kDefaultDepthLimit, listener);
}

PyObject* read_then_convert(std::string_view input, DocumentFormat format,
                            const ClassBinding& binding, PyObject* target_type) {
  // Unlocked: the reader sees only the held source and the class's Schema (see xml_to_json).
  auto root = run_unlocked(input.size(),
                           [&] { return read_whole(input, format, binding.schema, nullptr); });
  if (!root) return raise_core_error(root.error());
  GcPause pause;
  return convert_root(*root, binding, target_type);
}

// On every way out: lets the read end and tells it the document may be freed; a thread of the
// read's own goes to FreeingThread.
class LetGoAtExit {
 public:
  LetGoAtExit(Handoff& handoff, KeptReader* kept, std::thread& thread)
      : handoff_(handoff), kept_(kept), thread_(thread) {}
  LetGoAtExit(const LetGoAtExit&) = delete;
  LetGoAtExit& operator=(const LetGoAtExit&) = delete;
  ~LetGoAtExit() {
    handoff_.release();
    if (kept_ != nullptr) kept_->caller_done();
    handoff_.finish();
    if (kept_ == nullptr) FreeingThread::adopt(std::move(thread_));
  }

 private:
  Handoff& handoff_;
  KeptReader* kept_;
  std::thread& thread_;
};

// Builds the objects of the records handed over until the read ends. After a failure the rest
// are only waited for; the failure is held.
void build_while_reading(Handoff& handoff, EarlyObjects& early, HeldException& failure) {
  EarlyObjects::Installer installed(&early);
  std::vector<FinishedRecord> batch;
  while (handoff.next(batch)) {
    for (size_t i = 0; i < batch.size(); ++i) {
      const FinishedRecord& record = batch[i];
      if (failure.held()) break;
      if (i + 1 < batch.size()) {
        const FinishedRecord& next = batch[i + 1];
        if (next.object != nullptr) {
          early.prefetch(next.object, sizeof(core::Object));
        } else {
          early.prefetch(next.slots, next.count * sizeof(std::optional<core::Value>));
        }
      }
      try {
        const bool built = record.object != nullptr
                               ? early.build(*record.type, *record.object)
                               : early.build(*record.type, record.slots, record.count);
        if (!built) failure.hold();
      } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        failure.hold();
      }
    }
  }
}

PyObject* read_ahead(std::string_view input, DocumentFormat format, const ClassBinding& binding,
                     PyObject* target_type) {
  FreeingThread::join_unlocked();
  std::shared_ptr<SharedRead> shared;
  std::function<void()> job;
  try {
    shared = std::make_shared<SharedRead>();
    job = [shared, input, format, &schema = binding.schema] {
      try {
        if (format == DocumentFormat::Xml) shared->handoff.borrow_kept_slots();
        shared->root.emplace(read_whole(input, format, schema, &shared->handoff));
      } catch (...) {
        shared->reader_failed = true;
        shared->handoff.on_end();
      }
      shared->handoff.publish_result();
      shared->handoff.wait_until_finished();
      shared->handoff.keep_slots(shared->root);
      shared->root.reset();
    };
  } catch (const std::bad_alloc&) {
    return read_then_convert(input, format, binding, target_type);
  }
  KeptReader* kept = KeptReader::acquire();
  std::thread reader;
  if (kept != nullptr) {
    kept->start(std::move(job));
  } else {
    try {
      reader = std::thread(std::move(job));
    } catch (const std::exception&) {  // no thread or no memory for one: read on this thread
      return read_then_convert(input, format, binding, target_type);
    }
  }

  GcPause pause;
  EarlyObjects early;
  HeldException failure;
  LetGoAtExit let_go(shared->handoff, kept, reader);
  build_while_reading(shared->handoff, early, failure);
  shared->handoff.release();
  shared->handoff.wait_for_result();
  if (failure.must_surface()) return failure.raise();
  if (shared->reader_failed) return PyErr_NoMemory();
  const core::Result<core::Value>& root = *shared->root;
  if (!root) return raise_core_error(root.error());
  // An ordinary exception of an early object is met again, in its order, by the conversion.
  EarlyObjects::Installer installed(&early);
  return convert_root(*root, binding, target_type);
}

}  // namespace

PyObject* read_to_python(std::string_view input, DocumentFormat format,
                         const ClassBinding& binding, PyObject* target_type) {
  const size_t minimum =
      format == DocumentFormat::Xml ? kXmlReadAheadMinimum : kJsonReadAheadMinimum;
  if (input.size() < minimum || std::thread::hardware_concurrency() < 2)
    return read_then_convert(input, format, binding, target_type);
  return read_ahead(input, format, binding, target_type);
}

}  // namespace quorbin::binding
