/*
 * Tests split_records and span_digest. split_records cuts an XML document into spans, and each
 * span begins at a record element with the given tag. span_digest hashes a span together with the
 * document and the offsets of its parents. The helpers starts and unmark let a case be written as
 * one string whose '@' marks are the expected cut points. The tests cover markup that must not be
 * cut inside, the parent chain and coverage of spans, the limit on parts, the ways splitting
 * fails, and what the digest depends on.
 */
#include "core/split/record_split.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorbin::core {
namespace {

// The starts of the spans when every record may start one (as many parts as bytes).
std::vector<uint64_t> starts(std::string_view xml, std::string_view tag = "item") {
  // Asking for as many parts as the document has bytes keeps the part limit from merging records,
  // so the document alone decides where cuts fall.
  auto spans = split_records(xml, tag, xml.size());
  // On failure the error message is printed and an empty list is returned, so the caller's
  // comparison fails as well.
  EXPECT_TRUE(spans.has_value()) << (spans ? "" : spans.error().message);
  std::vector<uint64_t> out;
  if (spans) {
    for (const RecordSpan& span : *spans) out.push_back(span.start);
  }
  return out;
}

// Each '@' marks where a record starts; the document is the text without the marks.
struct Marked {
  std::string xml;
  std::vector<uint64_t> records;
};
Marked unmark(std::string_view marked) {
  Marked out;
  for (const char c : marked) {
    if (c == '@') {
      // The mark's offset is the number of unmarked bytes seen so far; in "<r>@<item/>" the mark
      // gives 3.
      out.records.push_back(out.xml.size());
    } else {
      out.xml += c;
    }
  }
  return out;
}

// The cases hide 'item' inside comments, CDATA, processing instructions, attribute values and a
// DOCTYPE, where it must never cause a cut. Prefixed names like a:item are cut, while itemx and
// items are not. An item nested inside another item is not cut, but an item under a different
// element such as <x> is.
TEST(RecordSplit, CutsOnlyAtRecordsOutsideOtherMarkup) {
  const char* const cases[] = {
      "<r><!-- <item> -->@<item/><!--<item/>-->@<item>a</item></r>",
      "<r>@<item><![CDATA[</item><item>]]></item><![CDATA[<item>]]>@<item/></r>",
      "<?pi <item>?><r><?x <item/> ?>@<item/>@<item/></r>",
      "<r><m a='<item>' b=\"/>\"/>@<item v='>'/>@<item v=\"</item>\"></item></r>",
      "<!DOCTYPE r [<!ENTITY e '<item>'><!-- ] > --><?p ]>?>]><r>@<item/>@<item/></r>",
      "<r xmlns:a='u'>@<a:item/>@<b:item xmlns:b='v'/><itemx/><items></items>@<item/></r>",
      "<r>@<item><item/></item>@<item/><x>@<item/></x></r>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const Marked marked = unmark(text);
    std::vector<uint64_t> expected = marked.records;
    expected[0] = 0;  // the first span starts at the document's start
    EXPECT_EQ(starts(marked.xml), expected);
  }
}

TEST(RecordSplit, SpansKeepTheirParentsAndCoverTheDocument) {
  const std::string xml = "<r xmlns:p='u'><g><p:item/><p:item/></g><h><p:item/></h></r>";
  auto spans = split_records(xml, "item", xml.size());
  ASSERT_TRUE(spans.has_value());
  // The three records sit at <g>, <g> and <h>; a span's parents are the start offsets of the
  // elements open where it begins, root first, and the first span has none.
  ASSERT_EQ(spans->size(), 3u);
  EXPECT_EQ((*spans)[0].start, 0u);
  EXPECT_TRUE((*spans)[0].parents.empty());
  EXPECT_EQ((*spans)[1].parents, (std::vector<uint64_t>{0, xml.find("<g>")}));
  EXPECT_EQ((*spans)[2].parents, (std::vector<uint64_t>{0, xml.find("<h>")}));
  // Consecutive spans must touch with no gap, and the last one must end at the document's end.
  for (size_t i = 0; i + 1 < spans->size(); ++i)
    EXPECT_EQ((*spans)[i].end, (*spans)[i + 1].start);
  EXPECT_EQ(spans->back().end, xml.size());
  for (const RecordSpan& span : *spans) {
    // Every span stores the whole document's size, and its digest must equal span_digest
    // recomputed from the document, its bounds and its parents.
    EXPECT_EQ(span.size, xml.size());
    EXPECT_EQ(span.digest, span_digest(xml, span.start, span.end, span.parents));
  }
}

TEST(RecordSplit, AtMostThePartsAskedFor) {
  std::string xml = "<r>";
  for (int i = 0; i < 1000; ++i) xml += "<item n='" + std::to_string(i) + "'/>";
  xml += "</r>";
  // There are 1000 records, so asking for 5000 parts still gives 1000 spans, and smaller requests
  // give exactly the number asked for.
  for (size_t parts : {1u, 2u, 7u, 64u, 5000u}) {
    auto spans = split_records(xml, "item", parts);
    ASSERT_TRUE(spans.has_value());
    EXPECT_LE(spans->size(), parts);
    EXPECT_EQ(spans->size(), std::min<size_t>(parts, 1000));
  }
}

TEST(RecordSplit, RootRecordIsOneSpan) {
  // The root element is itself a record, and nothing inside it is cut, so four parts give one
  // span.
  auto spans = split_records("<item><item/></item>", "item", 4);
  ASSERT_TRUE(spans.has_value());
  EXPECT_EQ(spans->size(), 1u);
}

// Each expected fragment names one cause of failure, with offsets given as byte positions; in
// "<r><item/><!-- </r>" the comment starts after 3 + 7 bytes, at byte 10.
TEST(RecordSplit, Failures) {
  struct Case {
    std::string xml;
    size_t parts;
    const char* message;
  };
  const Case cases[] = {
      {"<r><item/></r>", 0, "parts must be at least 1"},
      {"<r><!-- <item/> --></r>", 2, "no element 'item' occurs"},
      {"<r><item/><!-- </r>", 2, "inside a comment that starts at byte 10"},
      {"<r><item><![CDATA[ </item></r>", 2, "inside a CDATA section"},
      {"<r><item a='>", 2, "inside a tag that starts at byte 3"},
      {"<r><item><x></item>", 2, "inside a record that starts at byte 3"},
      {"<!DOCTYPE r [ <r><item/></r>", 2, "inside a declaration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    auto spans = split_records(c.xml, "item", c.parts);
    ASSERT_FALSE(spans.has_value());
    EXPECT_NE(spans.error().message.find(c.message), std::string::npos) << spans.error().message;
  }
}

// Changing the document bytes, the span start or the parent list must each change the digest.
TEST(RecordSplit, DigestSeesTheDocumentAndTheSpan) {
  const std::string xml = "<r><item/><item/></r>";
  const uint64_t digest = span_digest(xml, 10, xml.size(), {0});
  EXPECT_NE(digest, span_digest("<r><item/><itex/></r>", 10, xml.size(), {0}));
  EXPECT_NE(digest, span_digest(xml, 3, xml.size(), {0}));
  EXPECT_NE(digest, span_digest(xml, 10, xml.size(), {}));
}

}  // namespace
}  // namespace quorbin::core
