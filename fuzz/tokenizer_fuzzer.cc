// libFuzzer target for the XML tokenizer: reads every event to the end or the first error, every
// attribute of every tag, and unescapes every text, value and reference. Beyond "no crash, no
// hang, no sanitizer report" it checks the promises callers rely on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/xml/tokenizer.h"
#include "core/xml/unescape.h"

namespace {

using quorbin::core::XmlAttribute;
using quorbin::core::XmlAttributes;
using quorbin::core::XmlEventKind;
using quorbin::core::XmlTokenizer;

// Traps instead of returning, so that any broken promise below shows up as a crash that libFuzzer
// records with its input.
void check(bool condition) {
  if (!condition) __builtin_trap();
}

// True when `view` lies wholly within the bytes of `input`; an empty view passes whatever its data
// pointer is, so empty names, texts and attribute runs need not point into the input.
bool inside(std::string_view view, std::string_view input) {
  return view.empty() ||
         (view.data() >= input.data() && view.data() + view.size() <= input.data() + input.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  XmlTokenizer tokenizer(input);
  std::string scratch;
  uint64_t last_position = 0;
  for (;;) {
    auto event = tokenizer.next();
    // An error must lie within the input and carry a message, and it is sticky: asking for another
    // event fails again at the same position.
    if (!event) {
      check(event.error().position <= size);
      check(!event.error().message.empty());
      auto again = tokenizer.next();
      check(!again && again.error().position == event.error().position);
      break;
    }
    // Event positions never go backwards and, like the tokenizer's own position, never pass the
    // end of the input.
    check(event->position >= last_position && event->position <= size);
    check(tokenizer.position() <= size);
    last_position = event->position;
    // Names, texts and raw attribute runs must all be views into the input bytes.
    check(inside(event->name, input) && inside(event->text, input) &&
          inside(event->attributes, input));
    // One buffer serves every event; it is cleared so that each unescape starts from empty.
    scratch.clear();
    switch (event->kind) {
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag:
        for (const XmlAttribute& attribute : XmlAttributes(event->attributes)) {
          check(!attribute.name.empty() && inside(attribute.value, input));
          (void)quorbin::core::unescape(attribute.value, scratch);
        }
        break;
      case XmlEventKind::Text:
        // A text event is never empty and never holds '&', since the separate EntityRef case
        // covers references.
        check(event->text.find('&') == std::string_view::npos && !event->text.empty());
        (void)quorbin::core::unescape_append(event->text, scratch);
        break;
      case XmlEventKind::EntityRef:
        (void)quorbin::core::append_entity_text(event->name, scratch);
        break;
      case XmlEventKind::CData:
      case XmlEventKind::EndTag:
        break;
      // At the end no element may still be open, and asking again must still give an event, not an
      // error.
      case XmlEventKind::EndOfInput:
        check(tokenizer.depth() == 0);
        check(tokenizer.next().has_value());
        return 0;
    }
  }
  return 0;
}
