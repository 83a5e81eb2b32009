/*
 * Pulls events from the XML tokenizer, keeps only start, empty and end tags, splits their names at
 * the first colon and reports offsets within the whole text. A bounded cursor made by at()
 * tokenizes from one tag onward and marks itself finished once the tokenizer's depth returns to
 * zero; after that, next() keeps returning EndOfInput. skip_content and read_text expect to be
 * called right after a start tag and count depth from 1.
 */
#include "core/schema_parser/mod/xsd_cursor.h"

#include <algorithm>

#include "core/xml/unescape.h"

namespace quorbin::core {

// Returns the first attribute whose raw name matches, prefix included. If unescaping fails, the
// value comes back as written.
std::optional<std::string> XsdTag::attribute(std::string_view name) const {
  for (XmlAttribute a : XmlAttributes(raw_attributes)) {
    if (a.name != name) continue;
    std::string out;
    if (!unescape_append(a.value, out)) return std::string(a.value);
    return out;
  }
  return std::nullopt;
}

bool XsdTag::has_attribute(std::string_view name) const {
  for (XmlAttribute a : XmlAttributes(raw_attributes))
    if (a.name == name) return true;
  return false;
}

// Only the exact strings "true" and "1" count; a missing attribute is false.
bool XsdTag::flag(std::string_view name) const {
  auto value = attribute(name);
  return value && (*value == "true" || *value == "1");
}

XsdCursor XsdCursor::at(std::string_view text, uint64_t tag_start) {
  // A start past the end is clamped, which leaves an empty input.
  return XsdCursor(text, std::min<uint64_t>(tag_start, text.size()));
}

SchemaResult<XsdTag> XsdCursor::next() {
  if (finished_) return XsdTag{};
  for (;;) {
    auto event = tokenizer_.next();
    if (!event) return std::unexpected(SchemaError::xml_parse(event.error().message));
    switch (event->kind) {
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag:
      case XmlEventKind::EndTag: {
        XsdTag tag;
        tag.kind = event->kind;
        std::string_view name = event->name;
        if (size_t colon = name.find(':'); colon != std::string_view::npos) {
          tag.prefix = name.substr(0, colon);
          tag.local = name.substr(colon + 1);
        } else {
          tag.local = name;
        }
        tag.raw_attributes = event->attributes;
        // Tokenizer positions are relative to the slice starting at base_; e.g. base_ 100 and
        // event position 5 give start 105.
        tag.start = base_ + event->position;
        tag.end = base_ + tokenizer_.position();
        // A bounded reader ends with its element.
        if (bounded_ && tokenizer_.depth() == 0) finished_ = true;
        return tag;
      }
      case XmlEventKind::EndOfInput:
        finished_ = true;
        return XsdTag{};
      default:
        break;
    }
  }
}

SchemaResult<void> XsdCursor::skip_content() {
  for (int depth = 1; depth > 0;) {
    auto tag = next();
    if (!tag) return std::unexpected(tag.error());
    if (tag->kind == XmlEventKind::StartTag) ++depth;
    else if (tag->kind == XmlEventKind::EndTag) --depth;
    else if (tag->kind == XmlEventKind::EndOfInput) break;
  }
  return {};
}

SchemaResult<std::string> XsdCursor::read_text() {
  std::string out;
  // Reads the tokenizer directly, because next() would pass text events over.
  for (int depth = 1; depth > 0 && !finished_;) {
    auto event = tokenizer_.next();
    if (!event) return std::unexpected(SchemaError::xml_parse(event.error().message));
    switch (event->kind) {
      case XmlEventKind::StartTag: ++depth; break;
      case XmlEventKind::EndTag: --depth; break;
      case XmlEventKind::Text:
        if (!unescape_append(event->text, out)) out.append(event->text);
        break;
      case XmlEventKind::CData: out.append(event->text); break;
      case XmlEventKind::EntityRef:
        // An entity that cannot be resolved is kept as &name;.
        if (!append_entity_text(event->name, out)) out.append("&").append(event->name).append(";");
        break;
      case XmlEventKind::EndOfInput: finished_ = true; break;
      default: break;
    }
    if (bounded_ && tokenizer_.depth() == 0 && depth == 0) finished_ = true;
  }
  return out;
}

uint64_t XsdCursor::line_at(uint64_t offset) const {
  offset = std::min<uint64_t>(offset, text_.size());
  return 1 + static_cast<uint64_t>(std::count(text_.begin(), text_.begin() + offset, '\n'));
}

}  // namespace quorbin::core
