/*
 * Builds CoreError values through one factory per kind and turns them into user-facing text. Each
 * factory fills only the fields its kind uses, and the single-text factories are generated by a
 * macro. Numbers go in first_number_ and second_number_, and message() switches on kind_ to choose
 * the text template for each kind.
 */
#include "core/base/core_error.h"

#include <string>

namespace quorbin::core {

// The position is stored in first_number_, which is the field position() reads.
CoreError CoreError::reader(std::string error, uint64_t position) {
  CoreError e(CoreErrorKind::Reader);
  e.detail_ = std::move(error);
  e.first_number_ = position;
  return e;
}

// Expands to a factory that takes one text and stores it in detail_. The macro is undefined right
// after its uses.
#define QUORBIN_DETAIL_ERROR(factory, kind)      \
  CoreError CoreError::factory(std::string text) { \
    CoreError e(CoreErrorKind::kind);            \
    e.detail_ = std::move(text);                 \
    return e;                                    \
  }
QUORBIN_DETAIL_ERROR(invalid_utf8, InvalidUtf8)
QUORBIN_DETAIL_ERROR(schema_violation, SchemaViolation)
QUORBIN_DETAIL_ERROR(serialization, Serialization)
QUORBIN_DETAIL_ERROR(xml_parse, XmlParse)
QUORBIN_DETAIL_ERROR(xml_attribute, XmlAttribute)
QUORBIN_DETAIL_ERROR(xml_unescape, XmlUnescape)
QUORBIN_DETAIL_ERROR(io, Io)
QUORBIN_DETAIL_ERROR(json, Json)
#undef QUORBIN_DETAIL_ERROR

CoreError CoreError::scalar_parse(std::string field, std::string got, const char* expected) {
  // expected arrives as a const char* and is copied into the owned expected_ string.
  CoreError e(CoreErrorKind::ScalarParse);
  e.field_ = std::move(field);
  e.got_ = std::move(got);
  e.expected_ = expected;
  return e;
}

// The found name goes into got_, the same field the scalar and facet kinds use, and message()
// reads it from there.
CoreError CoreError::unexpected_root(std::string expected, std::string found) {
  CoreError e(CoreErrorKind::UnexpectedRoot);
  e.expected_ = std::move(expected);
  e.got_ = std::move(found);
  return e;
}

CoreError CoreError::facet_violation(std::string field, std::string expected, std::string got) {
  CoreError e(CoreErrorKind::FacetViolation);
  e.field_ = std::move(field);
  e.expected_ = std::move(expected);
  e.got_ = std::move(got);
  return e;
}

// The limit is stored in first_number_ and the current depth in second_number_. message() prints
// current first: limit 64 and current 64 give "current 64 >= limit 64".
CoreError CoreError::max_depth_exceeded(uint64_t limit, uint64_t current) {
  CoreError e(CoreErrorKind::MaxDepthExceeded);
  e.first_number_ = limit;
  e.second_number_ = current;
  return e;
}

// For example, scalar_parse("age", "x", "integer") gives "Scalar parse error for field 'age':
// expected integer, got 'x'".
std::string CoreError::message() const {
  switch (kind_) {
    case CoreErrorKind::Reader:
      return "XML reader error at position " + std::to_string(first_number_) + ": " + detail_;
    case CoreErrorKind::InvalidUtf8: return "Invalid UTF-8 in XML document: " + detail_;
    case CoreErrorKind::ScalarParse:
      return "Scalar parse error for field '" + field_ + "': expected " + expected_ + ", got '" +
             got_ + "'";
    case CoreErrorKind::SchemaViolation: return "Schema error: " + detail_;
    case CoreErrorKind::UnexpectedRoot:
      return "Unexpected root element '" + got_ + "', expected '" + expected_ + "'";
    case CoreErrorKind::FacetViolation:
      return "Facet violation for field '" + field_ + "': expected " + expected_ + ", got '" +
             got_ + "'";
    case CoreErrorKind::Serialization: return "Serialization error: " + detail_;
    case CoreErrorKind::MaxDepthExceeded:
      return "Maximum XML recursion depth exceeded: current " + std::to_string(second_number_) +
             " >= limit " + std::to_string(first_number_);
    case CoreErrorKind::XmlParse: return "XML parsing error: " + detail_;
    case CoreErrorKind::XmlAttribute: return "XML attribute error: " + detail_;
    case CoreErrorKind::XmlUnescape: return "XML unescape error: " + detail_;
    case CoreErrorKind::Io: return "I/O error: " + detail_;
    case CoreErrorKind::Json: return "JSON error: " + detail_;
  }
  // Reached only when kind_ holds a value outside the enumerators, and then the raw detail is
  // returned.
  return detail_;
}

}  // namespace quorbin::core
