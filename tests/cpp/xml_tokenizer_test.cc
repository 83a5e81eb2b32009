/*
 * Tests for the XML tokenizer and the unescape helpers. Most tests pull events from
 * XmlTokenizer::next() until EndOfInput or an error, either flattening them into one string with
 * render() or checking positions, depth() and error kinds directly. Errors are expected to stick,
 * so a failed next() is followed by the same error again. Other tests cover the lazy XmlAttributes
 * iterator, resuming inside a document from a stack of open element names, and the unescape
 * functions, which append to or borrow a caller's buffer and leave it untouched on failure.
 */
#include "core/xml/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/xml/unescape.h"

namespace quorbin::core {
namespace {

// Renders every event of a document on one line, so a whole sequence is one string to compare:
// <a| x="1"> start tag with its raw attribute region, <a/> empty, </a>, "text", [cdata], &ref;,
// $ end of input; an error ends the line with "!offset".
std::string render(std::string_view document) {
  XmlTokenizer tokenizer(document);
  std::string out;
  // The guard ends the loop if the tokenizer never reaches EndOfInput or an error; the trailing
  // "..." then makes the comparison fail visibly instead of the test hanging.
  for (int guard = 0; guard < 10000; ++guard) {
    auto event = tokenizer.next();
    // Only the byte offset of the error is rendered, not its message, so event cases compare
    // sequences and offsets alone.
    if (!event) return out + "!" + std::to_string(event.error().position);
    switch (event->kind) {
      case XmlEventKind::StartTag:
        out += "<" + std::string(event->name) +
               (event->attributes.empty() ? "" : "|" + std::string(event->attributes)) + ">";
        break;
      case XmlEventKind::EmptyTag:
        out += "<" + std::string(event->name) +
               (event->attributes.empty() ? "" : "|" + std::string(event->attributes)) + "/>";
        break;
      case XmlEventKind::EndTag:
        out += "</" + std::string(event->name) + ">";
        break;
      case XmlEventKind::Text:
        out += "\"" + std::string(event->text) + "\"";
        break;
      case XmlEventKind::CData:
        out += "[" + std::string(event->text) + "]";
        break;
      case XmlEventKind::EntityRef:
        out += "&" + std::string(event->name) + ";";
        break;
      case XmlEventKind::EndOfInput:
        return out + "$";
    }
  }
  return out + "...";
}

// One rendered-sequence case; name labels a failure, expected is the render() output including the
// final "$" or "!offset".
struct EventCase {
  const char* name;
  std::string document;
  std::string expected;
};

// The expected strings show that the tokenizer emits separate Text events around each reference,
// keeps unknown references such as &ent; as events, skips comments, PIs, the XML declaration, a
// leading byte-order mark and the whole DOCTYPE (even '>' and ']' inside quoted literals), and
// returns plain "$" when there is no root at all. In "<b>&amp;]]]]>" the CDATA section ends at the
// first "]]>", so its text is "<b>&amp;]]".
const EventCase kEventCases[] = {
    {"text", "<a>hi</a>", "<a>\"hi\"</a>$"},
    {"empty root", "<a/>", "<a/>$"},
    {"empty root with space", "<a />", "<a| />$"},
    {"nested with whitespace", "<a>\n <b>x</b>\n</a>\n", "<a>\"\n \"<b>\"x\"</b>\"\n\"</a>$"},
    {"attribute region is raw", "<a x='1' y = \"a>b\" >t</a>", "<a| x='1' y = \"a>b\" >\"t\"</a>$"},
    {"empty tag with attributes", "<r><a k=\"v\"/></r>", "<r><a| k=\"v\"/></r>$"},
    {"references split text", "<a>x&lt;y&#60;&#x3c;z&ent;</a>",
     "<a>\"x\"&lt;\"y\"&#60;&#x3c;\"z\"&ent;</a>$"},
    {"cdata keeps markup", "<a><![CDATA[<b>&amp;]]]]></a>", "<a>[<b>&amp;]]]</a>$"},
    {"empty cdata", "<a><![CDATA[]]></a>", "<a>[]</a>$"},
    {"comments and pis skipped", "<!--c--><?pi x?><a><!-- - --><?p?>x<!---->y</a><!--e--><?q?>",
     "<a>\"x\"\"y\"</a>$"},
    {"xml declaration", "<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\" ?>\n<a/>",
     "<a/>$"},
    {"xml-stylesheet is an ordinary pi", "<?xml version='1.0'?><?xml-stylesheet href='s'?><a/>",
     "<a/>$"},
    {"doctype with internal subset",
     "<!DOCTYPE a SYSTEM \"a.dtd\" [\n"
     "  <!ENTITY e \"<b>]></b>\">\n"
     "  <!ELEMENT a (#PCDATA|b)*>\n"
     "  <!ATTLIST a x CDATA '>]'>\n"
     "  <!-- ]> --> <?pi ]>?> %pe;\n"
     "  <!NOTATION n PUBLIC 'p'>\n"
     "]>\n<a>&e;</a>",
     "<a>&e;</a>$"},
    {"doctype public", "<!DOCTYPE a PUBLIC \"-//x//y\" 'a.dtd'><a/>", "<a/>$"},
    {"byte-order mark", "\xEF\xBB\xBF<?xml version='1.0'?><a/>", "<a/>$"},
    {"non-ascii names", "<\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD='1'>\xE2\x82\xAC</\xC3\xA9t\xC3\xA9>",
     "<\xC3\xA9t\xC3\xA9| \xE4\xB8\xAD='1'>\"\xE2\x82\xAC\"</\xC3\xA9t\xC3\xA9>$"},
    {"qualified names", "<p:a xmlns:p='u'><p:b/></p:a>", "<p:a| xmlns:p='u'><p:b/></p:a>$"},
    {"end tag space", "<a></a \n>", "<a></a>$"},
    {"no root", "<?xml version='1.0'?>\n<!-- only -->\n", "$"},
    {"empty input", "", "$"},
    {"tab lf cr allowed", "<a>\t\r\n</a>", "<a>\"\t\r\n\"</a>$"},
    {"fffd and bom-like bytes in text", "<a>\xEF\xBF\xBD\xEF\xBB\xBF</a>",
     "<a>\"\xEF\xBF\xBD\xEF\xBB\xBF\"</a>$"},
    {"single bracket and gt in text", "<a>]>]]</a>", "<a>\"]>]]\"</a>$"},
};

TEST(XmlTokenizer, EventSequences) {
  for (const EventCase& c : kEventCases) {
    EXPECT_EQ(render(c.document), c.expected) << c.name;
  }
}

TEST(XmlTokenizer, PositionsAreByteOffsets) {
  // Three BOM bytes precede "<a>", and é takes two bytes, so byte offsets and character counts
  // differ from the first element on.
  const std::string document = "\xEF\xBB\xBF<a>\xC3\xA9&amp;<b/></a>";
  XmlTokenizer tokenizer(document);
  std::vector<uint64_t> positions;
  for (;;) {
    auto event = tokenizer.next();
    ASSERT_TRUE(event) << event.error().message;
    // position is the byte offset where each event's construct starts, including EndOfInput.
    positions.push_back(event->position);
    if (event->kind == XmlEventKind::EndOfInput) break;
  }
  // Trace: BOM 0-2, "<a>" 3-5, é 6-7, "&amp;" 8-12, "<b/>" 13-16, "</a>" 17-20, end at 21, which
  // is also the document size checked next.
  EXPECT_EQ(positions, (std::vector<uint64_t>{3, 6, 8, 13, 17, 21}));
  EXPECT_EQ(tokenizer.position(), document.size());
}

// A caller may read part of the document itself and hand the tokenizer on: the streaming
// reader consumes one subtree at a time and relies on depth() and position().
TEST(XmlTokenizer, ContinuesWhereAnotherReaderStopped) {
  const std::string document = "<r><x><y>1</y></x><x/><x>2</x></r>";
  XmlTokenizer tokenizer(document);
  // After <r> the depth is 1, the base each read_subtree call compares against.
  ASSERT_EQ(tokenizer.next()->kind, XmlEventKind::StartTag);
  // Reads events until depth() falls back to where it started; the do-while makes sure the first
  // event, expected to be a start tag that raises the depth, is consumed before the check. Returns
  // -1 if the tokenizer reports an error.
  const auto read_subtree = [&tokenizer] {
    const size_t base = tokenizer.depth();
    int events = 0;
    do {
      auto event = tokenizer.next();
      if (!event) return -1;
      ++events;
    } while (tokenizer.depth() > base);
    return events;
  };
  // Offsets: <x> 3, <y> 6, "1" 9, </y> 10, </x> 14, so the next unread construct is <x/> at 18.
  EXPECT_EQ(read_subtree(), 5);  // <x> <y> "1" </y> </x>
  EXPECT_EQ(tokenizer.position(), 18u);
  auto empty = tokenizer.next();
  // An EmptyTag leaves depth() unchanged, so it needs no subtree read of its own.
  EXPECT_EQ(empty->kind, XmlEventKind::EmptyTag);
  // <x> at 22, "2" at 25, </x> at 26: three events back to depth 1.
  EXPECT_EQ(read_subtree(), 3);
  EXPECT_EQ(tokenizer.next()->kind, XmlEventKind::EndTag);
  EXPECT_EQ(tokenizer.depth(), 0u);
  EXPECT_EQ(tokenizer.next()->kind, XmlEventKind::EndOfInput);
  // Once the input is exhausted, EndOfInput is returned again on every further call rather than an
  // error.
  EXPECT_EQ(tokenizer.next()->kind, XmlEventKind::EndOfInput);
}

// Copies the raw name and value of each attribute; values are not unescaped, so "&amp;" stays as
// written.
std::vector<std::pair<std::string, std::string>> read_attributes(std::string_view region) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const XmlAttribute& attribute : XmlAttributes(region)) {
    out.emplace_back(attribute.name, attribute.value);
  }
  return out;
}

