#pragma once

// Whether the C stack of the current thread has room for one more level of a recursive walk.
// A level of binding or conversion takes a few KiB and the deepest level still calls into the
// interpreter, so a walk stops while a reserve is left, whatever size the thread was given
// (threading.stack_size). Where the stack's bounds cannot be read, a fixed depth stands in.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace quorbin::binding {

// Room left below the last level for the interpreter code that level calls (type hints,
// constructors): a few eval frames of the interpreter and the allocator.
inline constexpr size_t kStackReserve = size_t{64} * 1024;

namespace stack_detail {

// The lowest usable address of this thread's stack; 0 when unknown. Read once per thread: for
// the main thread the C library reads the process's memory map to answer.
inline uintptr_t stack_low_end() {
  thread_local const uintptr_t low = [] {
    uintptr_t result = 0;
#if defined(__linux__)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return result;
    void* address = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0 && size > kStackReserve)
      result = reinterpret_cast<uintptr_t>(address);
    pthread_attr_destroy(&attr);
#endif
    return result;
  }();
  return low;
}

}  // namespace stack_detail

// True when a walk now `depth` levels deep may go one level deeper: the stack keeps its reserve
// after this frame, or, with the bounds unknown, `depth` is below `fallback_limit`.
inline bool stack_has_room(size_t depth, size_t fallback_limit) {
  const uintptr_t low = stack_detail::stack_low_end();
  if (low == 0) return depth < fallback_limit;
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here > low && here - low > kStackReserve;
}

}  // namespace quorbin::binding
