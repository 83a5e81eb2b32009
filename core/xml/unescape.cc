/*
 * Replaces the five predefined entity references and character references in raw XML text with
 * their UTF-8 text. append_entity_text decodes one reference name: a leading '#' goes to
 * append_character_reference, and anything else must be one of lt, gt, amp, apos or quot.
 * unescape_append walks the text from each '&' to the next ';', appending the literal runs and
 * each decoded reference, and rolls `out` back on the first failure. unescape skips all copying
 * when there is no '&', and unescape_attribute_append first turns tabs and line ends into spaces
 * in a temporary copy. Errors are built with offset 0, and unescape_append then sets the offset to
 * the position of the '&'.
 */
#include "core/xml/unescape.h"

#include <cstring>

#include "core/xml/xml_chars.h"

namespace quorbin::core {

namespace {

using namespace xml_chars;

// Cap on how many bytes of a reference name are quoted in an error message.
constexpr size_t kMessageNameLimit = 60;

std::string reference_text(std::string_view name) {
  if (name.size() > kMessageNameLimit) {
    size_t cut = kMessageNameLimit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return "'&" + std::string(name.substr(0, cut)) + "...'";
  }
  return "'&" + std::string(name) + ";'";
}

// The offset stays 0 here; unescape_append overwrites it with the position of the '&'.
std::unexpected<UnescapeError> error(UnescapeErrorKind kind, std::string message) {
  return std::unexpected(UnescapeError{kind, std::move(message), 0});
}

// Callers pass only code points that passed is_xml_char, so the four-byte branch never sees values
// above U+10FFFF. Example: U+00E9 takes the two-byte branch and gives 0xC3 0xA9.
void append_utf8(uint32_t cp, std::string& out) {
  char bytes[4];
  size_t size;
  if (cp < 0x80) {
    bytes[0] = static_cast<char>(cp);
    size = 1;
  } else if (cp < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    size = 2;
  } else if (cp < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    size = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    size = 4;
  }
  out.append(bytes, size);
}

std::expected<void, UnescapeError> append_character_reference(std::string_view name,
                                                              std::string& out) {
  // `name` starts with '#'. Only a lowercase 'x' marks hex, so "#X41" is read as decimal and fails
  // at 'X'.
  const bool hex = name.size() > 1 && name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  // Reached for "#" or "#x" alone.
  if (digits.empty()) {
    return error(UnescapeErrorKind::Malformed,
                 "character reference " + reference_text(name) + " has no digits");
  }
  // Past this the value is not a character whatever digits follow; stop growing it.
  constexpr uint32_t kBeyond = 0x110000;
  uint32_t value = 0;
  for (const char c : digits) {
    uint32_t digit;
    if (is_digit(c)) {
      digit = static_cast<uint32_t>(c - '0');
    } else if (hex && is_hex_digit(c)) {
      // OR-ing 0x20 folds 'A'..'F' to lowercase: 'B' becomes 'b', which gives 11.
      digit = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    } else {
      return error(UnescapeErrorKind::Malformed,
                   "malformed character reference " + reference_text(name));
    }
    // Saturates at 0x110000, so a long run of digits cannot overflow uint32_t and still fails
    // is_xml_char below. Example: "#x110000" reaches exactly 0x110000 and is rejected.
    value = value >= kBeyond ? kBeyond : value * (hex ? 16 : 10) + digit;
  }
  // Also rejects references such as "#0" and surrogates such as "#xD800".
  if (!is_xml_char(value)) {
    return error(UnescapeErrorKind::NotACharacter,
                 "character reference " + reference_text(name) +
                     " does not denote an XML character");
  }
  append_utf8(value, out);
  return {};
}

}  // namespace

std::expected<void, UnescapeError> append_entity_text(std::string_view name, std::string& out) {
  if (name.empty()) return error(UnescapeErrorKind::Malformed, "empty entity reference '&;'");
  if (name[0] == '#') return append_character_reference(name, out);
  if (name == "lt") {
    out.push_back('<');
  } else if (name == "gt") {
    out.push_back('>');
  } else if (name == "amp") {
    out.push_back('&');
  } else if (name == "apos") {
    out.push_back('\'');
  } else if (name == "quot") {
    out.push_back('"');
  } else if (scan_name(name.data(), name.data() + name.size()) == name.data() + name.size()) {
    return error(UnescapeErrorKind::UnknownEntity,
                 "unknown entity reference " + reference_text(name));
  } else {
    return error(UnescapeErrorKind::Malformed,
                 "malformed entity reference " + reference_text(name));
  }
  return {};
}

std::expected<void, UnescapeError> unescape_append(std::string_view raw, std::string& out) {
  // The size to restore if a later reference fails.
  const size_t original_size = out.size();
  const char* p = raw.data();
  const char* const end = p + raw.size();
  if (raw.empty()) return {};
  for (;;) {
    // The p == end test covers text that ends right after a reference, where there is nothing left
    // to search.
    const auto* amp =
        p == end ? nullptr
                 : static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
    if (amp == nullptr) {
      out.append(p, static_cast<size_t>(end - p));
      return {};
    }
    out.append(p, static_cast<size_t>(amp - p));
    // A reference cannot hold ';', so the first one after '&' ends it if anything does.
    const auto* semicolon =
        static_cast<const char*>(std::memchr(amp + 1, ';', static_cast<size_t>(end - amp - 1)));
    std::expected<void, UnescapeError> appended =
        semicolon == nullptr
            ? error(UnescapeErrorKind::Malformed,
                    "'&' without a terminating ';' (write &amp; for a literal '&')")
            : append_entity_text({amp + 1, static_cast<size_t>(semicolon - amp - 1)}, out);
    if (!appended) {
      // Drops everything appended in this call, both literal runs and references before the
      // failing one.
      out.resize(original_size);
      appended.error().offset = static_cast<size_t>(amp - raw.data());
      return appended;
    }
    // Resumes scanning just past the ';'.
    p = semicolon + 1;
  }
}

std::expected<std::string_view, UnescapeError> unescape(std::string_view raw,
                                                        std::string& scratch) {
  // Without any '&', the view of `raw` itself is returned and `scratch` is left untouched.
  if (raw.empty() || std::memchr(raw.data(), '&', raw.size()) == nullptr) return raw;
  // Clearing `scratch` invalidates any view returned by an earlier call that used it.
  scratch.clear();
  if (auto appended = unescape_append(raw, scratch); !appended) {
    return std::unexpected(std::move(appended.error()));
  }
  return std::string_view(scratch);
}

std::expected<void, UnescapeError> unescape_attribute_append(std::string_view raw,
                                                            std::string& out) {
  // With no tab, CR or LF, the text needs no normalization and no copy is made.
  if (raw.find_first_of("\t\n\r") == std::string_view::npos) return unescape_append(raw, out);
  std::string spaced;
  spaced.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // In a CR LF pair the CR is dropped and the LF becomes the single space: "a\r\nb" gives "a b".
    // Characters written as &#10; survive, because this mapping runs before unescaping.
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    spaced += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
  }
  return unescape_append(spaced, out);
}

}  // namespace quorbin::core