TEST(XmlTokenizer, AttributesReadOnDemand) {
  const std::string document =
      "<a  x='1' p:y = \"it's > &amp;\"\n\tz=''  ><b q=\"&#60;\"/></a>";
  XmlTokenizer tokenizer(document);
  auto a = tokenizer.next();
  ASSERT_TRUE(a);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(read_attributes(a->attributes),
            (Pairs{{"x", "1"}, {"p:y", "it's > &amp;"}, {"z", ""}}));
  auto b = tokenizer.next();
  ASSERT_TRUE(b);
  EXPECT_EQ(read_attributes(b->attributes), (Pairs{{"q", "&#60;"}}));
  // Views point into the input: nothing was copied.
  const std::string_view value = XmlAttributes(a->attributes).begin()->value;
  // Offset 7 is the byte just after the opening quote of x='1' ("<a  x='" is seven bytes), so the
  // value is a view into the tokenized input.
  EXPECT_EQ(value.data(), document.data() + 7);
  EXPECT_TRUE(read_attributes("").empty());
}

TEST(XmlTokenizer, AttributeIteratorStopsOnTextItCannotRead) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The iterator gives up silently at the first attribute it cannot read: a name with no '=', an
  // unterminated value, an unquoted value, a missing name, or a missing value. Everything read
  // before that point is still returned.
  EXPECT_EQ(read_attributes(" a='1' b"), (Pairs{{"a", "1"}}));
  EXPECT_EQ(read_attributes(" a='1' b='2"), (Pairs{{"a", "1"}}));
  EXPECT_EQ(read_attributes(" a=1"), Pairs{});
  EXPECT_EQ(read_attributes(" ='1'"), Pairs{});
  EXPECT_EQ(read_attributes("a ="), Pairs{});
}

