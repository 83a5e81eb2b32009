/*
 * Checks the XML writer against exact output strings. It covers the two escaping helpers for text
 * and attribute values, then XmlWriter's tag calls and its optional indentation. Each escaping
 * helper appends to a string it is given. The writer gathers every call into one buffer that
 * take() or view() returns, so each case builds a writer, makes its calls in document order and
 * compares the whole result. Indentation cases are written as an event table and replayed through
 * one helper, so a single table serves several indent widths.
 */
#include "core/serializer/xml_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbin::core {
namespace {

// The text and attribute columns differ only for tab and newline. Text keeps them literal, while
// attribute values turn them into character references. Carriage return becomes a reference in
// both. An embedded NUL passes through unchanged because the view carries its own length of 3.
TEST(XmlWriterTest, EscapesTextAndAttributeValues) {
  struct Case {
    std::string_view input;
    std::string_view text;
    std::string_view attribute;
  };
  const Case cases[] = {
      {"a<b&\"c'd\r", "a&lt;b&amp;&quot;c&apos;d&#13;", "a&lt;b&amp;&quot;c&apos;d&#13;"},
      {"a<b&\"c'd\r\t\n", "a&lt;b&amp;&quot;c&apos;d&#13;\t\n",
       "a&lt;b&amp;&quot;c&apos;d&#13;&#9;&#10;"},
      {"plain text, 42 \xc3\xa9", "plain text, 42 \xc3\xa9", "plain text, 42 \xc3\xa9"},
      {">>", "&gt;&gt;", "&gt;&gt;"},
      {"", "", ""},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) {
    // Each output starts with a "[" marker, so the check proves the helpers append rather than
    // overwrite. substr(1) drops the marker before comparing.
    std::string text = "[", attribute = "[";
    append_escaped_text(text, c.input);
    append_escaped_attribute(attribute, c.input);
    EXPECT_EQ(std::string_view(text).substr(1), c.text);
    EXPECT_EQ(std::string_view(attribute).substr(1), c.attribute);
  }

  XmlWriter writer;
  // The second attribute's name is built from a pair and written as "p:b". The first value's tab,
  // quote and less-than are escaped exactly as in the attribute column above.
  writer.start_tag("r", std::vector<TagAttribute>{{"a", "x\ty\"<"}, {{"p", "b"}, "1"}});
  writer.text("a\tb\nc");
  writer.end_tag("r");
  EXPECT_EQ(writer.take(), "<r a=\"x&#9;y&quot;&lt;\" p:b=\"1\">a\tb\nc</r>");
}

// Texts of every length up to beyond two 16-byte scan steps (a shorter tail is scanned in a
// padded block), with a special at every position among plain bytes or NULs, and names and
// texts of every short size (the copy takes a different path below 4, 8 and 16 bytes).
TEST(XmlWriterTest, EveryPositionAndSize) {
  // For example, length 3, position 1, special '<' and filler 'a' turn "a<a" into "a&lt;a" in both
  // forms. A newline in that spot stays literal in text but becomes "&#10;" in the attribute.
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (char special : {'<', '\n', '\r'}) {
        for (char filler : {'a', '\0'}) {
          std::string input(length, filler);
          input[at] = special;
          std::string text, attribute;
          append_escaped_text(text, input);
          append_escaped_attribute(attribute, input);
          const std::string before(at, filler), after(length - 1 - at, filler);
          const std::string in_text =
              special == '<' ? "&lt;" : special == '\r' ? "&#13;" : "\n";
          const std::string in_attribute = special == '\n' ? "&#10;" : in_text;
          EXPECT_EQ(text, before + in_text + after) << length << " " << at;
          EXPECT_EQ(attribute, before + in_attribute + after) << length << " " << at;
        }
      }
    }
  }
  // The name and text grow together, and the prefix is the first n/3 bytes of the name. For n=5
  // the prefix is "a", so the expected output is "<a:abcde>01234</a:abcde>". For n below 3 the
  // prefix is empty, and no colon is expected.
  for (size_t n = 0; n <= 40; ++n) {
    std::string name, text;
    for (size_t i = 0; i < n; ++i) {
      name.push_back(static_cast<char>('a' + i % 26));
      text.push_back(static_cast<char>('0' + i % 10));
    }
    XmlWriter writer;
    writer.element(TagName(name.substr(0, n / 3), name), text);
    const std::string qname = n / 3 ? name.substr(0, n / 3) + ":" + name : name;
    EXPECT_EQ(writer.take(), "<" + qname + ">" + text + "</" + qname + ">") << n;
  }
}

