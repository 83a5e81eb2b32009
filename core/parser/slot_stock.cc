#include "core/parser/slot_stock.h"

#include <pthread.h>

#include <mutex>
#include <new>
#include <utility>

namespace quorbin::core {

namespace {

// Records below this depth are freed as usual: the records of a document's list sit near the
// top, and the walk must not go as deep as a hostile document does.
constexpr size_t kRecycledDepth = 8;

struct ProcessStock {
  std::mutex mutex;
  SlotStock stock;
};

ProcessStock& process_stock() {
  static ProcessStock* const kept = [] {
    auto* made = new ProcessStock();  // never destroyed: reads may run at exit
    // A fork copies the lock as it stands: held by a reading thread that the child does not
    // have, it would never be let go there. Forking waits for it instead.
    pthread_atfork([] { pthread_mutex_lock(process_stock().mutex.native_handle()); },
                   [] { pthread_mutex_unlock(process_stock().mutex.native_handle()); },
                   [] { pthread_mutex_unlock(process_stock().mutex.native_handle()); });
    return made;
  }();
  return *kept;
}

}  // namespace

SlotStock::Slots SlotStock::take(size_t count) {
  if (count > kMaxFields || by_capacity_[count].empty()) return {};
  Slots slots = std::move(by_capacity_[count].back());
  by_capacity_[count].pop_back();
  bytes_ -= count * sizeof(std::optional<Value>);
  return slots;
}

bool SlotStock::keep(Slots&& slots, size_t limit) noexcept {
  const size_t capacity = slots.capacity();
  const size_t size = capacity * sizeof(std::optional<Value>);
  if (capacity == 0 || capacity > kMaxFields) return true;  // not kept, but not for want of room
  if (bytes_ + size > limit) return false;
  slots.clear();
  try {
    by_capacity_[capacity].push_back(std::move(slots));
  } catch (const std::bad_alloc&) {
    return true;  // not kept: freed by the caller
  }
  bytes_ += size;
  return true;
}

bool SlotStock::recycle_below(Value& value, size_t depth, size_t limit) noexcept {
  if (depth >= kRecycledDepth) return true;
  if (bytes_ >= limit) return false;
  bool fits = true;
  switch (value.kind()) {
    case Value::Kind::Record: {
      Slots slots = value.as_record().take_slots();
      for (std::optional<Value>& slot : slots)
        if (slot && fits) fits = recycle_below(*slot, depth + 1, limit);
      return fits && keep(std::move(slots), limit);
    }
    case Value::Kind::List:
      for (Value& item : value.as_list())
        if (fits) fits = recycle_below(item, depth + 1, limit);
      return fits;
    case Value::Kind::Object:
      for (auto& entry : value.as_object())
        if (fits) fits = recycle_below(entry.second, depth + 1, limit);
      return fits;
    default: return true;
  }
}

void SlotStock::recycle(Value& tree, size_t limit) noexcept {
  if (bytes_ >= limit) return;
  SlotStock taken;
  if (taken.recycle_below(tree, 0, limit - bytes_)) absorb(std::move(taken), limit);
}

void SlotStock::absorb(SlotStock&& other, size_t limit) {
  if (bytes_ == 0 && other.bytes_ <= limit) {  // the usual case: one read at a time
    *this = std::move(other);
    other.bytes_ = 0;
    return;
  }
  for (std::vector<Slots>& kept : other.by_capacity_) {
    for (Slots& slots : kept) keep(std::move(slots), limit);
    kept.clear();
  }
  other.bytes_ = 0;
}

SlotStock take_kept_slots() noexcept {
  try {
    ProcessStock& kept = process_stock();
    std::lock_guard lock(kept.mutex);
    return std::exchange(kept.stock, SlotStock());
  } catch (...) {  // no memory for the process's stock, or no lock: read without one
    return {};
  }
}

void keep_slots(SlotStock&& stock) noexcept {
  try {
    ProcessStock& kept = process_stock();
    std::lock_guard lock(kept.mutex);
    kept.stock.absorb(std::move(stock), kKeptSlotBytes);
  } catch (...) {  // the vectors are freed with `stock`
  }
}

}  // namespace quorbin::core
