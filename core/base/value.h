#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorbin::core {

// Records name their type; the model itself sits above this layer.
class Schema;
using SchemaRef = std::shared_ptr<const Schema>;

class Value;
using ValueList = std::vector<Value>;

// A keyed bag of values. Keys are unique; iteration order is unspecified and nothing may depend
// on it. Small maps are the common case (captured elements, mixed items), so entries sit in a
// vector and look-up is linear.
class Object {
 public:
  using Entry = std::pair<std::string, Value>;
  using Entries = std::vector<Entry>;

  Object() = default;

  // Defined below Value: their bodies need the complete type.
  [[nodiscard]] size_t size() const;
  [[nodiscard]] bool empty() const;
  [[nodiscard]] const Value* find(std::string_view key) const;
  [[nodiscard]] Value* find(std::string_view key);
  // Inserts, replacing the value of an existing key.
  void insert(std::string key, Value value);
  // Appends without looking for the key; the caller guarantees it is new.
  void insert_new(std::string key, Value value);
  void reserve(size_t n);

  [[nodiscard]] Entries::const_iterator begin() const;
  [[nodiscard]] Entries::const_iterator end() const;
  [[nodiscard]] Entries::iterator begin();
  [[nodiscard]] Entries::iterator end();

 private:
  Entries entries_;
};

// An instance of one complex type: one optional slot per field, by position. An empty slot
// means "not given"; a slot holding Null means "given and nil".
class Record {
 public:
  // `slots.size()` must equal the type's field count.
  Record(SchemaRef type, std::vector<std::optional<Value>> slots);
  // A record of `type` with every slot absent.
  explicit Record(SchemaRef type);

  [[nodiscard]] const Schema& type() const { return *type_; }
  [[nodiscard]] const SchemaRef& type_ref() const { return type_; }
  [[nodiscard]] size_t size() const;
  [[nodiscard]] const std::optional<Value>& slot(size_t position) const;
  [[nodiscard]] std::optional<Value>& slot(size_t position);
  [[nodiscard]] const std::vector<std::optional<Value>>& slots() const { return slots_; }
  // Gives up the slots, for a record about to be destroyed whose vector is kept for reuse.
  [[nodiscard]] std::vector<std::optional<Value>> take_slots();

 private:
  SchemaRef type_;
  std::vector<std::optional<Value>> slots_;
};

// The instance value tree: plain owned data, no Python objects, no XML syntax. Copying is deep
// and shares only the Record type references.
class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, Int, Float, String, List, Object, Record };

  Value() = default;  // Null
  static Value null() { return Value(); }
  static Value boolean(bool b) { return Value(std::in_place_index<1>, b); }
  static Value integer(int64_t i) { return Value(std::in_place_index<2>, i); }
  static Value floating(double d) { return Value(std::in_place_index<3>, d); }
  static Value string(std::string s) { return Value(std::in_place_index<4>, std::move(s)); }
  static Value string(std::string_view s) { return Value(std::in_place_index<4>, s); }
  static Value string(const char* s) { return Value(std::in_place_index<4>, s); }
  static Value list(ValueList items = {}) {
    return Value(std::in_place_index<5>, std::move(items));
  }
  static Value object(Object o = {}) { return Value(std::in_place_index<6>, std::move(o)); }
  static Value record(Record r) { return Value(std::in_place_index<7>, std::move(r)); }

  // Replace the payload in place: a reader fills a slot it already holds without a temporary.
  void set_boolean(bool b) { data_.emplace<1>(b); }
  void set_integer(int64_t i) { data_.emplace<2>(i); }
  void set_floating(double d) { data_.emplace<3>(d); }
  // The string is made first: emplacing from a view would go through a temporary variant.
  void set_string(std::string_view s) { data_.emplace<4>(std::string(s)); }

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is(Kind k) const { return kind() == k; }
  [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }

  // Payload access; the kind must match.
  [[nodiscard]] bool as_bool() const { return std::get<1>(data_); }
  [[nodiscard]] int64_t as_int() const { return std::get<2>(data_); }
  [[nodiscard]] double as_float() const { return std::get<3>(data_); }
  [[nodiscard]] const std::string& as_string() const { return std::get<4>(data_); }
  [[nodiscard]] std::string& as_string() { return std::get<4>(data_); }
  [[nodiscard]] const ValueList& as_list() const { return std::get<5>(data_); }
  [[nodiscard]] ValueList& as_list() { return std::get<5>(data_); }
  [[nodiscard]] const Object& as_object() const { return std::get<6>(data_); }
  [[nodiscard]] Object& as_object() { return std::get<6>(data_); }
  [[nodiscard]] const Record& as_record() const { return std::get<7>(data_); }
  [[nodiscard]] Record& as_record() { return std::get<7>(data_); }

  // Value equality: Floats as IEEE numbers (NaN unequal to itself), Records of the same type or
  // of types with the same type_name, an Object equal to a Record when it holds exactly the
  // record's present fields under their names.
  friend bool operator==(const Value& a, const Value& b);

 private:
  using Payload = std::variant<std::monostate, bool, int64_t, double, std::string, ValueList,
                               Object, Record>;
  // Builds the payload where it stays: a value is made once, not moved through a temporary.
  template <size_t I, class... Args>
  explicit Value(std::in_place_index_t<I> index, Args&&... args)
      : data_(index, std::forward<Args>(args)...) {}

  Payload data_;
};

inline size_t Object::size() const { return entries_.size(); }
inline bool Object::empty() const { return entries_.empty(); }
inline void Object::reserve(size_t n) { entries_.reserve(n); }
inline Object::Entries::const_iterator Object::begin() const { return entries_.begin(); }
inline Object::Entries::const_iterator Object::end() const { return entries_.end(); }
inline Object::Entries::iterator Object::begin() { return entries_.begin(); }
inline Object::Entries::iterator Object::end() { return entries_.end(); }

inline size_t Record::size() const { return slots_.size(); }
inline const std::optional<Value>& Record::slot(size_t position) const { return slots_[position]; }
inline std::optional<Value>& Record::slot(size_t position) { return slots_[position]; }
inline std::vector<std::optional<Value>> Record::take_slots() { return std::move(slots_); }

}  // namespace quorbin::core
