/*
 * Maps the XSD built-in types to their local names and back. The forward direction indexes a name
 * table by enumerator value. The reverse direction uses a copy of that table, sorted at compile
 * time and searched by binary search.
 */
#include "core/schema/builtin_type.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorbin::core {
namespace {

// Indexed by the enumerator value.
constexpr std::array<std::string_view, kBuiltinTypeCount> kXsdNames = {
    "string",          "boolean",            "decimal",         "float",
    "double",          "integer",            "negativeInteger", "nonNegativeInteger",
    "positiveInteger", "nonPositiveInteger", "long",            "int",
    "short",           "byte",               "unsignedLong",    "unsignedInt",
    "unsignedShort",   "unsignedByte",       "duration",        "dateTime",
    "time",            "date",               "gYearMonth",      "gYear",
    "gMonthDay",       "gDay",               "gMonth",          "hexBinary",
    "base64Binary",    "anyURI",             "QName",           "normalizedString",
    "token",           "language",           "NMTOKEN",         "NMTOKENS",
    "Name",            "NCName",             "ID",              "IDREF",
    "IDREFS",          "ENTITY",             "ENTITIES",        "anyType",
    "anySimpleType",   "NOTATION",
};

using NameEntry = std::pair<std::string_view, BuiltinType>;

// The same names sorted once at compile time, so a look-up is a binary search without
// allocation.
constexpr std::array<NameEntry, kBuiltinTypeCount> kSortedNames = [] {
  std::array<NameEntry, kBuiltinTypeCount> entries{};
  for (int i = 0; i < kBuiltinTypeCount; ++i) {
    entries[i] = {kXsdNames[i], static_cast<BuiltinType>(i)};
  }
  std::ranges::sort(entries, {}, &NameEntry::first);
  return entries;
}();

// Distinct names make the binary search's hit unique; a duplicate name would stop compilation.
static_assert(std::ranges::adjacent_find(kSortedNames, {}, &NameEntry::first) ==
                  kSortedNames.end(),
              "XSD names must be distinct");

}  // namespace

std::string_view builtin_xsd_name(BuiltinType type) {
  auto index = static_cast<size_t>(type);
  // A value outside the enumerators, such as one cast from a wider integer, yields the empty view.
  return index < kXsdNames.size() ? kXsdNames[index] : std::string_view();
}

std::optional<BuiltinType> builtin_from_name(std::string_view name) {
  // At most one prefix is removed, and only these exact spellings: "xsd:int" becomes "int", while
  // "XS:int" stays as written and is not found.
  if (name.starts_with("xs:")) {
    name.remove_prefix(3);
  } else if (name.starts_with("xsd:")) {
    name.remove_prefix(4);
  }
  auto it = std::ranges::lower_bound(kSortedNames, name, {}, &NameEntry::first);
  // lower_bound gives the first name not less than the key, so an exact compare is still needed:
  // "in" lands on "int" and fails.
  if (it == kSortedNames.end() || it->first != name) return std::nullopt;
  return it->second;
}

}  // namespace quorbin::core
