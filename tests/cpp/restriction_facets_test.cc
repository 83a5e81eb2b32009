/*
 * Tests read_facets_json and write_facets_json, which convert a RestrictionFacets value to and
 * from a JSON object. Reading requires patterns and enumerations as arrays of strings and accepts
 * null or absence for the optional members. It rejects duplicate keys and wrong types with a
 * 1-based line and column, and it skips unknown keys however deeply nested. Writing emits every
 * key in member order, with null for unset members, and escapes strings so that reading the text
 * back gives an equal value.
 */
#include "core/schema/restriction_facets.h"

#include <gtest/gtest.h>

namespace quorbin::core {
namespace {

TEST(RestrictionFacetsTest, ReadsEveryMember) {
  const auto facets = read_facets_json(R"({
    "min_inclusive": "1", "max_inclusive": "9.5", "min_exclusive": "0", "max_exclusive": "10",
    "min_length": 0, "max_length": 18446744073709551615, "length": 3,
    "patterns": ["[a-z]+", "x\"\\\n\u00e9"], "enumerations": ["a", ""],
    "white_space": "collapse", "total_digits": 5, "fraction_digits": 2
  })");
  ASSERT_TRUE(facets) << facets.error();
  // The second pattern decodes to a quote, a backslash, a newline and the two UTF-8 bytes of
  // U+00E9.
  RestrictionFacets expected{
      .min_inclusive = "1",
      .max_inclusive = "9.5",
      .min_exclusive = "0",
      .max_exclusive = "10",
      .min_length = 0,
      .max_length = UINT64_MAX,
      .length = 3,
      .patterns = {"[a-z]+", "x\"\\\n\xC3\xA9"},
      .enumerations = {"a", ""},
      .white_space = "collapse",
      .total_digits = 5,
      .fraction_digits = 2,
  };
  EXPECT_EQ(*facets, expected);
}

TEST(RestrictionFacetsTest, NullAndAbsentLeaveMembersUnsetAndUnknownKeysAreIgnored) {
  // An empty patterns array equals the default, null counts as absent, and "extra" may appear
  // twice with values that would be type errors under known keys, because unknown keys and their
  // contents are not checked.
  const auto facets = read_facets_json(
      R"({"patterns": [], "length": null, "white_space": null, "enumerations": ["e"],)"
      R"( "extra": {"patterns": 1, "deep": [[{"length": "x"}], true, -2.5]},)"
      R"( "extra": [], "other": null})");
  ASSERT_TRUE(facets) << facets.error();
  EXPECT_EQ(*facets, RestrictionFacets{.enumerations = {"e"}});
}

// A missing key is reported at the column of the closing brace. A duplicate key is reported where
// the second key starts, and a bad value where that value starts, or for an array where the
// offending element starts; columns count bytes.
TEST(RestrictionFacetsTest, ReportsFaultsWithLineAndColumn) {
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  // 18446744073709551616 is one past UINT64_MAX, so it is refused as a type error. Negative
  // numbers and 1.0 are also refused for integer members.
  const Case cases[] = {
      {R"({"patterns": []})", R"(missing key "enumerations" at line 1 column 16)"},
      {R"({"enumerations": []})", R"(missing key "patterns" at line 1 column 20)"},
      {R"({"patterns":[],"enumerations":[],"length":1,"length":2})",
       R"(duplicate key "length" at line 1 column 45)"},
      {"{\"patterns\": [],\n  \"patterns\": []}", R"(duplicate key "patterns" at line 2 column 3)"},
      {R"({"length": -1})",
       R"(invalid type for "length": expected a non-negative integer or null at line 1 column 12)"},
      {R"({"length": 1.0})",
       R"(invalid type for "length": expected a non-negative integer or null at line 1 column 12)"},
      {R"({"total_digits": "3"})",
       R"(invalid type for "total_digits": expected a non-negative integer or null)"
       " at line 1 column 18"},
      {R"({"min_length": 18446744073709551616})",
       R"(invalid type for "min_length": expected a non-negative integer or null)"
       " at line 1 column 16"},
      {R"({"min_inclusive": 3})",
       R"(invalid type for "min_inclusive": expected a string or null at line 1 column 19)"},
      {R"({"white_space": ["x"]})",
       R"(invalid type for "white_space": expected a string or null at line 1 column 17)"},
      {R"({"patterns": null})",
       R"(invalid type for "patterns": expected an array of strings at line 1 column 14)"},
      {R"({"patterns": ["a", 2]})",
       R"(invalid type for "patterns": expected an array of strings at line 1 column 20)"},
      {R"({"enumerations": [["a"]]})",
       R"(invalid type for "enumerations": expected an array of strings at line 1 column 19)"},
      {R"({"enumerations": {}})",
       R"(invalid type for "enumerations": expected an array of strings at line 1 column 18)"},
      {R"(  [])", "invalid type: expected a JSON object at line 1 column 3"},
      {R"("x")", "invalid type: expected a JSON object at line 1 column 1"},
      {"", "The document is empty at line 1 column 1"},
      {"{\n  \"patterns\": [],\n  \"enumerations\" []\n}",
       "Missing a colon after a name of object member at line 3 column 18"},
      {R"({"patterns": [], "enumerations": []} {})",
       "The document root must not be followed by other values at line 1 column 38"},
      {"{\"patterns\": [\"\xff\"], \"enumerations\": []}",
       "Invalid encoding in string at line 1 column 16"},
  };
  for (const Case& c : cases) {
    const auto facets = read_facets_json(c.json);
    ASSERT_FALSE(facets) << c.json;
    EXPECT_EQ(facets.error(), c.message) << c.json;
  }
}

// Parsing is expected to succeed with 200000 nested arrays under an unknown key.
TEST(RestrictionFacetsTest, NestingInIgnoredValuesDoesNotExhaustTheStack) {
  std::string json = R"({"patterns": [], "enumerations": [], "deep": )";
  json.append(200000, '[').append(200000, ']').append("}");
  EXPECT_TRUE(read_facets_json(json));
}

TEST(RestrictionFacetsTest, WritesAllKeysInMemberOrder) {
  // Unset optionals are written as null and empty vectors as [], with no whitespace between
  // tokens.
  EXPECT_EQ(write_facets_json(RestrictionFacets{.min_length = 2}),
            R"({"min_inclusive":null,"max_inclusive":null,"min_exclusive":null,)"
            R"("max_exclusive":null,"min_length":2,"max_length":null,"length":null,)"
            R"("patterns":[],"enumerations":[],"white_space":null,"total_digits":null,)"
            R"("fraction_digits":null})");
}

TEST(RestrictionFacetsTest, WrittenStringsAreEscapedAndReadBack) {
  RestrictionFacets facets{
      .max_inclusive = "q\"b\\",
      .max_length = UINT64_MAX,
      .patterns = {std::string("\x01\n\x1f\x7f\0z", 6), "\xC3\xA9"},
      .enumerations = {"", "a"},
      .white_space = "preserve",
  };
  const std::string json = write_facets_json(facets);
  EXPECT_NE(json.find(R"("max_inclusive":"q\"b\\")"), std::string::npos) << json;
  const std::string patterns =
      R"("patterns":["\u0001\u000a\u001f)" "\x7f" R"(\u0000z",")" "\xC3\xA9" R"("])";
  EXPECT_NE(json.find(patterns), std::string::npos) << json;
  // The round trip must keep the embedded NUL byte, the empty enumeration and UINT64_MAX.
  const auto read = read_facets_json(json);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, facets);
}

}  // namespace
}  // namespace quorbin::core
