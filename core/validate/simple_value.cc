/*
 * Checks and compares simple-type values as texts, without building values. check_simple
 * normalizes whitespace by the type's rule, takes a fast path for lexical_only types, and
 * otherwise walks list items, tries union members in order, or checks the built-in lexical space,
 * prefixes and facets. check_facets applies lengths, patterns, enumeration (through same_value),
 * bounds and digits. same_value and canonical_value give value identity for fixed values and
 * identity tables, and pick a union member the same way check_simple does. QName and NOTATION
 * texts expand through Prefixes.
 */
#include "core/validate/simple_value.h"

#include <charconv>

#include "core/schema/lexical.h"
#include "core/schema/ordering.h"
#include "core/schema/utf8.h"
#include "core/validate/builtin_lexical.h"

namespace quorbin::core::validate {
namespace {

using B = BuiltinType;

// The longest part of a value quoted in a message; a longer value is cut here and ends in "...".
constexpr size_t kQuotedLimit = 60;

std::string quoted(std::string_view text) {
  if (text.size() > kQuotedLimit) return "'" + std::string(text.substr(0, kQuotedLimit)) + "...'";
  return "'" + std::string(text) + "'";
}

ValueProblem problem(const char* reason, std::string message) {
  return ValueProblem{reason, std::move(message)};
}

// The expanded name of a QName text, or none when its prefix is not declared.
std::optional<std::pair<std::optional<std::string_view>, std::string_view>> expand(
    std::string_view text, const Prefixes& prefixes) {
  // A text without a colon has the empty prefix and is looked up like any other. An undeclared
  // non-empty prefix gives none.
  size_t colon = text.find(':');
  std::string_view prefix = colon == std::string_view::npos ? "" : text.substr(0, colon);
  std::string_view local = colon == std::string_view::npos ? text : text.substr(colon + 1);
  auto uri = prefixes.lookup(prefix);
  if (!uri && !prefix.empty()) return std::nullopt;
  // A prefix bound to the empty URI means no namespace, so it matches an unprefixed name in no
  // namespace.
  if (uri && uri->empty()) uri.reset();
  return std::pair{uri, local};
}

// Calls `each` on each run of non-space characters, so " a  b " yields "a" then "b". A false
// return from `each` stops the walk.
template <class Each>
void for_each_item(std::string_view text, Each&& each) {
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_xml_space(text[pos])) ++pos;
    size_t start = pos;
    while (pos < text.size() && !is_xml_space(text[pos])) ++pos;
    if (pos > start && !each(text.substr(start, pos - start))) return;
  }
}

// Compares two normalized texts in the primitive's value space. Ordered primitives go through
// compare_values, and the remaining primitives without a case of their own compare by exact text.
bool atomic_equal(const Type& type, std::string_view a, const Prefixes& pa, std::string_view b,
                  const Prefixes& pb) {
  const B primitive = primitive_of(type.builtin);
  switch (primitive) {
    case B::Decimal: case B::Float: case B::Double: case B::Duration: case B::DateTime:
    case B::Time: case B::Date: case B::GYearMonth: case B::GYear: case B::GMonthDay:
    case B::GDay: case B::GMonth:
      return compare_values(primitive, a, b) == std::partial_ordering::equivalent;
    // Only "true" and "1" are true, so "1" equals "true" and "0" equals "false".
    case B::Boolean: return (a == "true" || a == "1") == (b == "true" || b == "1");
    case B::HexBinary: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
      return true;
    }
    case B::Base64Binary: {
      std::string x, y;
      for (char c : a) if (!is_xml_space(c)) x += c;
      for (char c : b) if (!is_xml_space(c)) y += c;
      return x == y;
    }
    case B::QName: case B::Notation: {
      auto x = expand(a, pa);
      auto y = expand(b, pb);
      // A QName with an undeclared prefix equals nothing, not even itself.
      return x && y && *x == *y;
    }
    default: return a == b;
  }
}

// The member of a union that takes `text`, if any.
const Type* union_member(const Type& type, std::string_view text, const Prefixes& prefixes) {
  // A null `ids` lets member trials record no ID tokens.
  for (const Type* member : type.members)
    if (!check_simple(*member, text, prefixes, nullptr)) return member;
  return nullptr;
}