struct ErrorCase {
  std::string document;
  uint64_t position;
  std::string message;  // the whole message, line and column included
};

const ErrorCase kErrorCases[] = {
    // Tags and names.
    {"<a>\n<b>\n  </c></a>", 10, "end tag </c> does not match start tag <b> (line 3, column 3)"},
    {"</a>", 0, "end tag </a> has no matching start tag (line 1, column 1)"},
    {"<a><b></b>", 10, "unexpected end of input: element <a> is not closed (line 1, column 11)"},
    {"<1a/>", 1, "expected an element name after '<', found '1' (line 1, column 2)"},
    {"<a", 2, "unexpected end of input inside a start tag (line 1, column 3)"},
    {"<a></", 5, "unexpected end of input inside an end tag (line 1, column 6)"},
    {"<a></a x>", 7, "unexpected character 'x' in the end tag </a> (line 1, column 8)"},
    {"<a/ >", 3, "expected '>' after '/' in the tag <a> (line 1, column 4)"},
    {"<a!>", 2, "unexpected character '!' in the tag <a> (line 1, column 3)"},
    {"<a\xC3\xA9\xFF>", 4, "unexpected character byte 0xFF (not UTF-8) in the tag <a\xC3\xA9> "
                            "(line 1, column 4)"},
    {"<a\xCD\xBE>", 2, "unexpected character U+037E in the tag <a> (line 1, column 3)"},
    // Attributes.
    {"<a x>", 4, "expected '=' after the attribute name 'x' (line 1, column 5)"},
    {"<a x=1>", 5, "expected a quoted value for the attribute 'x' (line 1, column 6)"},
    {"<a x='1'y='2'>", 8, "expected whitespace between attributes in the tag <a> (line 1, "
                          "column 9)"},
    {"<a x='<'>", 6, "'<' is not allowed in the value of the attribute 'x' (line 1, column 7)"},
    {"<a x='1' x=\"2\"/>", 9, "duplicate attribute 'x' in the tag <a> (line 1, column 10)"},
    {"<a x='1", 7, "unexpected end of input inside an attribute value (line 1, column 8)"},
    {"<a x='\x01'/>", 6, "character U+0001 is not allowed in XML (line 1, column 7)"},
    {"<a x='&'/>", 7, "'&' must start an entity or character reference; found ''' after it "
                      "(write &amp; for a literal '&') (line 1, column 8)"},
    {"<a =''/>", 3, "expected an attribute name in the tag <a>, found '=' (line 1, column 4)"},
    // Character data and references.
    {std::string("<a>x\0y</a>", 10), 4,
     "character U+0000 is not allowed in XML (line 1, column 5)"},
    {"<a>\xEF\xBF\xBF</a>", 3, "character U+FFFF is not allowed in XML (line 1, column 4)"},
    {"<a>x]]>y</a>", 4, "']]>' is not allowed in text (line 1, column 5)"},
    {"<a>&amp</a>", 7, "entity reference &amp must end with ';', found '<' (line 1, column 8)"},
    {"<a>&;</a>", 4, "'&' must start an entity or character reference; found ';' after it "
                     "(write &amp; for a literal '&') (line 1, column 5)"},
    {"<a>&#;</a>", 5, "malformed character reference: expected a digit or 'x', found ';' (line 1, "
                      "column 6)"},
    {"<a>&#x;</a>", 6, "malformed character reference: expected a hexadecimal digit, found ';' "
                       "(line 1, column 7)"},
    {"<a>&#12a;</a>", 7, "malformed character reference: expected a digit or ';', found 'a' "
                         "(line 1, column 8)"},
    {"<a>&#x1", 7, "unexpected end of input inside a character reference (line 1, column 8)"},
    // Markup inside the root.
    {"<a><!-- x -- y --></a>", 10, "'--' is not allowed inside a comment (line 1, column 11)"},
    {"<a><!-- x --->", 10, "'--' is not allowed inside a comment (line 1, column 11)"},
    {"<a><!-- abc", 11, "unexpected end of input inside a comment (line 1, column 12)"},
    {"<a><![CDATA[x]]", 15, "unexpected end of input inside a CDATA section (line 1, column 16)"},
    {"<a><?pi x", 9, "unexpected end of input inside a processing instruction (line 1, "
                     "column 10)"},
    {"<a><?pi\x01?></a>", 7, "expected whitespace or '?>' after the processing instruction "
                             "target 'pi' (line 1, column 8)"},
    {"<a><?XmL x?></a>", 3, "the processing instruction target 'XmL' is reserved (line 1, "
                            "column 4)"},
    {"<a><!-- \xED\xA0\x80 --></a>", 8, "bytes that are not UTF-8 inside markup (line 1, "
                                     "column 9)"},
    {"<a><?p \xEF\xBF\xBE?></a>", 7, "character U+FFFE is not allowed in XML (line 1, column 8)"},
    {"<a><!ELEMENT a></a>", 3, "'<!' must start a comment, a CDATA section or the doctype "
                               "declaration (line 1, column 4)"},
    // Around the root.
    {"x<a/>", 0, "text before the root element (only whitespace may appear there) (line 1, "
                 "column 1)"},
    {"<a/>\n x", 6, "text after the root element (only whitespace may appear there) (line 2, "
                    "column 2)"},
    {"<a/><b/>", 4, "element <b> after the end of the root element (a document has one root) "
                    "(line 1, column 5)"},
    {"<a/>&amp;", 4, "entity reference after the root element (line 1, column 5)"},
    {"<![CDATA[x]]><a/>", 0, "CDATA section outside the root element (line 1, column 1)"},
    {" <?xml version='1.0'?><a/>", 1, "the XML declaration is only allowed at the very start "
                                      "of the document (line 1, column 2)"},
    {"<?xml encoding='UTF-8'?><a/>", 6, "the XML declaration must start with version=\"1.x\" "
                                        "(line 1, column 7)"},
    {"<?xml version='2.0'?><a/>", 15, "invalid version '2.0' in the XML declaration (line 1, "
                                      "column 16)"},
    {"<?xml version='1.0' standalone='maybe'?><a/>", 32, "invalid standalone 'maybe' in the XML "
                                                         "declaration (line 1, column 33)"},
    {"<?xml version='1.0'encoding='x'?><a/>", 19, "unexpected 'e' in the XML declaration (line 1, "
                                                  "column 20)"},
    {"<a/><!DOCTYPE a>", 4, "a doctype declaration may only appear once, before the root element "
                            "(line 1, column 5)"},
    {"<!DOCTYPE a [ <!ENTITY e 'x'> <b> ]><a/>", 30, "expected a markup declaration in the "
                                                      "doctype's internal subset, found '<' (line "
                                                      "1, column 31)"},
    {"<!DOCTYPE a [ <!ENTITY e 'x>", 28, "unexpected end of input inside the doctype "
                                         "declaration (line 1, column 29)"},
    {"<!DOCTYPE>", 9, "expected whitespace and the root element's name after '<!DOCTYPE' (line "
                      "1, column 10)"},
};

