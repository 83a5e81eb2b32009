#pragma once

// A reading thread kept for the process. Starting a thread for every read costs more than
// reading a document's first record: the start itself, and a new thread's first allocation,
// which sorts everything the last reading thread freed before it can be served. The kept thread
// runs one read at a time; a read that finds it busy with another call's read starts a thread
// of its own, as every read did before.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quorbin::binding {

class KeptReader {
 public:
  // The kept thread, reserved for the calling read; null when it is reading for another call
  // (one further out on this thread, or one on another thread) or cannot be had. A read whose
  // call is over and whose document is only being freed is waited for.
  [[nodiscard]] static KeptReader* acquire();

  // Runs `job` on the thread reserved by acquire().
  void start(std::function<void()>&& job) noexcept;

  // The reserving call is done with the read: what is left of the job only frees the document.
  // Called before the job is told so, so that the thread is never idle before it counts as
  // freeing.
  void caller_done() noexcept;

  KeptReader(const KeptReader&) = delete;
  KeptReader& operator=(const KeptReader&) = delete;

 private:
  enum class State { Idle, Reading, Freeing };

  KeptReader() = default;
  void run();
  static void stop_at_exit();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  State state_ = State::Idle;
  bool stopping_ = false;
  std::thread* thread_ = nullptr;  // never destroyed: see stop_at_exit
};

}  // namespace quorbin::binding
