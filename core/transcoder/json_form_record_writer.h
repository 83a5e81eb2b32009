#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/base/value.h"
#include "core/schema/schema.h"
#include "core/transcoder/json_form_write_buffer.h"

// Internal to the JSON form: the typed writer taking one record at a time, for a reader that
// writes records as they are finished rather than from a whole tree.
namespace quorbin::core::json_form {

// The text already written for a field whose record's slot is empty: the member's value as it
// is, or for a list field the items with their separators, between the brackets.
struct WrittenField {
  Schema::Position field = 0;
  OutputBuffer text;
};

// Writes records in the schema-typed JSON form, as write_json writes a Record under its type.
// Keeps the member plans of the types it met from record to record. Not thread-safe.
class RecordWriter {
 public:
  RecordWriter(uint64_t indent, bool by_alias);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Appends `record` to `out`, its opening bracket `depth` containers deep, its empty slots
  // filled from `written` where that has their field. False when the nesting goes beyond
  // kJsonMaxDepth (`out` then holds a part). Growing the text throws std::length_error or
  // std::bad_alloc.
  [[nodiscard]] bool write(const Record& record, size_t depth,
                           std::span<const WrittenField> written, OutputBuffer& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorbin::core::json_form