TEST(XmlTokenizer, ErrorsCarryByteOffsetAndLineColumn) {
  for (const ErrorCase& c : kErrorCases) {
    XmlTokenizer tokenizer(c.document);
    XmlResult<XmlEvent> event;
    // Reads up to 100 events and stops at the first error or EndOfInput; if the loop ends without
    // an error, the check that follows reports the document as accepted.
    for (int guard = 0; guard < 100; ++guard) {
      event = tokenizer.next();
      if (!event || event->kind == XmlEventKind::EndOfInput) break;
    }
    ASSERT_FALSE(event) << "accepted: " << c.document;
    EXPECT_EQ(event.error().position, c.position) << c.document;
    EXPECT_EQ(event.error().message, c.message) << c.document;
    // The error sticks.
    auto again = tokenizer.next();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().position, c.position);
  }
}

TEST(XmlTokenizer, PositionCountsBytesAfterMultiByteCharacters) {
  // Seven characters, four of them multi-byte, stand before the mismatch.
  const std::string document = "<\xC3\xA9>\xE2\x82\xAC\xE2\x82\xAC\xC3\xA9\xC3\xA9</x>";
  XmlTokenizer tokenizer(document);
  XmlResult<XmlEvent> event;
  do event = tokenizer.next();
  while (event && event->kind != XmlEventKind::EndOfInput);
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().position, 14u);
  EXPECT_EQ(event.error().message,
            "end tag </x> does not match start tag <\xC3\xA9> (line 1, column 8)");
}

