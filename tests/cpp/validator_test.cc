#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/schema_parser/mod/loader.h"
#include "core/validate/compile_model.h"
#include "core/validate/content_matcher.h"
#include "core/validate/validator.h"

namespace quorbin::core::validate {
namespace {

std::shared_ptr<const Model> compile(std::string_view body) {
  std::string text = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">)" +
                     std::string(body) + "</xs:schema>";
  LoadContext context;
  auto ir = load_schema_document(context, text, std::nullopt);
  EXPECT_TRUE(ir) << ir.error().message();
  auto model = compile_validation_model(*ir);
  EXPECT_TRUE(model) << model.error();
  // Kept to the end, so that no later model reuses an address the matcher caches know.
  static std::vector<std::shared_ptr<const Model>> kept;
  kept.push_back(*model);
  return *model;
}

// The reasons of the problems, in order.
std::vector<std::string> reasons(const Model& model, std::string_view document,
                                 Options options = {}) {
  std::vector<std::string> out;
  for (const Issue& issue : validate_document(model, document, options)) out.push_back(issue.reason);
  return out;
}

// Feeds the children named by the letters of `children` to the content model of the global
// element "r"; the index of the first child refused, or -1 and then whether the model may end.
std::pair<int, bool> feed_once(const Model& model, std::string_view children,
                               MatcherCache* cache) {
  ContentMatcher matcher;
  matcher.reset(model.element(QName{std::nullopt, "r"})->type->particle, cache);
  for (size_t i = 0; i < children.size(); ++i)
    if (!matcher.step(std::nullopt, children.substr(i, 1))) return {static_cast<int>(i), false};
  return {-1, matcher.can_end()};
}

// As feed_once, walking the model; the same answers are expected from a cache of automaton
// states, both while it learns the steps and once it knows them. One cache per model serves
// every case fed to it, as one serves every element of a document.
std::pair<int, bool> feed(const Model& model, std::string_view children) {
  static std::map<const Model*, MatcherCache> caches;
  MatcherCache& cache = caches[&model];
  const auto walked = feed_once(model, children, nullptr);
  EXPECT_EQ(feed_once(model, children, &cache), walked) << children << " (learning)";
  EXPECT_EQ(feed_once(model, children, &cache), walked) << children << " (learnt)";
  return walked;
}

TEST(ContentMatcherTest, CountsInsteadOfUnrolling) {
  auto model = compile(
      R"(<xs:element name="r"><xs:complexType><xs:sequence>)"
      R"(<xs:sequence minOccurs="2" maxOccurs="3"><xs:element name="a" maxOccurs="2"/>)"
      R"(</xs:sequence><xs:element name="b" minOccurs="0"/></xs:sequence></xs:complexType>)"
      R"(</xs:element>)");
  // (a{1,2}){2,3} b?: which iteration an 'a' starts is known only later, so configurations
  // run side by side.
  struct Case {
    std::string_view children;
    std::pair<int, bool> expected;
  };
  for (const Case& c : std::vector<Case>{{"", {-1, false}},
                                         {"a", {-1, false}},
                                         {"aa", {-1, true}},
                                         {"aaaaaa", {-1, true}},
                                         {"aaaaaaa", {6, false}},
                                         {"aab", {-1, true}},
                                         {"ab", {1, false}},
                                         {"aaba", {3, false}}})
    EXPECT_EQ(feed(*model, c.children), c.expected) << c.children;
}

TEST(ContentMatcherTest, LargeBoundsAndAllGroups) {
  auto model = compile(
      R"(<xs:element name="r"><xs:complexType><xs:sequence>)"
      R"(<xs:element name="a" minOccurs="4999" maxOccurs="5000"/></xs:sequence>)"
      R"(</xs:complexType></xs:element>)");
  EXPECT_EQ(feed(*model, std::string(4998, 'a')), std::make_pair(-1, false));
  EXPECT_EQ(feed(*model, std::string(5000, 'a')), std::make_pair(-1, true));
  EXPECT_EQ(feed(*model, std::string(5001, 'a')), std::make_pair(5000, false));
  auto all = compile(
      R"(<xs:element name="r"><xs:complexType><xs:all><xs:element name="a"/>)"
      R"(<xs:element name="b" minOccurs="0"/><xs:element name="c"/></xs:all>)"
      R"(</xs:complexType></xs:element>)");
  EXPECT_EQ(feed(*all, "cba"), std::make_pair(-1, true));
  EXPECT_EQ(feed(*all, "ca"), std::make_pair(-1, true));
  EXPECT_EQ(feed(*all, "b"), std::make_pair(-1, false));
  EXPECT_EQ(feed(*all, "aca"), std::make_pair(2, false));
}

TEST(ValidatorTest, PlacesAndCap) {
  auto model = compile(
      R"(<xs:element name="r"><xs:complexType><xs:sequence>)"
      R"(<xs:element name="n" type="xs:int" maxOccurs="unbounded"/></xs:sequence>)"
      R"(</xs:complexType></xs:element>)");
  // Columns count characters: the comment holds two of two bytes each.
  auto issues = validate_document(*model, "<r>\n<n>1</n><!--\xC3\xA9\xC3\xA9--><n>x</n></r>", {});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].line, 2u);
  EXPECT_EQ(issues[0].column, 18u);
  EXPECT_EQ(issues[0].path, "/r/n[2]");
  std::string many = "<r>";
  for (int i = 0; i < 20; ++i) many += "<n>x</n>";
  many += "</r>";
  Options options;
  options.max_errors = 5;
  auto capped = reasons(*model, many, options);
  ASSERT_EQ(capped.size(), 6u);
  EXPECT_EQ(capped.back(), "too-many-errors");
}

TEST(ValidatorTest, RootChoiceAndDepth) {
  auto model = compile(R"(<xs:element name="a" type="xs:int"/><xs:element name="b"/>)");
  Options options;
  options.root = "a";
  EXPECT_EQ(reasons(*model, "<a>1</a>", options), std::vector<std::string>{});
  EXPECT_EQ(reasons(*model, "<b/>", options), std::vector<std::string>{"unexpected-element"});
  options.root.reset();
  options.max_depth = 10;
  std::string deep = "<b>";
  for (int i = 0; i < 50; ++i) deep += "<x>";
  for (int i = 0; i < 50; ++i) deep += "</x>";
  deep += "</b>";
  EXPECT_EQ(reasons(*model, deep, options), std::vector<std::string>{"depth"});
  EXPECT_EQ(reasons(*model, "", options), std::vector<std::string>{"not-well-formed"});
}

}  // namespace
}  // namespace quorbin::core::validate
