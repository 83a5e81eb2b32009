#include "python/kept_reader.h"

#include <unistd.h>

#include <exception>
#include <new>
#include <utility>

#include "python/py_api.h"
#include "python/unlocked.h"

namespace quorbin::binding {

namespace {

// The process's kept reader. Touched only with the interpreter lock held: reads reserve it
// from calls, and the exit hook runs in finalisation.
KeptReader* kept = nullptr;
pid_t kept_owner = 0;  // the process that made it; a forked child makes its own

}  // namespace

KeptReader* KeptReader::acquire() {
  try {
    // In a forked child the thread does not exist and its lock may have been copied held.
    if (kept == nullptr || kept_owner != getpid()) {
      static const bool registered = Py_AtExit(&KeptReader::stop_at_exit) == 0;
      if (!registered) return nullptr;
      auto* made = new KeptReader();
      try {
        made->thread_ = new std::thread(&KeptReader::run, made);
      } catch (...) {
        delete made;
        return nullptr;
      }
      kept = made;
      kept_owner = getpid();
    }
    KeptReader* reader = kept;
    // The wait for a document being freed lets other Python threads run: the kept thread never
    // takes the interpreter lock, and `kept` is not touched again. A thread that gets in first
    // reserves the reader, and this read starts a thread of its own.
    Unlocked unlocked;
    std::unique_lock lock(reader->mutex_);
    reader->changed_.wait(lock, [&] { return reader->state_ != State::Freeing; });
    if (reader->state_ != State::Idle || reader->stopping_) return nullptr;
    reader->state_ = State::Reading;
    return reader;
  } catch (const std::exception&) {  // no memory or no thread: the read starts its own
    return nullptr;
  }
}

void KeptReader::start(std::function<void()>&& job) noexcept {
  std::lock_guard lock(mutex_);
  job_ = std::move(job);
  changed_.notify_all();
}

void KeptReader::caller_done() noexcept {
  std::lock_guard lock(mutex_);
  if (state_ == State::Reading) state_ = State::Freeing;
  changed_.notify_all();
}

void KeptReader::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return job_ != nullptr || stopping_; });
    if (job_ == nullptr) return;
    std::function<void()> job = std::exchange(job_, nullptr);
    lock.unlock();
    job();
    job = nullptr;  // what it holds goes before the thread counts as idle
    lock.lock();
    state_ = State::Idle;
    changed_.notify_all();
  }
}

// At exit the thread is stopped once its last document is freed. A read whose call never came
// back (a daemon thread stopped by finalisation) keeps it: it is left as it is, like the
// objects, which are never destroyed.
void KeptReader::stop_at_exit() {
  KeptReader* reader = kept;
  if (reader == nullptr || kept_owner != getpid()) return;
  std::unique_lock lock(reader->mutex_);
  reader->changed_.wait(lock, [&] { return reader->state_ != State::Freeing; });
  if (reader->state_ == State::Reading) return;
  reader->stopping_ = true;
  reader->changed_.notify_all();
  lock.unlock();
  reader->thread_->join();
}

}  // namespace quorbin::binding