// What render() shows for events `before` followed by an error at `offset`.
std::string failed_at(std::string before, size_t offset) {
  before += '!';
  before += std::to_string(offset);
  return before;
}

// The scans read sixteen bytes at a time where they can: put the byte that ends each run at
// every offset around the block edges, near the end of the input and away from it.
TEST(XmlTokenizer, RunsEndExactlyWhereverTheStopFalls) {
  // Run lengths 0 to 39 place the stop byte in, at the edge of and past the first and second
  // sixteen-byte blocks.
  for (size_t n = 0; n < 40; ++n) {
    const std::string run(n, 'x');
    const std::string name = "n" + run;
    // When n is a multiple of 3 there is no tail, so the run ends just before the end of the
    // input; otherwise twenty spaces follow the root, which trailing whitespace must allow.
    const std::string tail(n % 3 == 0 ? 0 : 20, ' ');  // sometimes far from the end
    EXPECT_EQ(render("<r>" + run + "&amp;</r>" + tail),
              "<r>" + (n ? "\"" + run + "\"" : "") + "&amp;</r>$") << n;
    EXPECT_EQ(render("<" + name + " " + name + "='" + run + "'/>" + tail),
              "<" + name + "| " + name + "='" + run + "'/>$") << n;
    EXPECT_EQ(render("<" + name + "\xC3\xA9/>" + tail), "<" + name + "\xC3\xA9/>$") << n;
    EXPECT_EQ(render("<" + name + "></" + name + ">" + tail), "<" + name + "></" + name + ">$")
        << n;
    // "<" + name + ">" is name.size() + 2 bytes, so the mismatched end tag starts there; for n =
    // 0, "<n></ny>" fails at 3.
    EXPECT_EQ(render("<" + name + "></" + name + "y>" + tail),
              failed_at("<" + name + ">", name.size() + 2)) << n;
    EXPECT_EQ(render("<" + name + "y></" + name + ">" + tail),
              failed_at("<" + name + "y>", name.size() + 3)) << n;
    // The text before the control byte is not emitted as an event: the error comes first, at the
    // byte's own offset 3 + n.
    EXPECT_EQ(render("<r>" + run + "\x01</r>" + tail), failed_at("<r>", 3 + n)) << n;
    // Tab, newline, carriage return, a lone "]>" and DEL are all allowed in text, so the run scan
    // must not stop on them.
    EXPECT_EQ(render("<r>" + run + "\n\t\r]>" + run + "\x7F</r>" + tail),
              "<r>\"" + run + "\n\t\r]>" + run + "\x7F\"</r>$") << n;
    // "<r a='" is six bytes, so the '<' lands at 6 + n; the start tag fails as a whole, leaving
    // nothing before "!".
    EXPECT_EQ(render("<r a='" + run + "<'/>" + tail), failed_at("", 6 + n)) << n;
    // A double quote inside a single-quoted value and whitespace controls are legal and must not
    // end the value scan.
    EXPECT_EQ(render("<r a='" + run + "\t\n\r\"'/>" + tail),
              "<r| a='" + run + "\t\n\r\"'/>$") << n;
    EXPECT_EQ(render("<r a='" + run + "\x1F'/>" + tail), failed_at("", 6 + n)) << n;
    // U+FFFE is three bytes; the error is placed at its first byte.
    EXPECT_EQ(render("<r>" + run + "\xEF\xBF\xBE</r>" + tail), failed_at("<r>", 3 + n)) << n;
  }
}

