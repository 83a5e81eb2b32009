/*
 * Turns XML names and enumeration values into identifiers. split_words cuts the input into words
 * at separator bytes and at case changes, and snake_case and upper_camel_case re-case and join
 * those words, falling back to a fixed name when no word is found.
 */
#include "core/schema_parser/mod/names.h"

#include <vector>

namespace quorbin::core {
namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes of non-ASCII characters count as letters without case, so names in other scripts keep
// their characters.
bool is_word_byte(char c) {
  return is_upper(c) || is_lower(c) || is_digit(c) || static_cast<unsigned char>(c) >= 0x80;
}
// Only ASCII letters change case; any other byte, including each byte of a non-ASCII character,
// passes through unchanged.
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t start = 0;
  bool in_word = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (!is_word_byte(c)) {
      if (in_word) words.push_back(s.substr(start, i - start));
      in_word = false;
      continue;
    }
    if (in_word && is_upper(c)) {
      char prev = s[i - 1];
      // Digits count like lower-case letters here, so "v2Beta" splits into "v2" and "Beta".
      bool after_lower = is_lower(prev) || is_digit(prev);
      // In "HTTPRequest", at 'R' the previous 'P' is upper-case and the next 'e' lower-case, so
      // "HTTP" closes and "Request" starts at 'R'.
      bool ends_upper_run = is_upper(prev) && i + 1 < s.size() && is_lower(s[i + 1]);
      if (after_lower || ends_upper_run) {
        words.push_back(s.substr(start, i - start));
        start = i;
      }
    }
    if (!in_word) {
      start = i;
      in_word = true;
    }
  }
  // Flushes the last word when the input ends without a separator.
  if (in_word) words.push_back(s.substr(start));
  return words;
}

}  // namespace

std::string snake_case(std::string_view name) {
  std::string out;
  for (std::string_view word : split_words(name)) {
    if (!out.empty()) out += '_';
    for (char c : word) out += lower(c);
  }
  if (out.empty()) return "field";
  if (is_digit(out[0])) return "_" + out;
  return out;
}

std::string upper_camel_case(std::string_view value) {
  std::string out;
  for (std::string_view word : split_words(value)) {
    // Every word holds at least one byte, because a word always starts at an earlier index than
    // the one that closes it, so word[0] exists.
    out += upper(word[0]);
    for (char c : word.substr(1)) out += lower(c);
  }
  if (out.empty()) return "Variant";
  // Example: "2fa" becomes "2fa" and then "V2fa".
  if (is_digit(out[0])) return "V" + out;
  return out;
}

}  // namespace quorbin::core