// Returns the first failing facet, in the order length, pattern, enumeration, then bounds and
// digits. `list_length` counts the items of a list and is ignored otherwise.
std::optional<ValueProblem> check_facets(const Type& type, std::string_view value,
                                         const Prefixes& prefixes, uint64_t list_length) {
  const Facets& f = type.facets;
  if (f.empty()) return std::nullopt;
  const B primitive = primitive_of(type.builtin);
  // Length facets skip QName and NOTATION atoms, and a list is measured by its item count.
  const bool measured = type.variety == Variety::List ||
                        (primitive != B::QName && primitive != B::Notation);
  if (measured && (f.length || f.min_length || f.max_length)) {
    uint64_t length = type.variety == Variety::List ? list_length : value_length(primitive, value);
    if (f.length && length != *f.length)
      return problem("length", "value " + quoted(value) + " has length " + std::to_string(length) +
                                   ", not the required " + std::to_string(*f.length));
    if (f.min_length && length < *f.min_length)
      return problem("length", "value " + quoted(value) + " has length " + std::to_string(length) +
                                   ", less than the minimum " + std::to_string(*f.min_length));
    if (f.max_length && length > *f.max_length)
      return problem("length", "value " + quoted(value) + " has length " + std::to_string(length) +
                                   ", more than the maximum " + std::to_string(*f.max_length));
  }
  for (const auto& step : f.patterns) {
    bool matched = false;
    // Within one step any pattern is enough, but every step needs a match. An empty RegexRef never
    // matches.
    for (const RegexRef& pattern : step) matched |= pattern && pattern->search(value);
    if (!matched)
      return problem("pattern", "value " + quoted(value) + " does not match the pattern of " +
                                    type_label(type));
  }
  if (f.has_enumeration) {
    bool found = false;
    for (const auto& [allowed, written] : f.enumeration) {
      // Enumeration values resolve their prefixes through the schema document that wrote them,
      // while the instance value uses the caller's prefixes.
      Prefixes schema_side{nullptr, written};
      if (same_value(type, value, prefixes, allowed, schema_side)) {
        found = true;
        break;
      }
    }
    if (!found) {
      std::string list;
      // The message quotes at most eight allowed values, then "...".
      for (size_t i = 0; i < f.enumeration.size() && i < 8; ++i)
        list += (i ? ", " : "") + quoted(f.enumeration[i].first);
      if (f.enumeration.size() > 8) list += ", ...";
      return problem("enumeration", "value " + quoted(value) + " is not one of " + list);
    }
  }
  // Bounds and digits apply only to atomic types.
  if (type.variety != Variety::Atomic) return std::nullopt;
  // An unordered comparison, such as one involving NaN, fails every `ok` test below and so breaks
  // every bound.
  auto bound = [&](const std::vector<std::string>& bounds, auto ok, const char* what)
      -> std::optional<ValueProblem> {
    for (const std::string& b : bounds)
      if (!ok(compare_values(primitive, value, b)))
        return problem("range", "value " + quoted(value) + " is not " + what + " " + b);
    return std::nullopt;
  };
  // Reads as value >= bound, so 5 against a minInclusive of 5 compares equivalent and passes.
  if (auto p = bound(f.min_inclusive, [](auto o) { return o == 0 || o > 0; }, "at least")) return p;
  if (auto p = bound(f.max_inclusive, [](auto o) { return o == 0 || o < 0; }, "at most")) return p;
  if (auto p = bound(f.min_exclusive, [](auto o) { return o > 0; }, "greater than")) return p;
  if (auto p = bound(f.max_exclusive, [](auto o) { return o < 0; }, "less than")) return p;
  if (f.total_digits || f.fraction_digits) {
    // A text read_decimal cannot read skips the digit checks.
    auto decimal = read_decimal(value);
    if (decimal) {
      uint64_t total = decimal->whole.size() + decimal->fraction.size();
      if (f.total_digits && total > *f.total_digits)
        return problem("digits", "value " + quoted(value) + " has more than " +
                                     std::to_string(*f.total_digits) + " digits");
      if (f.fraction_digits && decimal->fraction.size() > *f.fraction_digits)
        return problem("digits", "value " + quoted(value) + " has more than " +
                                     std::to_string(*f.fraction_digits) + " fraction digits");
    }
  }
  return std::nullopt;
}

}  // namespace