// open_tag leaves the start tag open so that attribute() calls can be appended, and
// close_empty_tag ends it with "/>". A TagName passed to start_tag or end_tag is written as
// prefix:local.
TEST(XmlWriterTest, TagForms) {
  XmlWriter writer;
  writer.start_tag(TagName("ns0", "root"));
  writer.empty_tag("x");
  writer.open_tag("y");
  writer.attribute(TagName("xmlns", "p"), "urn:p");
  writer.attribute("xmlns", "urn:d");
  writer.close_empty_tag();
  writer.start_tag("z");
  writer.end_tag("z");
  writer.end_tag(TagName("ns0", "root"));
  EXPECT_EQ(writer.view(),
            "<ns0:root><x/><y xmlns:p=\"urn:p\" xmlns=\"urn:d\"/><z></z></ns0:root>");
}

// A document as a list of events, so one table covers every indentation case.
struct Event {
  enum Kind { Start, End, Empty, Text } kind;
  std::string_view arg;
};

// Replays the events in order into one writer. An indent of nullopt gives no line breaks at all,
// while 0 still breaks lines but indents by nothing.
std::string write(std::optional<uint64_t> indent, const std::vector<Event>& events) {
  XmlWriter writer(indent);
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::Start: writer.start_tag(e.arg); break;
      case Event::End: writer.end_tag(e.arg); break;
      case Event::Empty: writer.empty_tag(e.arg); break;
      case Event::Text: writer.text(e.arg); break;
    }
  }
  return writer.take();
}

// With width 2, each child element starts on its own line, indented by two spaces per level. An
// empty text event still clears the pending break, so "c" closes on its own line as "<c></c>". A
// start followed directly by its end, as in start_end, puts the end tag on a new line.
TEST(XmlWriterTest, Indentation) {
  using E = Event;
  const std::vector<Event> simple_child = {{E::Start, "r"}, {E::Start, "a"}, {E::Text, "1"},
                                           {E::End, "a"},   {E::End, "r"}};
  const std::vector<Event> nested = {{E::Start, "r"}, {E::Start, "a"}, {E::Empty, "b"},
                                     {E::Start, "c"}, {E::Text, ""},   {E::End, "c"},
                                     {E::End, "a"},   {E::Empty, "d"}, {E::End, "r"}};
  const std::vector<Event> mixed = {{E::Start, "r"}, {E::Text, "t"}, {E::Empty, "a"},
                                    {E::Text, "u"},  {E::Start, "b"}, {E::End, "b"},
                                    {E::End, "r"}};
  struct Case {
    std::optional<uint64_t> indent;
    const std::vector<Event>* events;
    std::string_view expected;
  };
  const std::vector<Event> start_end = {{E::Start, "a"}, {E::End, "a"}};
  const Case cases[] = {
      {2, &simple_child, "<r>\n  <a>1</a>\n</r>"},
      {std::nullopt, &simple_child, "<r><a>1</a></r>"},
      {2, &start_end, "<a>\n</a>"},
      {0, &start_end, "<a>\n</a>"},
      {std::nullopt, &start_end, "<a></a>"},
      {2, &nested, "<r>\n  <a>\n    <b/>\n    <c></c>\n  </a>\n  <d/>\n</r>"},
      {0, &nested, "<r>\n<a>\n<b/>\n<c></c>\n</a>\n<d/>\n</r>"},
      // A text clears the pending line break, so mixed content keeps its text where it was.
      {1, &mixed, "<r>t<a/>u<b>\n </b>\n</r>"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.indent, *c.events), c.expected);
}

// Bytes written by raw() are appended as given and add no line break or indent of their own. The
// result therefore ends exactly with the raw newline.
TEST(XmlWriterTest, RawBytesLeaveIndentationAlone) {
  XmlWriter writer(2);
  writer.empty_tag("x");
  writer.raw("\n");
  EXPECT_EQ(writer.take(), "<x/>\n");
}

}  // namespace
}  // namespace quorbin::core