// End of input with elements still open gives UnclosedAtEnd, while input cut off inside a tag
// gives Malformed, so a caller can tell the two apart by kind.
TEST(XmlTokenizer, UnclosedElementsAreTheirOwnKind) {
  XmlTokenizer tokenizer("<a><b>");
  ASSERT_TRUE(tokenizer.next());
  ASSERT_TRUE(tokenizer.next());
  auto end = tokenizer.next();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind, XmlErrorKind::UnclosedAtEnd);
  XmlTokenizer truncated("<a><b");
  ASSERT_TRUE(truncated.next());
  auto inside = truncated.next();
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().kind, XmlErrorKind::Malformed);
}

TEST(XmlTokenizer, DuplicateAttributesInLargeTags) {
  std::string document = "<a";
  for (int i = 0; i < 40; ++i) document += " n" + std::to_string(i) + "='v'";
  // The +1 skips the space before the repeated name, so the error points at the 'n' of the second
  // n7.
  const size_t duplicate_at = document.size() + 1;
  document += " n7='x' n3='y'/>";
  XmlTokenizer tokenizer(document);
  auto event = tokenizer.next();
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().position, duplicate_at);
  // n7 is repeated before n3, so the first duplicate met in document order is the one named.
  EXPECT_NE(event.error().message.find("duplicate attribute 'n7'"), std::string::npos);

  // Either side of the switch from pairwise comparison to sorting.
  for (int count = 14; count < 19; ++count) {
    std::string tag = "<a";
    // The tag holds count - 1 distinct names plus a repeated n1, so 14 to 18 attributes in all.
    for (int i = 1; i < count; ++i) tag += " n" + std::to_string(i) + "=''";
    const size_t at = tag.size() + 1;
    tag += " n1='again'/>";
    XmlTokenizer boundary(tag);
    auto result = boundary.next();
    ASSERT_FALSE(result) << count;
    EXPECT_EQ(result.error().position, at) << count;
  }

  std::string distinct = "<a";
  for (int i = 0; i < 40; ++i) distinct += " n" + std::to_string(i) + "='v'";
  distinct += "/>";
  XmlTokenizer ok(distinct);
  auto tag = ok.next();
  ASSERT_TRUE(tag) << tag.error().message;
  int count = 0;
  // All 40 distinct attributes must be iterated; the duplicate check must not reject them or cut
  // the iteration short.
  for ([[maybe_unused]] const XmlAttribute& attribute : XmlAttributes(tag->attributes)) ++count;
  EXPECT_EQ(count, 40);
}

TEST(XmlTokenizer, LongNamesAreShortenedInMessages) {
  // Mismatch with a 500-byte start tag name; the message must stay under 200 bytes and show the
  // name cut short with "..." before the '>'.
  const std::string document = "<" + std::string(500, 'n') + "></x>";
  XmlTokenizer tokenizer(document);
  ASSERT_TRUE(tokenizer.next());
  auto event = tokenizer.next();
  ASSERT_FALSE(event);
  EXPECT_LT(event.error().message.size(), 200u);
  EXPECT_NE(event.error().message.find("nnn...>"), std::string::npos);
}

