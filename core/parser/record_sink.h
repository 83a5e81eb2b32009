#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/base/value.h"
#include "core/schema/schema.h"

namespace quorbin::core {

// Takes the records of complex fields as they are finished, in place of the parent's slot, so
// that a reader which only passes them on never holds the whole tree. Depths count elements from
// the root (0). Records under mixed content and parents that hold them stay in the tree as
// usual. Called on the reading thread, in document order.
class RecordSink {
 public:
  using Position = Schema::Position;
  using Slots = std::vector<std::optional<Value>>;

  virtual ~RecordSink() = default;
  // An element at `depth` opens whose records will come here: `repeated` when it is an item of
  // a list field. Forgets what was taken for an earlier element at the same depth.
  virtual void open(size_t depth, bool repeated) = 0;
  // The finished record of `type` at depth + 1, for field `field` of the element at `depth`:
  // one more item when `repeated`, else the field's value, which replaces anything before it
  // (the parent's slot is cleared for it). The slots are lent: they are given back unchanged.
  virtual void take(size_t depth, Position field, bool repeated, const SchemaRef& type,
                    Slots& slots) = 0;
  // A nil item of a list field, in its place among the records.
  virtual void take_nil_item(size_t depth, Position field) = 0;
  // The parent's slot for a non-repeated field was set: what was taken for it is dropped.
  virtual void drop(size_t depth, Position field) = 0;
};

}  // namespace quorbin::core