// "xml" is always bound. With a scope set, only the scope is searched; otherwise the first written
// entry for the prefix wins.
std::optional<std::string_view> Prefixes::lookup(std::string_view prefix) const {
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  if (scope) return scope->lookup(prefix);
  if (written)
    for (const auto& [p, uri] : *written)
      if (p == prefix) return std::string_view(uri);
  return std::nullopt;
}

std::string type_label(const Type& type) {
  if (type.name.local.empty()) return "the anonymous type";
  if (type.name.namespace_uri == "http://www.w3.org/2001/XMLSchema") return "xs:" + type.name.local;
  return "'" + type.name.display() + "'";
}

// The result views either `text` or `scratch`, so it lives only as long as both and only until
// scratch is reused.
std::string_view normalize_space(std::string_view text, WhiteSpace rule, std::string& scratch) {
  if (rule == WhiteSpace::Preserve) return text;
  // One pass finds whether the text is already in its normal form: no tab or line end and,
  // to collapse, no space at either end or after another.
  bool plain = true;
  // Starting as a space makes a leading space count as a repeated one, which forces the collapse
  // path.
  char previous = ' ';
  const bool collapse = rule == WhiteSpace::Collapse;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || (collapse && c == ' ' && previous == ' ')) {
      plain = false;
      break;
    }
    previous = c;
  }
  if (rule == WhiteSpace::Replace) {
    if (plain) return text;
    scratch.assign(text);
    for (char& c : scratch)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return scratch;
  }
  // The scan above never sees a trailing space, so it is checked here; an empty text is rebuilt as
  // an empty scratch.
  if (plain && !text.empty() && text.back() != ' ') return text;
  scratch.clear();
  // Joins the items with single spaces, so " a\tb  c " becomes "a b c".
  for_each_item(text, [&](std::string_view item) {
    if (!scratch.empty()) scratch += ' ';
    scratch += item;
    return true;
  });
  return scratch;
}

std::optional<ValueProblem> check_simple(const Type& type, std::string_view text,
                                         const Prefixes& prefixes, IdTokens* ids) {
  std::string scratch;
  const std::string_view value = normalize_space(text, type.white_space, scratch);
  // A valid value of the commonest types; anything else, and every problem, below.
  if (type.lexical_only && in_lexical_space(type.builtin, value)) return std::nullopt;
  if (type.variety == Variety::List) {
    uint64_t count = 0;
    std::optional<ValueProblem> item_problem;
    for_each_item(value, [&](std::string_view item) {
      ++count;
      // Each item goes through the item type with the same `ids`, so a list of IDREFs records
      // every token; the first failing item stops the walk.
      item_problem = check_simple(*type.item_type, item, prefixes, ids);
      return !item_problem;
    });
    if (item_problem) return item_problem;
    return check_facets(type, value, prefixes, count);
  }
  if (type.variety == Variety::Union) {
    const Type* member = nullptr;
    for (const Type* candidate : type.members)
      if (!check_simple(*candidate, text, prefixes, nullptr)) {
        member = candidate;
        break;
      }
    if (!member)
      return problem("type", "value " + quoted(value) + " is not valid for any member of " +
                                 type_label(type));
    // The chosen member is checked a second time only to collect the ID tokens that the trial left
    // out.
    if (ids) (void)check_simple(*member, text, prefixes, ids);
    return check_facets(type, value, prefixes, 0);
  }
  if (type.builtin == B::AnySimpleType) {
    if (!is_valid_utf8(value)) return problem("type", "value is not valid UTF-8");
    return check_facets(type, value, prefixes, 0);
  }
  if (!in_lexical_space(type.builtin, value))
    return problem("type", "value " + quoted(value) + " is not a valid xs:" +
                               std::string(builtin_xsd_name(type.builtin)));
  if (type.builtin == B::QName || type.builtin == B::Notation) {
    if (!expand(value, prefixes))
      return problem("type", "value " + quoted(value) + " uses an undeclared prefix");
  }
  if (auto p = check_facets(type, value, prefixes, 0)) return p;
  // Tokens are recorded only after the value has passed every check.
  if (ids) {
    if (type.builtin == B::Id) ids->ids.emplace_back(value);
    else if (type.builtin == B::IdRef) ids->idrefs.emplace_back(value);
  }
  return std::nullopt;
}