// Declared entities are never expanded: each level of the classic exponential document is
// read once, and the reference in the content is a single event.
TEST(XmlTokenizer, BillionLaughsCostsItsLength) {
  // Builds lol plus lol1 through lol9, each level with ten references to the one below, so
  // expanding lol9 would yield 10^9 copies of "lol".
  std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  for (int level = 1; level < 10; ++level) {
    document += " <!ENTITY lol" + std::to_string(level) + " \"";
    const std::string previous = level == 1 ? "lol" : "lol" + std::to_string(level - 1);
    for (int i = 0; i < 10; ++i) document += "&" + previous + ";";
    document += "\">\n";
  }
  document += "]>\n<lolz>&lol9;</lolz>";
  // The internal subset is skipped unread and &lol9; comes out as one EntityRef event, so the work
  // grows with the document's length only.
  EXPECT_EQ(render(document), "<lolz>&lol9;</lolz>$");
}

struct UnescapeCase {
  std::string raw;
  std::string expected;  // when ok
  // -1 means the case must succeed; otherwise error holds the expected UnescapeErrorKind and
  // offset the byte offset of the offending '&'.
  int error = -1;        // UnescapeErrorKind when failing
  size_t offset = 0;
};

TEST(Unescape, PredefinedEntitiesAndCharacterReferences) {
  constexpr int kMalformed = static_cast<int>(UnescapeErrorKind::Malformed);
  constexpr int kUnknown = static_cast<int>(UnescapeErrorKind::UnknownEntity);
  constexpr int kNotChar = static_cast<int>(UnescapeErrorKind::NotACharacter);
  const UnescapeCase cases[] = {
      {"a&lt;b&gt;c&amp;d&apos;e&quot;", "a<b>c&d'e\""},
      {"&#65;&#x42;&#X43;", "", kMalformed, 11},
      {"&#65;&#x42;&#0067;", "ABC"},
      {"&#xE9;&#x20AC;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"&#9;&#xA;&#13;", "\t\n\r"},
      {"x&nbsp;", "", kUnknown, 1},
      {"&#0;", "", kNotChar, 0},
      {"&#x1;", "", kNotChar, 0},
      {"ok &#xD800;", "", kNotChar, 3},
      {"&#xFFFE;", "", kNotChar, 0},
      {"&#x110000;", "", kNotChar, 0},
      {"&#99999999999999999999999;", "", kNotChar, 0},
      {"a & b", "", kMalformed, 2},
      {"a &amp b;", "", kMalformed, 2},
      {"&;", "", kMalformed, 0},
      {"&#;", "", kMalformed, 0},
      {"&#x;", "", kMalformed, 0},
      {"&#1a;", "", kMalformed, 0},
      {"&amp", "", kMalformed, 0},
      {"", ""},
  };
  for (const UnescapeCase& c : cases) {
    // The "keep:" prefix checks that results are appended, and that a failure leaves out exactly
    // as it was.
    std::string out = "keep:";
    auto result = unescape_append(c.raw, out);
    if (c.error < 0) {
      ASSERT_TRUE(result) << c.raw << ": " << result.error().message;
      EXPECT_EQ(out, "keep:" + c.expected) << c.raw;
    } else {
      ASSERT_FALSE(result) << c.raw;
      EXPECT_EQ(static_cast<int>(result.error().kind), c.error) << c.raw;
      EXPECT_EQ(result.error().offset, c.offset) << c.raw;
      EXPECT_EQ(out, "keep:") << c.raw;
    }
  }
}

TEST(Unescape, Messages) {
  std::string out;
  // The message quotes the reference as written, including the '&' and ';'.
  EXPECT_EQ(unescape_append("&foo;", out).error().message, "unknown entity reference '&foo;'");
  EXPECT_EQ(unescape_append("&#0;", out).error().message,
            "character reference '&#0;' does not denote an XML character");
  EXPECT_EQ(unescape_append("a&b", out).error().message,
            "'&' without a terminating ';' (write &amp; for a literal '&')");
}

TEST(Unescape, FastPathReturnsTheInput) {
  std::string scratch = "old";
  const std::string_view raw = "plain text";
  // With no '&' in the input, the returned view points at raw itself and scratch is not written.
  auto view = unescape(raw, scratch);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->data(), raw.data());
  EXPECT_EQ(scratch, "old");
  auto unescaped = unescape("x&amp;y", scratch);
  ASSERT_TRUE(unescaped);
  EXPECT_EQ(*unescaped, "x&y");
  // With a reference, the result lives in scratch's buffer, so it is valid only until scratch is
  // changed again.
  EXPECT_EQ(unescaped->data(), scratch.data());
  EXPECT_FALSE(unescape("&bad;", scratch));
}

