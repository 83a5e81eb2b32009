/*
 * Builds the fixed code-point sets that XSD regular expressions name: the multi-character escapes
 * and the sets inside \p{...}. A property name is either a block, looked up by exact name in a
 * table of XSD 1.0 block ranges, or a general category resolved through unicode_category. \i and
 * \c come from literal range tables, while \d and \w with their complements are derived from
 * categories. Each call builds a fresh set, and nothing is cached between calls.
 */
#include "core/schema/xsd_char_classes.h"

#include <cstdint>

#include "core/schema/unicode_categories.h"

namespace quorbin::core {
namespace {

// A named range of code points, both ends included. A name may appear in several entries, and a
// lookup unites all of them.
struct Block {
  std::string_view name;
  char32_t first;
  char32_t last;
};

// The block escapes of XSD 1.0: the blocks of Unicode 3.1 under their names without spaces.
// Specials and PrivateUse are named twice and three times; a name outside this list is an
// error, as XSD 1.0 has it.
constexpr Block kBlocks[] = {
    {"BasicLatin", 0x0000, 0x007F},
    {"Latin-1Supplement", 0x0080, 0x00FF},
    {"LatinExtended-A", 0x0100, 0x017F},
    {"LatinExtended-B", 0x0180, 0x024F},
    {"IPAExtensions", 0x0250, 0x02AF},
    {"SpacingModifierLetters", 0x02B0, 0x02FF},
    {"CombiningDiacriticalMarks", 0x0300, 0x036F},
    {"Greek", 0x0370, 0x03FF},
    {"Cyrillic", 0x0400, 0x04FF},
    {"Armenian", 0x0530, 0x058F},
    {"Hebrew", 0x0590, 0x05FF},
    {"Arabic", 0x0600, 0x06FF},
    {"Syriac", 0x0700, 0x074F},
    {"Thaana", 0x0780, 0x07BF},
    {"Devanagari", 0x0900, 0x097F},
    {"Bengali", 0x0980, 0x09FF},
    {"Gurmukhi", 0x0A00, 0x0A7F},
    {"Gujarati", 0x0A80, 0x0AFF},
    {"Oriya", 0x0B00, 0x0B7F},
    {"Tamil", 0x0B80, 0x0BFF},
    {"Telugu", 0x0C00, 0x0C7F},
    {"Kannada", 0x0C80, 0x0CFF},
    {"Malayalam", 0x0D00, 0x0D7F},
    {"Sinhala", 0x0D80, 0x0DFF},
    {"Thai", 0x0E00, 0x0E7F},
    {"Lao", 0x0E80, 0x0EFF},
    {"Tibetan", 0x0F00, 0x0FFF},
    {"Myanmar", 0x1000, 0x109F},
    {"Georgian", 0x10A0, 0x10FF},
    {"HangulJamo", 0x1100, 0x11FF},
    {"Ethiopic", 0x1200, 0x137F},
    {"Cherokee", 0x13A0, 0x13FF},
    {"UnifiedCanadianAboriginalSyllabics", 0x1400, 0x167F},
    {"Ogham", 0x1680, 0x169F},
    {"Runic", 0x16A0, 0x16FF},
    {"Khmer", 0x1780, 0x17FF},
    {"Mongolian", 0x1800, 0x18AF},
    {"LatinExtendedAdditional", 0x1E00, 0x1EFF},
    {"GreekExtended", 0x1F00, 0x1FFF},
    {"GeneralPunctuation", 0x2000, 0x206F},
    {"SuperscriptsandSubscripts", 0x2070, 0x209F},
    {"CurrencySymbols", 0x20A0, 0x20CF},
    {"CombiningMarksforSymbols", 0x20D0, 0x20FF},
    {"LetterlikeSymbols", 0x2100, 0x214F},
    {"NumberForms", 0x2150, 0x218F},
    {"Arrows", 0x2190, 0x21FF},
    {"MathematicalOperators", 0x2200, 0x22FF},
    {"MiscellaneousTechnical", 0x2300, 0x23FF},
    {"ControlPictures", 0x2400, 0x243F},
    {"OpticalCharacterRecognition", 0x2440, 0x245F},
    {"EnclosedAlphanumerics", 0x2460, 0x24FF},
    {"BoxDrawing", 0x2500, 0x257F},
    {"BlockElements", 0x2580, 0x259F},
    {"GeometricShapes", 0x25A0, 0x25FF},
    {"MiscellaneousSymbols", 0x2600, 0x26FF},
    {"Dingbats", 0x2700, 0x27BF},
    {"BraillePatterns", 0x2800, 0x28FF},
    {"CJKRadicalsSupplement", 0x2E80, 0x2EFF},
    {"KangxiRadicals", 0x2F00, 0x2FDF},
    {"IdeographicDescriptionCharacters", 0x2FF0, 0x2FFF},
    {"CJKSymbolsandPunctuation", 0x3000, 0x303F},
    {"Hiragana", 0x3040, 0x309F},
    {"Katakana", 0x30A0, 0x30FF},
    {"Bopomofo", 0x3100, 0x312F},
    {"HangulCompatibilityJamo", 0x3130, 0x318F},
    {"Kanbun", 0x3190, 0x319F},
    {"BopomofoExtended", 0x31A0, 0x31BF},
    {"EnclosedCJKLettersandMonths", 0x3200, 0x32FF},
    {"CJKCompatibility", 0x3300, 0x33FF},
    {"CJKUnifiedIdeographsExtensionA", 0x3400, 0x4DB5},
    {"CJKUnifiedIdeographs", 0x4E00, 0x9FFF},
    {"YiSyllables", 0xA000, 0xA48F},
    {"YiRadicals", 0xA490, 0xA4CF},
    {"HangulSyllables", 0xAC00, 0xD7A3},
    {"HighSurrogates", 0xD800, 0xDB7F},
    {"HighPrivateUseSurrogates", 0xDB80, 0xDBFF},
    {"LowSurrogates", 0xDC00, 0xDFFF},
    {"PrivateUse", 0xE000, 0xF8FF},
    {"CJKCompatibilityIdeographs", 0xF900, 0xFAFF},
    {"AlphabeticPresentationForms", 0xFB00, 0xFB4F},
    {"ArabicPresentationForms-A", 0xFB50, 0xFDFF},
    {"CombiningHalfMarks", 0xFE20, 0xFE2F},
    {"CJKCompatibilityForms", 0xFE30, 0xFE4F},
    {"SmallFormVariants", 0xFE50, 0xFE6F},
    {"ArabicPresentationForms-B", 0xFE70, 0xFEFE},
    {"Specials", 0xFEFF, 0xFEFF},
    {"HalfwidthandFullwidthForms", 0xFF00, 0xFFEF},
    {"Specials", 0xFFF0, 0xFFFD},
    {"OldItalic", 0x10300, 0x1032F},
    {"Gothic", 0x10330, 0x1034F},
    {"Deseret", 0x10400, 0x1044F},
    {"ByzantineMusicalSymbols", 0x1D000, 0x1D0FF},
    {"MusicalSymbols", 0x1D100, 0x1D1FF},
    {"MathematicalAlphanumericSymbols", 0x1D400, 0x1D7FF},
    {"CJKUnifiedIdeographsExtensionB", 0x20000, 0x2A6D6},
    {"CJKCompatibilityIdeographsSupplement", 0x2F800, 0x2FA1F},
    {"Tags", 0xE0000, 0xE007F},
    {"PrivateUse", 0xF0000, 0xFFFFD},
    {"PrivateUse", 0x100000, 0x10FFFD},
};

// \i and \c are NameStartChar and NameChar of XML 1.0 fifth edition: compact, the sets the
// tokenizer checks names against, and every W3C Regex and NIST case that uses them agrees with
// them. The larger Letter/BaseChar tables of older XML editions would only refuse more names.
CodePointSet name_start_chars() {
  // Written in ascending order without overlaps, so each range is added exactly as listed.
  constexpr CodePointSet::Range kRanges[] = {
      {':', ':'},         {'A', 'Z'},         {'_', '_'},         {'a', 'z'},
      {0xC0, 0xD6},       {0xD8, 0xF6},       {0xF8, 0x2FF},      {0x370, 0x37D},
      {0x37F, 0x1FFF},    {0x200C, 0x200D},   {0x2070, 0x218F},   {0x2C00, 0x2FEF},
      {0x3001, 0xD7FF},   {0xF900, 0xFDCF},   {0xFDF0, 0xFFFD},   {0x10000, 0xEFFFF}};
  CodePointSet set;
  for (const auto& r : kRanges) set.add(r.first, r.last);
  return set;
}

// NameChar is NameStartChar plus '-', '.', the ASCII digits and three further ranges.
CodePointSet name_chars() {
  CodePointSet set = name_start_chars();
  set.add('-', '.');
  set.add('0', '9');
  set.add(0xB7, 0xB7);
  set.add(0x300, 0x36F);
  set.add(0x203F, 0x2040);
  return set;
}

// The set is dereferenced without a check; in this file it is called only with "P", "Z", "C" and
// "Nd", names that unicode_category accepts.
CodePointSet category(std::string_view name) { return *unicode_category(name); }

// What \w leaves out: punctuation, separators and the "other" characters.
CodePointSet non_word_chars() {
  // Punctuation, separators and the "other" categories are united here, so \w ends up holding
  // letters, marks, numbers and symbols.
  CodePointSet set = category("P");
  set.add(category("Z"));
  set.add(category("C"));
  return set;
}

}  // namespace

std::optional<CodePointSet> xsd_multi_char_escape(char32_t letter) {
  switch (letter) {
    // The wildcard matches every code point except line feed and carriage return, including every
    // code point outside the BMP.
    case '.': return CodePointSet::of('\n', '\n').complement().minus(CodePointSet::of('\r', '\r'));
    case 's':
    case 'S': {
      // \s is exactly space, tab, line feed and carriage return; \S is its complement and so holds
      // every other code point, non-ASCII ones included.
      CodePointSet space = CodePointSet::of(' ', ' ');
      space.add('\t', '\n');
      space.add('\r', '\r');
      // Both letters share one case so that the four-character set is built once and then taken as
      // it is or complemented.
      return letter == 's' ? space : space.complement();
    }
    case 'i': return name_start_chars();
    case 'I': return name_start_chars().complement();
    case 'c': return name_chars();
    case 'C': return name_chars().complement();
    case 'd': return category("Nd");
    case 'D': return category("Nd").complement();
    // \w is the complement of the non-word union, and \W is that union itself.
    case 'w': return non_word_chars().complement();
    case 'W': return non_word_chars();
    // Any other letter gives none, which the translator turns into an "unknown escape" error; '.'
    // is found here but the translator refuses it as an escape.
    default: return std::nullopt;
  }
}

// The "Is" prefix is tested first, so any name that begins with it is treated as a block and never
// as a category.
std::expected<CodePointSet, std::string> xsd_char_property(std::string_view name) {
  if (name.starts_with("Is")) {
    std::string_view block = name.substr(2);
    // Entries that share a name are united; IsSpecials, for example, yields 0xFEFF together with
    // 0xFFF0 to 0xFFFD.
    CodePointSet set;
    for (const Block& b : kBlocks)
      if (b.name == block) set.add(b.first, b.last);
    // The set is empty only when no entry matched, because every block spans at least one code
    // point; the name is matched case-sensitively.
    if (set.empty()) return std::unexpected("unknown block '" + std::string(name) + "'");
    return set;
  }
  // XSD names the surrogate category nowhere: Cs is not a property.
  if (name != "Cs")
    if (auto set = unicode_category(name)) return *set;
  // This is reached for "Cs" and for any name unicode_category refuses, such as an empty name, a
  // name longer than two characters, or letters that match no category.
  return std::unexpected("unknown character property '" + std::string(name) + "'");
}

}  // namespace quorbin::core
