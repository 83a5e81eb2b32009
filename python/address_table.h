#pragma once

// Python objects kept under the addresses of what they were made from. Open addressing with
// linear probing over one array: putting and taking touch one place of the array, where a
// node-based map allocates, frees and follows a pointer per entry, which cost the thread that
// builds a large document's objects several per cent of its time in cache misses.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "python/py_api.h"
#include "python/py_ref.h"

namespace quorbin::binding {

class AddressTable {
 public:
  AddressTable() = default;
  AddressTable(const AddressTable&) = delete;
  AddressTable& operator=(const AddressTable&) = delete;
  ~AddressTable() {
    for (Slot& slot : slots_) Py_XDECREF(slot.object);
  }

  // Keeps `object` under `key` (not null), releasing what was kept there before.
  void put(const void* key, PyRef object) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = slots_[find(key)];
    if (slot.key == nullptr) ++count_;
    slot.key = key;
    PyObject* old = slot.object;
    slot.object = object.release();
    Py_XDECREF(old);  // last: releasing may run code that uses this table
  }

  // Starts loading the place where `key` would be looked for, ahead of a put or take.
  void prefetch(const void* key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home_of(key)]);
  }

  // What is kept under `key`, removed from the table; null when nothing is.
  [[nodiscard]] PyRef take(const void* key) {
    if (count_ == 0) return {};
    size_t at = find(key);
    if (slots_[at].key == nullptr) return {};
    PyRef taken = PyRef::steal(slots_[at].object);
    --count_;
    // Backward-shift deletion: the entries after the hole that may move into it do, so that
    // every probe still ends at the first empty place.
    const size_t mask = slots_.size() - 1;
    for (size_t next = (at + 1) & mask; slots_[next].key != nullptr; next = (next + 1) & mask) {
      const size_t home = home_of(slots_[next].key);
      // Moves when its home does not lie in the cyclic range (at, next].
      if (((next - home) & mask) >= ((next - at) & mask)) {
        slots_[at] = slots_[next];
        at = next;
      }
    }
    slots_[at] = Slot{};
    return taken;
  }

 private:
  struct Slot {
    const void* key = nullptr;
    PyObject* object = nullptr;
  };

  [[nodiscard]] size_t home_of(const void* key) const {
    // Fibonacci hashing: heap addresses differ mostly in their middle bits.
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ULL) >>
                               shift_);
  }

  // The place of `key`, or the empty place where it would go. The table is never full.
  [[nodiscard]] size_t find(const void* key) const {
    const size_t mask = slots_.size() - 1;
    size_t at = home_of(key);
    while (slots_[at].key != nullptr && slots_[at].key != key) at = (at + 1) & mask;
    return at;
  }

  // The new array is made before the old one is let go: a failure leaves the table as it was.
  void grow() {
    const size_t size = slots_.empty() ? 64 : slots_.size() * 2;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    shift_ = 64;
    for (size_t s = size; s > 1; s >>= 1) --shift_;
    for (const Slot& slot : old) {
      if (slot.key != nullptr) slots_[find(slot.key)] = slot;
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  size_t count_ = 0;
  int shift_ = 64;
};

}  // namespace quorbin::binding
