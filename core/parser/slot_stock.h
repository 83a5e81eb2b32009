#pragma once

// Slot vectors of finished trees, kept for the next read. A document is read into one slot
// vector per record, tens of thousands of them; allocating each costs more than the record's
// scalars, and on a machine where fresh pages are slow, touching the memory freed by the last
// read's tree costs more still: the allocator hands a large freed tree back to the system, so
// the next read faults every page in again. Keeping the vectors keeps their pages.
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/base/value.h"

namespace quorbin::core {

class SlotStock {
 public:
  using Slots = std::vector<std::optional<Value>>;
  // Records with more fields are rare and big: their vectors are not kept.
  static constexpr size_t kMaxFields = 64;

  SlotStock() = default;
  SlotStock(SlotStock&&) noexcept = default;
  SlotStock& operator=(SlotStock&&) noexcept = default;
  SlotStock(const SlotStock&) = delete;
  SlotStock& operator=(const SlotStock&) = delete;

  // An empty vector with room for exactly `count` slots, or one without room when none is kept.
  Slots take(size_t count);

  // Takes the slot vectors of the records in `tree`, down to a small depth, when all of them fit
  // with what the stock holds in `limit` bytes; everything else in the tree is freed as usual.
  // A larger tree keeps none: its vectors lie spread over far more memory than the reads that
  // take them touch, and records read into memory scattered that way were measured slower to
  // turn into objects than records in fresh memory. `tree` is left with records whose slots may
  // be gone: it may only be destroyed.
  void recycle(Value& tree, size_t limit) noexcept;

  // Moves in the vectors of `other` while the stock holds at most `limit` bytes.
  void absorb(SlotStock&& other, size_t limit);

  [[nodiscard]] size_t bytes() const { return bytes_; }

 private:
  // False once a vector had to be let go for want of room.
  bool recycle_below(Value& value, size_t depth, size_t limit) noexcept;
  bool keep(Slots&& slots, size_t limit) noexcept;

  std::array<std::vector<Slots>, kMaxFields + 1> by_capacity_;
  size_t bytes_ = 0;
};

// The process's stock, shared by reads on any thread. A reader takes all of it for its read and
// gives back what it did not use together with its finished tree's vectors.
inline constexpr size_t kKeptSlotBytes = size_t{16} << 20;
[[nodiscard]] SlotStock take_kept_slots() noexcept;
void keep_slots(SlotStock&& stock) noexcept;

}  // namespace quorbin::core
