/*
 * Tests how a ContentModel is rendered as regex text over child tokens. Each token is
 * "{namespace}local;", or "local;" without a namespace, with regex metacharacters escaped. The
 * tests also check how that text compiles and matches: large counts are spelled out in blocks,
 * counts too large for the engine are relaxed, and the engine's refusals pass through.
 * content_matches applies a Schema's compiled pattern to such a token string.
 */
#include "core/schema/content_pattern.h"

#include <gtest/gtest.h>

namespace quorbin::core {
namespace {

using Model = ContentModel;

// An element in no namespace unless `ns` is given; the tests write "a" and "urn:x" models with it.
Model el(std::string local, std::optional<std::string> ns = std::nullopt) {
  return Model::element(QName{std::move(ns), std::move(local)});
}

// Builds long token strings for the count cases, for example repeated("a;", 3) gives "a;a;a;".
std::string repeated(std::string_view token, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out.append(token);
  return out;
}

// The example model: a, then any number of b or c in urn:x.
Model example_model() {
  Model b_or_c = Model::choice({el("b", "urn:x"), Model::element_ref(QName{"urn:x", "c"})});
  return Model::sequence({el("a"), Model::repeat(0, std::nullopt, std::move(b_or_c))});
}

// Worked examples of the spelled-out form. For {1500,2300}, 1000 plus 500 required copies make the
// minimum, then {0,800} adds up to 2300. For {0,2500}, either an optional block of 1000 plus
// 0..999 (up to 1999), or two blocks plus 0..500 (2000..2500). An outer {2,} around {600,600}
// multiplies to 1200, so two copies are written before the star.
TEST(ContentPatternTest, RendersEachNodeKind) {
  struct Case {
    Model model;
    std::string_view text;
  };
  const Case cases[] = {
      {example_model(), R"(a;(?:(?:\{urn:x\}b;|\{urn:x\}c;)){0,})"},
      {Model::repeat(2, 3, el("d")), "(?:d;){2,3}"},
      {Model::repeat(0, 1, el("d")), "(?:d;){0,1}"},
      {Model::sequence({}), ""},
      {Model::choice({}), R"(\x00)"},
      {el("a.b"), R"(a\.b;)"},
      {el(R"(\.+*?()|[]{}^$#&-~_:é)", "u{x}"),
       R"(\{u\{x\}\}\\\.\+\*\?\(\)\|\[\]\{\}\^\$\#\&\-\~_:é;)"},
      // A product of exactly 1000 stays in the written form.
      {Model::repeat(0, 10, Model::repeat(1, 100, el("a"))), "(?:(?:a;){1,100}){0,10}"},
      // An unbounded repetition with minimum 0 does not multiply the counts around it.
      {Model::repeat(0, 1000, Model::repeat(0, std::nullopt, el("a"))), "(?:(?:a;){0,}){0,1000}"},
      // Spelled out: full chunks, the rest, then the optional part.
      {Model::repeat(1500, 2300, el("a")), "(?:a;){1000}(?:a;){500}(?:a;){0,800}"},
      {Model::repeat(2, std::nullopt, Model::repeat(600, 600, el("a"))),
       "(?:(?:a;){600,600})(?:(?:a;){600,600})(?:(?:a;){600,600})*"},
      // Optional copies: up to one block and fewer than 1000, or two blocks and up to 500.
      {Model::repeat(0, 2500, el("a")),
       "(?:(?:(?:a;){1000})?(?:a;){0,999}|(?:a;){1000}(?:a;){1000}(?:a;){0,500})"},
      {Model::repeat(0, 2, Model::repeat(0, 600, el("a"))),
       "(?:(?:(?:a;){0,600})(?:(?:(?:a;){0,600}))?)?"},
  };
  for (const Case& c : cases) EXPECT_EQ(compile_content_model(c.model), c.text);
}

// The compiled pattern is anchored: "" and "a;c;" fail because "a;" is required and c must carry
// urn:x.
TEST(ContentPatternTest, ExampleAnchorsAndMatches) {
  const std::string text = compile_content_model(example_model());
  EXPECT_EQ("^(?:" + text + ")$", R"(^(?:a;(?:(?:\{urn:x\}b;|\{urn:x\}c;)){0,})$)");
  auto pattern = compile_anchored_content_pattern(text);
  ASSERT_TRUE(pattern) << pattern.error();
  std::string tokens;
  append_child_token(tokens, std::nullopt, "a");
  for (std::string_view local : {"c", "b", "c"}) append_child_token(tokens, "urn:x", local);
  EXPECT_EQ(tokens, "a;{urn:x}c;{urn:x}b;{urn:x}c;");
  EXPECT_TRUE((*pattern)->search(tokens));
  EXPECT_TRUE((*pattern)->search("a;"));
  EXPECT_FALSE((*pattern)->search(""));
  EXPECT_FALSE((*pattern)->search("a;{urn:x}d;"));
  EXPECT_FALSE((*pattern)->search("a;c;"));
}

// Checks each rendering by behaviour. "empty choice" accepts nothing, not even "", while "empty
// sequence" accepts only "". "max occurs 5000" accepts 5000 copies and refuses 5001.
TEST(ContentPatternTest, MatchesExactlyTheModelledTokenStrings) {
  struct Case {
    std::string_view label;
    Model model;
    std::vector<std::string> accepted;
    std::vector<std::string> rejected;
  };
  const Case cases[] = {
      {"empty sequence", Model::sequence({}), {""}, {"a;"}},
      {"empty choice", Model::choice({}), {}, {"", "a;"}},
      {"escaped dot", el("a.b"), {"a.b;"}, {"axb;", "a.b;a.b;"}},
      {"namespace is part of the token", el("a", "urn:x"), {"{urn:x}a;"}, {"a;", "{urn:y}a;"}},
      {"special characters stand for themselves",
       el(R"(\.+*?()|[]{}^$#&-~)", "u{x}"),
       {R"({u{x}}\.+*?()|[]{}^$#&-~;)"},
       {"{u{x}}a;"}},
      {"unqualified", el("a"), {"a;"}, {"{urn:x}a;", "ba;", "a;a;"}},
      {"bounds", Model::repeat(2, 3, el("d")), {"d;d;", "d;d;d;"}, {"d;", "d;d;d;d;"}},
      {"max occurs 5000",
       Model::repeat(0, 5000, el("a")),
       {"", repeated("a;", 4999), repeated("a;", 5000)},
       {repeated("a;", 5001)}},
      {"min occurs 1500, unbounded",
       Model::repeat(1500, std::nullopt, el("a")),
       {repeated("a;", 1500), repeated("a;", 3001)},
       {repeated("a;", 1499)}},
      {"unbounded inner with minimum 2",
       Model::repeat(0, 1000, Model::repeat(2, std::nullopt, el("a"))),
       {"", repeated("a;", 2), repeated("a;", 2001)},
       {repeated("a;", 1)}},
      {"nested product 2000",
       Model::repeat(0, 10, Model::repeat(0, 200, el("a"))),
       {repeated("a;", 2000)},
       {repeated("a;", 2001)}},
      {"inner product above 500 is unrolled",
       Model::repeat(2, 3, Model::repeat(600, 600, el("a"))),
       {repeated("a;", 1200), repeated("a;", 1800)},
       {repeated("a;", 600), repeated("a;", 1500), repeated("a;", 2400)}},
      {"spelled-out repeat inside another repeat",
       Model::repeat(0, 2, Model::sequence({el("b"), Model::repeat(0, 3000, el("a"))})),
       {"", "b;" + repeated("a;", 3000) + "b;", "b;b;" + repeated("a;", 10)},
       {"b;" + repeated("a;", 3001), "b;b;b;"}},
  };
  for (const Case& c : cases) {
    auto pattern = compile_anchored_content_pattern(compile_content_model(c.model));
    ASSERT_TRUE(pattern) << c.label << ": " << pattern.error();
    for (const std::string& tokens : c.accepted) {
      EXPECT_TRUE((*pattern)->search(tokens)) << c.label << ": " << tokens.size() << " bytes";
    }
    for (const std::string& tokens : c.rejected) {
      EXPECT_FALSE((*pattern)->search(tokens)) << c.label << ": " << tokens.size() << " bytes";
    }
  }
}

TEST(ContentPatternTest, EngineRefusalsComeBackAsItsMessages) {
  // One trillion, past the largest count the engine's message shows; the second case expects it
  // shown as 999999999.
  constexpr uint64_t kHuge = 1'000'000'000'000;
  struct Case {
    std::string_view label;
    Model model;
    std::string_view message;
  };
  const Case cases[] = {
      {"minimum above maximum", Model::repeat(3, 2, el("a")), "invalid repetition size: {3,2}"},
      {"minimum above maximum, counts past the engine's numbers",
       Model::repeat(kHuge, 5, el("a")), "invalid repetition size: {999999999,5}"},
  };
  for (const Case& c : cases) {
    auto pattern = compile_anchored_content_pattern(compile_content_model(c.model));
    ASSERT_FALSE(pattern) << c.label;
    EXPECT_EQ(pattern.error(), c.message) << c.label;
  }
}

// A relaxed count keeps its minimum where the engine can hold it: {2,kHuge} still refuses one
// copy. A huge minimum falls back to at least one copy, so "a;" passes and "" fails.
TEST(ContentPatternTest, CountsTooLargeToSpellOutAreRelaxed) {
  constexpr uint64_t kHuge = 1'000'000'000'000;
  struct Case {
    std::string_view label;
    Model model;
    std::vector<std::string> accepted;
    std::vector<std::string> rejected;
  };
  // The nested maxima multiply to one billion copies.
  const Model thousand_cubed = Model::repeat(
      0, 1000, Model::repeat(0, 1000, Model::repeat(0, 1000, el("a"))));
  const Case cases[] = {
      {"huge maximum", Model::repeat(0, kHuge, el("a")), {"", "a;a;a;"}, {"b;"}},
      {"huge maximum keeps its minimum", Model::repeat(2, kHuge, el("a")), {"a;a;", "a;a;a;"},
       {"a;"}},
      {"huge minimum", Model::repeat(kHuge, std::nullopt, el("a")), {"a;", "a;a;"}, {""}},
      {"huge count of an empty inner", Model::repeat(0, kHuge, Model::sequence({})), {""},
       {"a;"}},
      {"huge count nested", Model::sequence({el("x"), thousand_cubed}), {"x;", "x;a;a;"},
       {"a;", "x;b;"}},
      {"over the engine's budget", Model::repeat(0, 300000, el("a")), {"a;a;a;a;a;"}, {"b;"}},
      {"nested counts still too large once each is relaxed",
       Model::repeat(1, 100000, Model::choice({Model::repeat(1, 100000000, Model::repeat(
                                                    0, std::nullopt, el("a"))),
                                                el("b")})),
       {"", "a;", "b;", "a;b;a;a;"}, {"c;", "a;c;"}},
  };
  for (const Case& c : cases) {
    auto pattern = compile_content_pattern(c.model);
    ASSERT_TRUE(pattern) << c.label << ": " << pattern.error();
    // The text kept for generated classes compiles too.
    ASSERT_TRUE(compile_anchored_content_pattern(content_pattern_text(c.model))) << c.label;
    for (const std::string& tokens : c.accepted) EXPECT_TRUE((*pattern)->search(tokens)) << c.label;
    for (const std::string& tokens : c.rejected) EXPECT_FALSE((*pattern)->search(tokens)) << c.label;
  }
}

TEST(ContentPatternTest, TypeWithoutPatternAcceptsAnyChildren) {
  // A Schema built with no content_pattern accepts any token string. With one, a second "a;" is
  // refused because the pattern is anchored.
  EXPECT_TRUE(content_matches(*Schema::build({.type_name = "Free"}), "x;{urn:y}z;"));
  auto pattern = compile_anchored_content_pattern(compile_content_model(el("a")));
  ASSERT_TRUE(pattern);
  auto bound = Schema::build({.type_name = "Bound", .content_pattern = *pattern});
  EXPECT_TRUE(content_matches(*bound, "a;"));
  EXPECT_FALSE(content_matches(*bound, "a;a;"));
}

}  // namespace
}  // namespace quorbin::core