// Lists join their canonical items with one space, and unions use the member that takes the text,
// or the normalized text when no member does. Atomic forms start with a letter derived from the
// primitive.
std::string canonical_value(const Type* type, std::string_view text, const Prefixes& prefixes) {
  std::string scratch;
  if (!type) return std::string(normalize_space(text, WhiteSpace::Collapse, scratch));
  const std::string_view value = normalize_space(text, type->white_space, scratch);
  if (type->variety == Variety::List) {
    std::string out;
    for_each_item(value, [&](std::string_view item) {
      if (!out.empty()) out += ' ';
      out += canonical_value(type->item_type, item, prefixes);
      return true;
    });
    return out;
  }
  if (type->variety == Variety::Union) {
    const Type* member = union_member(*type, text, prefixes);
    return member ? canonical_value(member, text, prefixes) : std::string(value);
  }
  const B primitive = primitive_of(type->builtin);
  // The letter is 'A' plus the primitive's enumerator value, so the enumerator numbered 2 gives
  // 'C'.
  std::string out(1, static_cast<char>('A' + static_cast<int>(primitive)));
  switch (primitive) {
    case B::Decimal:
      if (auto d = read_decimal(value)) {
        out += d->negative ? "-" : "";
        // An empty whole part is written as "0".
        out += d->whole.empty() ? std::string_view("0") : d->whole;
        if (!d->fraction.empty()) out += "." + std::string(d->fraction);
        return out;
      }
      break;
    case B::Float: case B::Double:
      if (auto v = parse_xsd_float(value)) {
        char buffer[32];
        // to_chars writes the shortest text that reads back as the same number, so "1.0" and "1"
        // share one form.
        out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, *v).ptr);
        return out;
      }
      break;
    case B::Boolean: return out + (value == "true" || value == "1" ? "1" : "0");
    case B::QName: case B::Notation:
      if (auto name = expand(value, prefixes)) {
        if (name->first) out += "{" + std::string(*name->first) + "}";
        return out + std::string(name->second);
      }
      break;
    default: break;
  }
  // Texts of other primitives, and texts the readers above reject, keep their normalized text
  // after the letter.
  return out + std::string(value);
}

bool same_value(const Type& type, std::string_view a, const Prefixes& a_prefixes,
                std::string_view b, const Prefixes& b_prefixes) {
  std::string sa, sb;
  const std::string_view x = normalize_space(a, type.white_space, sa);
  const std::string_view y = normalize_space(b, type.white_space, sb);
  if (type.variety == Variety::List) {
    std::vector<std::string_view> xs, ys;
    for_each_item(x, [&](std::string_view i) { xs.push_back(i); return true; });
    for_each_item(y, [&](std::string_view i) { ys.push_back(i); return true; });
    if (xs.size() != ys.size()) return false;
    for (size_t i = 0; i < xs.size(); ++i)
      if (!same_value(*type.item_type, xs[i], a_prefixes, ys[i], b_prefixes)) return false;
    return true;
  }
  if (type.variety == Variety::Union) {
    // Each side picks its own member, with the same first-valid rule that check_simple uses.
    const Type* ma = union_member(type, a, a_prefixes);
    const Type* mb = union_member(type, b, b_prefixes);
    // When either side fits no member, the normalized texts are compared exactly.
    if (!ma || !mb) return x == y;
    if (primitive_of(ma->builtin) != primitive_of(mb->builtin) ||
        ma->variety != mb->variety)
      return false;
    // Raw texts are passed because the member applies its own whitespace rule.
    return same_value(*ma, a, a_prefixes, b, b_prefixes);
  }
  return atomic_equal(type, x, a_prefixes, y, b_prefixes);
}

}  // namespace quorbin::core::validate
