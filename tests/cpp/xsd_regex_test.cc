// The XSD pattern dialect: patterns of the W3C Regex cases, translated and matched the way a
// facet does (anchored to the whole text), the patterns that the dialect refuses, and the
// loader's refusal of such a pattern.
#include "core/schema/xsd_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/schema/code_point_set.h"
#include "core/schema/regex.h"
#include "core/schema_parser/mod/loader.h"

namespace quorbin::core {
namespace {

// One row of the table: a pattern in XSD syntax, texts that must match it whole, and texts that
// must not.
struct MatchCase {
  // The pattern as UTF-8 source text; the empty pattern is valid and matches only the empty text,
  // as its row shows.
  const char* pattern;
  std::vector<std::string> matching;
  // Failing texts are often ones that would pass with a partial match or under the engine's own
  // dialect, as "abc" against "^abc$".
  std::vector<std::string> failing;
};

// Patterns of the W3C Regex cases (some values added where a case has none), one row each.
const MatchCase kMatchCases[] = {
    {"", {""}, {"a", " "}},
    {"a|b|", {"a", "b", ""}, {"ab"}},
    {"abc", {"abc"}, {"abcd", "xabc"}},
    // ^ and $ are plain characters; there are no anchors, the whole text must match.
    {"^abc$", {"^abc$"}, {"abc"}},
    {"a$b", {"a$b"}, {"ab"}},
    {"()^b", {"^b"}, {"b"}},
    {"(bc+d$|ef*g.|h?i(j|k))", {"bcd$", "effgz", "ij", "hik"}, {"effg\n", "bcd"}},
    // . excludes both line ends.
    {"a.c", {"abc", "a\tc", "a\xC3\xA9" "c"}, {"a\nc", "a\rc", "ac"}},
    // Counted repetition.
    {"[^2-9a-x]{2}", {"1z", "zz"}, {"1x", "1", "111"}},
    {"[^@]{0,2}", {"", "a", " a"}, {"a@", "abc"}},
    {"a{2,}", {"aa", "aaaa"}, {"a"}},
    {"a{0}", {""}, {"a"}},
    {"(){3,5}", {""}, {"a"}},
    // Character classes: dashes first and last, escapes, ^ not first.
    {"[^-z]+", {"abc"}, {"aaz", "-"}},
    {"[a-]", {"a", "-"}, {"b"}},
    {"[\\\\-\\{^]", {"\\", "{", "^", "a"}, {"}"}},
    {"[^a-z^]", {"A", "1"}, {"^", "q"}},
    {"[^\\^a]", {"b"}, {"^", "a"}},
    {"([^{}]|\\n)+", {"ab\n"}, {"{"}},
    {"[\\n-\\r]", {"\n", "\r", "\x0B"}, {" "}},
    // Subtraction, nested and with negation on either side.
    {"[a-z-[aeiou]]", {"b", "z"}, {"a", "u", "A"}},
    {"[a-z-[b-y-[c]]]", {"a", "c", "z"}, {"b", "d", "y"}},
    {"[a-c-[^a-c]]", {"a", "c"}, {"d"}},
    {"[abcdef-[^bce]]+", {"bce"}, {"a", "bcd"}},
    {"[^cde-[ag]]+", {"bfh"}, {"a", "c", "g"}},
    {"[a-z--[b-z]]", {"a", "-"}, {"b"}},
    {"[\\w-[a-zAF-Z]]+", {"BCDE", "09"}, {"a", "F", "-"}},
    {"[\\P{Lu}-[ae-z]]+", {"bcd", "1"}, {"a", "A", "q"}},
    {"[\\p{Ll}-[aeiou]]+", {"bcd", "\xC3\xBF"}, {"a", "B"}},
    {"m[\\w-[^aeiou]][\\w-[^aeiou]]t", {"moot", "miat"}, {"mart"}},
    // A '-' right after a range is the character itself.
    {"[a-c-1-4x-z-7-9]*", {"a-1x-7", "c-4z-9", ""}, {"d", "5", "a_"}},
    {"[^a-d-b-c]", {"e", "_"}, {"a", "-", "c"}},
    // Multi-character escapes, inside and outside classes.
    {"\\c[^\\d]\\c", {"a*a", "a-a"}, {"a1a"}},
    {"\\c[^\\s]\\c", {"a-c"}, {"a c", "a\nc"}},
    {"[\\P{L}*]{0,2}", {"", "1*", "*"}, {"!$#", "a"}},
    {"\\s\\S", {" a", "\ta", "\r-"}, {"\f" "a", "  ", "\r\n"}},
    {"\\i\\c*", {"_a-1.b", ":x", "\xC3\xA9t\xC3\xA9"}, {"1a", "-a", "a b", ""}},
    {"\\I\\C", {"1 ", "-*"}, {"a1", "_b"}},
    // \d and \w over all of Unicode.
    {"\\d+", {"123", "\xD9\xA3" "\xEF\xBC\x90"}, {"a", "\xC2\xB2"}},
    {"\\D", {"a", "\xC2\xB2"}, {"1"}},
    {"\\w+", {"a1\xC3\xA9", "$+"}, {"a b", "a!", "-", "_"}},
    {"\\W", {" ", "!", "-", "_"}, {"a", "1"}},
    // Categories and blocks, with their complements.
    {"\\p{Lu}*", {"A\xC3\x80"}, {"a"}},
    {"\\P{L}*", {"123!"}, {"aAbB"}},
    {"\\p{Nd}{4}-\\d\\d", {"2001-06"}, {"2001-6"}},
    {"\\p{Zs}\\p{Cc}", {" \t"}, {"\t "}},
    {"\\p{Cn}", {"\xF0\xAF\xBF\xBF"}, {"a"}},
    {"\\p{IsBasicLatin}+", {"az~\x7F"}, {"\xC2\x80"}},
    {"[^\\p{IsBasicLatin}]+", {"\xC4\x80"}, {"a"}},
    {"[^\\P{IsBasicLatin}]", {"a"}, {"\xC4\x80"}},
    {"\\p{IsGreek}\\p{IsCJKUnifiedIdeographsExtensionB}",
     {"\xCE\xB1\xF0\xA0\x80\x80"}, {"a\xF0\xA0\x80\x80"}},
    {"\\p{IsPrivateUse}", {"\xEE\x80\x80", "\xF3\xB0\x80\x80"}, {"a"}},
    // Characters the engine treats as special stay literal.
    {"\\?\\*\\+\\(\\)\\|\\.\\{\\}\\[\\]\\-\\^\\\\", {"?*+()|.{}[]-^\\"}, {""}},
    {"a\\d{2,3}b", {"a12b", "a123b"}, {"a1b", "a1234b"}},
    {"#%&'<>=,;:/\"@~`!", {"#%&'<>=,;:/\"@~`!"}, {""}},
    {"^([0-9a-zA-Z]([-.\\w]*[0-9a-zA-Z])*@(([0-9a-zA-Z])+([-\\w]*[0-9a-zA-Z])*\\.)+[a-zA-Z]{2,9})",
     {"^joe@ex-ample.com"}, {"joe@example.com"}},
};

// Each row is translated, then checked with facet_pattern_error before any match, so a translation
// the engine rejects shows up as its own failure. SCOPED_TRACE tags every failure inside the loop
// with the row's pattern.
TEST(XsdRegex, PatternsMatchAsXsdSays) {
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(c.pattern);
    auto translated = translate_xsd_pattern(c.pattern);
    // ASSERT ends the test on the first refused pattern, because the lines below dereference
    // translated.
    ASSERT_TRUE(translated) << translated.error();
    // Streaming the translated text shows exactly what the engine was given when it complains.
    EXPECT_EQ(facet_pattern_error(*translated), std::nullopt) << *translated;
    // Each text is matched against the whole translated pattern, so a match of only a prefix or a
    // suffix counts as a failure.
    for (const std::string& text : c.matching)
      EXPECT_TRUE(facet_pattern_matches(*translated, text)) << text << " / " << *translated;
    for (const std::string& text : c.failing)
      EXPECT_FALSE(facet_pattern_matches(*translated, text)) << text << " / " << *translated;
  }
}

// Each refusal is compared by its exact message, so rewording a message in the translator means
// changing its row here.
TEST(XsdRegex, PatternsOutsideTheDialectAreRefused) {
  // A refused pattern and the error text translate_xsd_pattern must give for it.
  struct Case {
    const char* pattern;
    // The first fault found decides the message: in "(?:a)" the '?' comes right after '(' with no
    // atom before it, so it fails there before ':' is read.
    const char* reason;
  } cases[] = {
      {"a{,2}", "a count must follow '{'"},
      {"{5", "quantifier '{' does not follow an atom"},
      {"a{5,6", "a quantifier must end with '}'"},
      {"a{3,2}", "the counts of a quantifier are reversed"},
      {"a{1001}", "a repetition count above 1000 is beyond the regular-expression engine"},
      {"a{99999999999999999999}",
       "a repetition count above 1000 is beyond the regular-expression engine"},
      {"[abcd]{1}*", "quantifier '*' does not follow an atom"},
      {"a*?", "quantifier '?' does not follow an atom"},
      {"a++", "quantifier '+' does not follow an atom"},
      {"(?:a)", "quantifier '?' does not follow an atom"},
      {"(?m)^b", "quantifier '?' does not follow an atom"},
      {"(a", "missing ')'"},
      {"a)", "unbalanced ')'"},
      {"a]", "']' must be escaped"},
      {"a}", "'}' must be escaped"},
      {"^(a\\1?){4}$", "unknown escape '\\1'"},
      {"\\b", "unknown escape '\\b'"},
      {"\\$", "unknown escape '\\$'"},
      {"\\x41", "unknown escape '\\x'"},
      {"a\\", "the pattern ends with '\\'"},
      {"[]", "empty character class"},
      {"[^]b]", "empty character class"},
      {"a[^]b]c", "empty character class"},
      {"[^[a-b]]", "'[' must be escaped inside a character class"},
      {"[--x]", "'-' must be escaped inside a character class, except first or last"},
      {"[^-[bc]]", "a class subtraction needs characters before '-'"},
      {"[a-z-[b]c]", "a class subtraction must end its class"},
      {"[z-a]", "a character range is reversed"},
      {"[\\d-z]", "a range cannot start with a multi-character escape"},
      {"[a-\\d]", "a range cannot end with a multi-character escape"},
      {"[abc", "unterminated character class"},
      {"\\p{Is}", "unknown block 'Is'"},
      {"\\P{IsaA0-a9}", "unknown block 'IsaA0-a9'"},
      {"\\p{Lx}", "unknown character property 'Lx'"},
      {"\\p{Cs}", "unknown character property 'Cs'"},
      {"\\p{L", "unterminated \\p{"},
      {"\\pL", "'{' must follow \\p"},
      {"\xFF", "not valid UTF-8"},
  };
  // The streamed *translated is only evaluated when the assertion fails, that is, when the pattern
  // was wrongly accepted.
  for (const Case& c : cases) {
    auto translated = translate_xsd_pattern(c.pattern);
    ASSERT_FALSE(translated) << c.pattern << " gave " << *translated;
    EXPECT_EQ(translated.error(), c.reason) << c.pattern;
  }
}

// Each input is built by repetition and needs only its named error, so the limits hold for inputs
// of these sizes.
TEST(XsdRegex, DeepOrHugePatternsAreRefusedEarly) {
  // 100000 '(' followed by 100000 ')' are balanced, so nesting depth is the only fault.
  std::string groups = std::string(100000, '(') + std::string(100000, ')');
  EXPECT_EQ(translate_xsd_pattern(groups).error(), "groups nested too deeply");
  std::string classes = "[a";
  // The result "[a-[a-[a..." never closes a bracket; the expected error shows the depth limit is
  // hit before the class is seen as unterminated.
  for (int i = 0; i < 100000; ++i) classes += "-[a";
  EXPECT_EQ(translate_xsd_pattern(classes).error(), "character classes nested too deeply");
  std::string words;
  // A thousand \w escapes make a 2000-character pattern with no nesting and no counts, so this
  // refusal comes from size alone.
  for (int i = 0; i < 1000; ++i) words += "\\w";
  EXPECT_EQ(translate_xsd_pattern(words).error(),
            "the pattern is too large for the regular-expression engine");
}

// Each expected text is the exact engine form: '-' outside a class is escaped, groups become
// (?:...), ^ and $ become escaped literals, and '.' becomes a class without \x{A} and \x{D}.
TEST(XsdRegex, TranslationIsPlainWhereNothingDiffers) {
  // Texts that mean the same in both dialects stay short; groups do not capture.
  struct Case {
    const char* xsd;
    const char* engine;
  } cases[] = {
      {"[A-Z]{3}-[0-9]{4}", "[A-Z]{3}\\-[0-9]{4}"},
      {"(ab|c)?", "(?:ab|c)?"},
      {"^.$", "\\^[^\\x{A}\\x{D}]\\$"},
      {"[\\-\\]]", "[\\-\\]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(translate_xsd_pattern(c.xsd).value(), c.engine);
}

// add merges ranges that overlap or touch, so the set keeps one range per run of consecutive code
// points.
TEST(CodePointSet, UnionComplementAndSubtraction) {
  CodePointSet set;
  set.add('m', 'p');
  set.add('a', 'c');
  set.add('d', 'f');  // touches a-c
  set.add('b', 'n');  // bridges both
  // Traced: a-c and d-f touch and join as a-f, and b-n overlaps both a-f and m-p, so all four adds
  // leave the single range a..p.
  ASSERT_EQ(set.ranges().size(), 1u);
  EXPECT_EQ(set.ranges()[0].first, U'a');
  EXPECT_EQ(set.ranges()[0].last, U'p');
  // Taking c-d out of a..p splits it into a-b and e-p.
  CodePointSet holes = set.minus(CodePointSet::of('c', 'd'));
  EXPECT_TRUE(holes.contains('b') && !holes.contains('c') && !holes.contains('d'));
  EXPECT_TRUE(holes.contains('e') && holes.contains('p') && !holes.contains('q'));
  // The complement of a-b and e-p is the three ranges 0..'`', c..d and q..kMaxCodePoint, so it
  // reaches both ends of the code point space.
  CodePointSet outside = holes.complement();
  EXPECT_TRUE(outside.contains(0) && outside.contains('c') && outside.contains(kMaxCodePoint));
  EXPECT_FALSE(outside.contains('a'));
  // Taking the complement twice gives back the same two ranges.
  EXPECT_TRUE(outside.complement().ranges().size() == holes.ranges().size());
  // The empty set's complement is every code point, up to and including kMaxCodePoint.
  EXPECT_TRUE(CodePointSet().complement().contains(kMaxCodePoint));
}

// The first pattern is valid, so the error comes from the second, and its message carries both the
// pattern and the line of its element.
TEST(XsdRegex, LoaderRefusesAPatternOutsideTheDialect) {
  std::string text =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>\n"
      "<xs:simpleType name='s'><xs:restriction base='xs:string'>\n"
      "  <xs:pattern value='[a-z]{2}'/><xs:pattern value='(?i)abc'/>\n"
      "</xs:restriction></xs:simpleType></xs:schema>";
  LoadContext context;
  auto ir = load_schema_document(context, text, std::nullopt);
  ASSERT_FALSE(ir);
  // A bad pattern is reported with kind Malformed, not as a separate kind.
  EXPECT_EQ(ir.error().kind(), SchemaErrorKind::Malformed);
  EXPECT_EQ(ir.error().message(),
            "Malformed schema: invalid XSD pattern '(?i)abc': quantifier '?' does not follow an "
            "atom at line 3");
}

TEST(XsdRegex, LoaderRefusesAPatternTheEngineCannotHold) {
  // Nested counts within the limit each, but beyond the engine's product of repetitions.
  std::string text =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:simpleType name='s'>"
      "<xs:restriction base='xs:string'><xs:pattern value='((a{100}){100}){100}'/>"
      "</xs:restriction></xs:simpleType></xs:schema>";
  LoadContext context;
  auto ir = load_schema_document(context, text, std::nullopt);
  ASSERT_FALSE(ir);
  // Only the prefix is fixed; the reason after the colon comes from the engine and is not pinned
  // here.
  EXPECT_TRUE(ir.error().message().starts_with(
      "Malformed schema: invalid XSD pattern '((a{100}){100}){100}': "))
      << ir.error().message();
}

// Patterns of one restriction are stored as a single engine pattern: each is translated, wrapped
// in a group and joined with '|', so a text needs to match only one of them.
TEST(XsdRegex, LoaderStoresTheEngineSyntax) {
  std::string text =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:simpleType name='s'>"
      "<xs:restriction base='xs:string'><xs:pattern value='^a'/><xs:pattern value='b$'/>"
      "</xs:restriction></xs:simpleType></xs:schema>";
  LoadContext context;
  auto ir = load_schema_document(context, text, std::nullopt);
  ASSERT_TRUE(ir) << ir.error().message();
  // The schema has no targetNamespace, so the type is keyed by a QName with no namespace.
  const SimpleTypeDef* def = ir->types.at(QName{std::nullopt, "s"}).simple();
  ASSERT_NE(def, nullptr);
  // ^ and $ come out as escaped literals, not anchors, just as in the match table.
  EXPECT_EQ(def->facets.patterns, std::vector<std::string>{"(\\^a)|(b\\$)"});
}

}  // namespace
}  // namespace quorbin::core
