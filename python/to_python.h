#pragma once

// Python objects from instance values: instances of the user's classes for complex values,
// AnyElement objects for captured elements, dicts and lists where no class applies, and scalars
// typed by the annotation of the field that holds them.

#include <optional>
#include <vector>

#include "core/base/value.h"
#include "core/schema/schema.h"
#include "python/address_table.h"
#include "python/class_binding.h"
#include "python/py_api.h"
#include "python/py_ref.h"

namespace quorbin::binding {

// Converts `value`, sitting at a place of declared type `expected`, into a new reference.
// `cls` (borrowed, may be null) is the class to build for a complex value; `field` (may be null)
// the binding of the field that holds the value, whose target hints at the scalar's class.
// Returns null with the exception set on failure; exceptions of user code pass through.
[[nodiscard]] PyObject* to_python(const core::Value& value, const core::FieldType& expected,
                                  PyObject* cls, const FieldBinding* field);

// Objects built for records of a document before the whole of it was converted, keyed by the
// address of the record's slots (or of the object read from JSON). While one is installed on
// this thread, converting a record that was built early takes its object instead of building it
// again, where the conversion would build it the same way: as an instance of the class
// registered for the record's own type.
class EarlyObjects {
 public:
  EarlyObjects() = default;
  EarlyObjects(const EarlyObjects&) = delete;
  EarlyObjects& operator=(const EarlyObjects&) = delete;

  // Builds the registered class's instance for a finished record of `type`. Returns false with
  // the exception set when that fails; true otherwise, also when no class is registered.
  [[nodiscard]] bool build(const core::Schema& type, const std::optional<core::Value>* slots,
                           size_t count);
  // The same for an object of complex `type` read from JSON.
  [[nodiscard]] bool build(const core::Schema& type, const core::Object& object);
  // The object built for the record of `type` with these slots (or for this JSON object), handed
  // over; null when there is none.
  [[nodiscard]] PyObject* take(const core::Schema& type, const void* key);

  // Starts loading what building the record with these slots (or this object) will look at
  // first, so that it arrives while an earlier record is being built: its place in the table
  // and the first `bytes` of the record.
  void prefetch(const void* key, size_t bytes) const {
    objects_.prefetch(key);
    const char* start = static_cast<const char*>(key);
    for (size_t at = 0; at < bytes && at < 512; at += 64) __builtin_prefetch(start + at);
  }

  // Makes `objects` (may be null) the installed table until the installer is destroyed.
  class Installer {
   public:
    explicit Installer(EarlyObjects* objects);
    ~Installer();
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

   private:
    EarlyObjects* previous_;
  };
  [[nodiscard]] static EarlyObjects* installed();

 private:
  // Whether objects of records of `type` were built.
  [[nodiscard]] bool built_any(const core::Schema& type) const;
  // Builds with `make(binding)` (a new reference or null) and keeps the object under `key`.
  template <class Make>
  bool build_keyed(const core::Schema& type, const void* key, Make&& make);

  AddressTable objects_;
  // The types built so far, so that records of other types skip the look-up.
  std::vector<const core::Schema*> types_;
  // The binding of the type built last: records alike follow one another.
  const core::Schema* last_type_ = nullptr;
  ClassBindingRef last_binding_;
};

}  // namespace quorbin::binding
