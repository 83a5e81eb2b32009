#pragma once

#include <cstddef>
#include <optional>

#include "core/base/value.h"
#include "core/schema/schema.h"

namespace quorbin::core {

class SlotStock;

// Told of the records of a document as they are finished, so that another thread can use them
// while the rest is read. Called on the reading thread.
class RecordListener {
 public:
  virtual ~RecordListener() = default;
  // Records at most this many elements below the root are reported; the root never is.
  [[nodiscard]] virtual size_t depth() const = 0;
  // A finished record of `type` with `count` > 0 slots. The slots are final: neither they nor
  // anything they hold changes afterwards, and they stay where they are until the read ends and
  // its result is destroyed.
  virtual void on_record(const Schema& type, const std::optional<Value>* slots, size_t count) = 0;
  // A finished object of complex `type` read from JSON, an item of a list that is a field of the
  // root; final and in place like a record's slots. Not every such object need be reported.
  virtual void on_object(const Schema& /*type*/, const Object& /*object*/) {}
  // The read is over, for success or failure. Everything reported is still alive: the listener
  // returns only once nothing reads it any more, as it is destroyed afterwards on failure.
  virtual void on_end() noexcept = 0;
  // Where the read takes its records' slot vectors from before allocating; null for none.
  // Used on the reading thread only.
  [[nodiscard]] virtual SlotStock* slot_stock() { return nullptr; }
};

}  // namespace quorbin::core
