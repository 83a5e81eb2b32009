#pragma once

// Entry to one level of a deep conversion. Py_EnterRecursiveCall alone is not enough: on some
// interpreters its C limit lies far beyond what these frames can take on a thread's stack, so a
// depth of our own and the stack left are bounded too, with the same RecursionError.

#include "python/py_api.h"
#include "python/stack_room.h"

namespace quorbin::binding {

inline constexpr int kMaxConversionDepth = 1000;

class RecursionGuard {
 public:
  explicit RecursionGuard(const char* where) {
    if (depth_ >= kMaxConversionDepth || !stack_has_room(depth_, kMaxConversionDepth)) {
      PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
      return;
    }
    if (Py_EnterRecursiveCall(where) != 0) return;
    ++depth_;
    entered_ = true;
  }
  ~RecursionGuard() {
    if (!entered_) return;
    --depth_;
    Py_LeaveRecursiveCall();
  }
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;

  // False with RecursionError set when the level may not be entered.
  [[nodiscard]] bool entered() const { return entered_; }

 private:
  static inline thread_local int depth_ = 0;
  bool entered_ = false;
};

}  // namespace quorbin::binding
