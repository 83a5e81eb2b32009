#pragma once

// The field positions of a type's element and attribute names, and the fields a reader visits
// when an element ends. Made once with the type; read by every instance of it.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace quorbin::core {

struct Field;

// Names are searched linearly: types have few fields, and comparing a handful of short names
// beats hashing the name. A later field replaces an earlier one under a name, and
// "prefix:local" is also found by its local part.
class FieldLookup {
 public:
  using Position = uint32_t;

  FieldLookup() = default;
  // Views the names of `fields`, which must outlive this lookup and stay in place.
  explicit FieldLookup(const std::vector<Field>& fields);

  [[nodiscard]] std::optional<Position> element(std::string_view name) const {
    return find(elements_, name);
  }
  [[nodiscard]] std::optional<Position> attribute(std::string_view name) const {
    return find(attributes_, name);
  }
  // Simple attribute fields with a default or fixed text, in field order.
  [[nodiscard]] const std::vector<Position>& defaulted_attributes() const {
    return defaulted_attributes_;
  }
  // Fields with a fixed value, in field order.
  [[nodiscard]] const std::vector<Position>& fixed_fields() const { return fixed_fields_; }

 private:
  struct Entry {
    std::string_view name;
    uint64_t head;
    Position position;
  };
  using Entries = std::vector<Entry>;

  // A word built from a name's bytes (the first eight of a longer name). With the length it
  // settles the equality of names up to eight bytes, and names of one type, often of one
  // length, mostly differ in it: one word compare per candidate.
  static uint64_t head(std::string_view name) {
    const char* p = name.data();
    const size_t n = name.size();
    if (n >= 8) return load<uint64_t>(p);
    if (n >= 4) return load<uint32_t>(p) | uint64_t{load<uint32_t>(p + n - 4)} << 32;
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i)
      word |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return word;
  }

  template <class Word>
  static Word load(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }

  static std::optional<Position> find(const Entries& entries, std::string_view name) {
    const uint64_t key = head(name);
    for (const Entry& entry : entries) {
      if (entry.head != key || entry.name.size() != name.size()) continue;
      if (name.size() <= 8 ||
          std::memcmp(entry.name.data() + 8, name.data() + 8, name.size() - 8) == 0)
        return entry.position;
    }
    return std::nullopt;
  }

  static void add(Entries& entries, std::string_view name, Position position);

  Entries elements_;
  Entries attributes_;
  std::vector<Position> defaulted_attributes_;
  std::vector<Position> fixed_fields_;
};

}  // namespace quorbin::core
