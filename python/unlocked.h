#pragma once

#include <cstddef>
#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <cxxabi.h>
#include <unistd.h>
#endif

#include "python/py_api.h"

namespace quorbin::binding {

// Below this many bytes of input the work is too short to be worth letting other threads in:
// taking the lock back can wait a whole switch interval for a thread running Python.
inline constexpr size_t kUnlockedMinimum = 4096;

// Below this many bytes a result is copied into its bytes object with the lock held: a copy
// this short costs less than giving the lock away and taking it back.
inline constexpr size_t kUnlockedCopyMinimum = 1 << 20;

// Lets other Python threads run while this one does work that needs no Python object: made and
// destroyed on the same thread, which holds the interpreter lock before and after. Nothing in
// its scope may touch a Python object, raise a Python exception or wait for a lock whose holder
// may be waiting for the interpreter lock; locks of our own are taken inside the scope and
// released before it ends, so that the two are always taken in the same order.
class Unlocked {
 public:
  explicit Unlocked(bool unlock = true) : state_(unlock ? PyEval_SaveThread() : nullptr) {}
  ~Unlocked() {
    if (state_ == nullptr) return;
#if defined(__GLIBC__)
    try {
      PyEval_RestoreThread(state_);
    } catch (abi::__forced_unwind&) {
      // The interpreter is finalising and ends this (daemon) thread. Unwinding would run
      // destructors that touch Python objects without the lock, so the thread waits for the
      // process to end instead, as newer interpreters make it do.
      for (;;) pause();
    }
#else
    PyEval_RestoreThread(state_);
#endif
  }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  PyThreadState* state_;
};

// The result of `work()` over `size` bytes of input, run without the interpreter lock unless
// the input is small.
template <class Work>
[[nodiscard]] auto run_unlocked(size_t size, Work&& work) {
  Unlocked unlocked(size >= kUnlockedMinimum);
  return work();
}

}  // namespace quorbin::binding