TEST(Unescape, EntityEventNames) {
  std::string out;
  // Takes an EntityRef event's name without '&' and ';': a predefined name, a hexadecimal or a
  // decimal character reference.
  ASSERT_TRUE(append_entity_text("lt", out));
  ASSERT_TRUE(append_entity_text("#x26", out));
  ASSERT_TRUE(append_entity_text("#233", out));
  EXPECT_EQ(out, "<&\xC3\xA9");
  // The failing calls name an undeclared entity, a noncharacter, a name with a space and an empty
  // name; none of them appends anything, as the final check shows.
  EXPECT_EQ(append_entity_text("ent", out).error().kind, UnescapeErrorKind::UnknownEntity);
  EXPECT_EQ(append_entity_text("#xFFFF", out).error().kind, UnescapeErrorKind::NotACharacter);
  EXPECT_EQ(append_entity_text("a b", out).error().kind, UnescapeErrorKind::Malformed);
  EXPECT_EQ(append_entity_text("", out).error().kind, UnescapeErrorKind::Malformed);
  EXPECT_EQ(out, "<&\xC3\xA9");
}

// Inputs cut off inside each construct, and sizes that would hurt a recursive or quadratic
// reader; the fuzzer's findings join this list. Each must end in EndOfInput or an error.
TEST(XmlTokenizer, HostileInputsEndCleanly) {
  std::vector<std::string> inputs = {
      std::string("\0", 1), "<", "<!", "<!-", "<![CDATA", "<?", "<?xml", "<!DOCTYPE", "&",
      "<a", "<a b", "<a b=", "<a b='", "<a b='&", "<a>&#", "<a>&#x", "<a>]]", "\xEF\xBB",
      "<!DOCTYPE a [", "<!DOCTYPE a [<!ENTITY e '", "<a>\xEF", "<a b='\xEF'/>",
  };
  // Tens of thousands of bare '<' bytes must each fail or advance the tokenizer, never loop.
  inputs.push_back(std::string(200000, '<'));
  std::string deep;
  // 100000 nested open elements must be tracked without recursion and end in the unclosed-at-end
  // error.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  inputs.push_back(deep);
  std::string wide = "<a";
  // 20000 attributes in one tag exercise the duplicate check at a width where pairwise comparison
  // would be quadratic.
  for (int i = 0; i < 20000; ++i) wide += " a" + std::to_string(i) + "=''";
  inputs.push_back(wide + "/>");
  inputs.push_back("<a>" + std::string(100000, '&') + "</a>");
  for (const std::string& input : inputs) {
    XmlTokenizer tokenizer(input);
    bool ended = false;
    // Each event except the last consumes at least one byte, so a tokenizer that makes progress
    // finishes within input.size() + 2 calls; more calls than that mean it is stuck.
    for (size_t events = 0; events <= input.size() + 1 && !ended; ++events) {
      auto event = tokenizer.next();
      ended = !event || event->kind == XmlEventKind::EndOfInput;
    }
    EXPECT_TRUE(ended) << input.substr(0, 40);
  }
}

TEST(XmlTokenizer, ResumesInsideOpenElements) {
  const std::string_view doc = "<r><a x='1'><b/>\n<c>t</c></a><d/></r>";
  // The open names are views into doc ("r" at offset 1, "a" at offset 4), listed outermost first.
  const std::vector<std::string_view> open = {doc.substr(1, 1), doc.substr(4, 1)};
  // Resumes at offset 12, the "<b/>", as if <r> and <a> had already been read.
  XmlTokenizer tokenizer = XmlTokenizer::resume(doc, doc.find("<b/>"), open);
  std::string seen;
  for (int guard = 0; guard < 20; ++guard) {
    auto event = tokenizer.next();
    ASSERT_TRUE(event.has_value()) << event.error().message;
    if (event->kind == XmlEventKind::EndOfInput) break;
    seen += std::to_string(event->position) + ":" + std::string(event->name) + " ";
  }
  // Text events have an empty name, hence "16:" for the newline and "20:" for "t"; positions stay
  // offsets in the whole document, and </a> and </r> close the supplied open names.
  EXPECT_EQ(seen, "12:b 16: 17:c 20: 21:c 25:a 29:d 33:r ");

  // A mismatched end tag is reported where it stands in the whole document.
  XmlTokenizer wrong = XmlTokenizer::resume(doc, doc.find("<b/>"), {doc.substr(1, 1)});
  ASSERT_TRUE(wrong.next().has_value());  // <b/>
  for (int guard = 0; guard < 20; ++guard) {
    auto event = wrong.next();
    if (!event) {
      EXPECT_EQ(event.error().position, doc.find("</a>"));
      return;
    }
  }
  FAIL() << "no error";
}

}  // namespace
}  // namespace quorbin::core
