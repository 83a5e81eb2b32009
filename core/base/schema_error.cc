/*
 * Renders a SchemaError as text: a prefix chosen by kind, then the detail, then the document once
 * one is recorded.
 */
#include "core/base/schema_error.h"

namespace quorbin::core {

std::string SchemaError::bare_message() const {
  switch (kind_) {
    case SchemaErrorKind::XmlParse: return "XML parsing error: " + detail_;
    case SchemaErrorKind::Io: return "I/O error: " + detail_;
    case SchemaErrorKind::Malformed: return "Malformed schema: " + detail_;
    case SchemaErrorKind::Resolution: return "Resolution error: " + detail_;
  }
  return detail_;
}

std::string SchemaError::message() const {
  // For example, malformed("x") named in "a.xsd" gives "Malformed schema: x (in a.xsd)".
  return document_ ? bare_message() + " (in " + *document_ + ")" : bare_message();
}

}  // namespace quorbin::core
