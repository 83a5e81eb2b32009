// Runs the XML 1.0 conformance suite kept under shared/corpus/xmlconf through the tokenizer.
// The indexes themselves are read with the tokenizer: the master index names each contributor's
// index through an external entity, which shows up here as an entity-reference event.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/schema/utf8.h"
#include "core/xml/tokenizer.h"
#include "core/xml/unescape.h"

namespace quorbin::core {
namespace {

namespace fs = std::filesystem;

// Rejection counts reached for not-wf documents: regression floors. Those with a DOCTYPE that
// are still accepted break rules of declaration syntax or of entity replacement, which only a
// DTD processor checks.
constexpr int kNotWfWithoutDoctypeRejectedFloor = 106;
constexpr int kNotWfWithDoctypeRejectedFloor = 334;

fs::path suite_root() {
  return fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "shared" / "corpus" / "xmlconf";
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct TestEntry {
  std::string id;
  std::string type;      // valid, invalid, not-wf, error
  std::string entities;  // none, general, parameter, both
  fs::path document;
  std::string description;
};

std::string attribute_value(std::string_view region, std::string_view name) {
  for (const XmlAttribute& attribute : XmlAttributes(region)) {
    if (attribute.name != name) continue;
    std::string value;
    if (!unescape_append(attribute.value, value)) return {};
    return value;
  }
  return {};
}

// The SYSTEM identifiers of the entities declared in the master index's internal subset. The
// tokenizer skips declarations by design, so this small scan reads them.
std::map<std::string, std::string> declared_entities(const std::string& text) {
  std::map<std::string, std::string> entities;
  for (size_t at = text.find("<!ENTITY"); at != std::string::npos;
       at = text.find("<!ENTITY", at + 1)) {
    std::istringstream declaration(text.substr(at + 8, text.find('>', at) - at - 8));
    std::string name, keyword, literal;
    declaration >> name >> keyword >> literal;
    if (keyword == "SYSTEM" && literal.size() > 2) {
      entities[name] = literal.substr(1, literal.size() - 2);
    }
  }
  return entities;
}

// Tests that a plain XML 1.0 (fifth edition) reader is judged by: namespace-conformance and
// XML 1.1 tests are left out, and so are tests that apply only to editions before the fifth,
// whose name rules differ.
bool applies(std::string_view region) {
  const std::string recommendation = attribute_value(region, "RECOMMENDATION");
  const std::string edition = attribute_value(region, "EDITION");
  if (recommendation.starts_with("NS") || recommendation == "XML1.1") return false;
  if (attribute_value(region, "VERSION") == "1.1") return false;
  return edition.empty() || edition.find('5') != std::string::npos;
}

// A contributor's index is an external parsed entity: an optional text declaration and content
// that need not have a single root (Sun's hold a run of TEST elements). It is read the way the
// master index includes it, inside an element.
std::vector<TestEntry> read_index(const fs::path& index) {
  std::vector<TestEntry> entries;
  const auto file = read_file(index);
  if (!file) return entries;
  std::string_view content = *file;
  if (content.starts_with("<?xml ")) content.remove_prefix(content.find("?>") + 2);
  const std::string text = "<TESTCASES>" + std::string(content) + "</TESTCASES>";
  XmlTokenizer tokenizer(text);
  bool in_test = false;
  for (;;) {
    auto event = tokenizer.next();
    if (!event) {
      ADD_FAILURE() << index << ": " << event.error().message;
      break;
    }
    if (event->kind == XmlEventKind::EndOfInput) break;
    if (event->kind == XmlEventKind::Text && in_test) {
      std::string& description = entries.back().description;
      for (const char c : event->text) {
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!space || (!description.empty() && !description.ends_with(' '))) {
          description += space ? ' ' : c;
        }
      }
    }
    if (event->kind == XmlEventKind::EndTag && event->name == "TEST") in_test = false;
    if (event->kind != XmlEventKind::StartTag || event->name != "TEST") continue;
    if (!applies(event->attributes)) continue;
    in_test = true;
    entries.push_back({attribute_value(event->attributes, "ID"),
                       attribute_value(event->attributes, "TYPE"),
                       attribute_value(event->attributes, "ENTITIES"),
                       index.parent_path() / attribute_value(event->attributes, "URI")});
    if (entries.back().entities.empty()) entries.back().entities = "none";
  }
  return entries;
}

std::vector<TestEntry> read_suite(const fs::path& root) {
  std::vector<TestEntry> entries;
  const auto master = read_file(root / "xmlconf.xml");
  if (!master) return entries;
  const auto entities = declared_entities(*master);
  XmlTokenizer tokenizer(*master);
  for (;;) {
    auto event = tokenizer.next();
    if (!event) {
      ADD_FAILURE() << "xmlconf.xml: " << event.error().message;
      break;
    }
    if (event->kind == XmlEventKind::EndOfInput) break;
    if (event->kind != XmlEventKind::EntityRef) continue;
    const auto found = entities.find(std::string(event->name));
    if (found == entities.end()) continue;
    // Contributors left out of the corpus (and the XML 1.1 folders) have no index here.
    const fs::path index = root / found->second;
    if (!fs::exists(index)) continue;
    for (TestEntry& entry : read_index(index)) entries.push_back(std::move(entry));
  }
  return entries;
}

struct Outcome {
  bool rejected = false;
  std::string message;
};

// Reads a document as the parser driver will: every event, every attribute value unescaped,
// every reference resolved, text checked as UTF-8 (the tokenizer leaves that to the driver, which
// reports it as an error of its own). An unknown entity name is not counted as a rejection: the
// driver refuses every one, but a document with a DOCTYPE may legitimately declare it.
Outcome read_document(std::string_view text) {
  XmlTokenizer tokenizer(text);
  std::string scratch;
  bool root_seen = false;
  const size_t most_events = text.size() + 2;  // each event but the last consumes input
  for (size_t events = 0; events < most_events; ++events) {
    auto event = tokenizer.next();
    if (!event) return {true, event.error().message};
    const auto unusable = [](const UnescapeError& error) {
      return error.kind != UnescapeErrorKind::UnknownEntity;
    };
    switch (event->kind) {
      case XmlEventKind::EndOfInput:
        // The tokenizer leaves "no element at all" to its caller; the driver rejects it.
        if (!root_seen) return {true, "no root element"};
        return {};
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag:
        root_seen = true;
        for (const XmlAttribute& attribute : XmlAttributes(event->attributes)) {
          if (!is_valid_utf8(attribute.value)) return {true, "attribute value not UTF-8"};
          auto value = unescape(attribute.value, scratch);
          if (!value && unusable(value.error())) return {true, value.error().message};
        }
        break;
      case XmlEventKind::EntityRef: {
        scratch.clear();
        auto appended = append_entity_text(event->name, scratch);
        if (!appended && unusable(appended.error())) return {true, appended.error().message};
        break;
      }
      case XmlEventKind::Text:
      case XmlEventKind::CData:
        if (!is_valid_utf8(event->text)) return {true, "text not UTF-8"};
        break;
      case XmlEventKind::EndTag:
        break;
    }
  }
  ADD_FAILURE() << "the tokenizer did not make progress";
  return {true, "no progress"};
}

bool has_doctype(std::string_view text) { return text.find("<!DOCTYPE") != std::string::npos; }

// UTF-16 documents are outside what the tokenizer reads: it takes UTF-8 only.
bool is_utf16(std::string_view text) {
  return text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE") ||
         (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0'));
}

TEST(XmlConformance, W3cSuite) {
  const fs::path root = suite_root();
  if (!fs::exists(root / "xmlconf.xml")) GTEST_SKIP() << "no conformance corpus at " << root;
  const std::vector<TestEntry> entries = read_suite(root);
  ASSERT_GT(entries.size(), 1000u) << "the indexes were not read";

  struct Tally {
    int total = 0;
    int rejected = 0;
  };
  std::map<std::string, Tally> not_wf;  // "with DOCTYPE" / "without DOCTYPE"
  int wellformed_checked = 0, wellformed_plain = 0, utf16_skipped = 0;
  std::vector<std::string> accepted_not_wf;
  for (const TestEntry& entry : entries) {
    const auto text = read_file(entry.document);
    if (!text) {
      ADD_FAILURE() << entry.id << ": missing " << entry.document;
      continue;
    }
    if (is_utf16(*text)) {
      ++utf16_skipped;
      continue;
    }
    const Outcome outcome = read_document(*text);
    const bool doctype = has_doctype(*text);
    if (entry.type == "not-wf") {
      Tally& tally = not_wf[doctype ? "with DOCTYPE" : "without DOCTYPE"];
      ++tally.total;
      if (outcome.rejected) {
        ++tally.rejected;
      } else if (!doctype || std::getenv("XMLCONF_LIST_ACCEPTED") != nullptr) {
        // Set XMLCONF_LIST_ACCEPTED to see the accepted ones with a DOCTYPE as well.
        accepted_not_wf.push_back(entry.id + " (" + entry.document.filename().string() + ") " +
                                  (doctype ? "[DOCTYPE] " : "") + entry.description);
      }
    } else if (entry.type == "valid" || entry.type == "invalid") {
      // Well-formed: required of those that need no DTD, and true of the others too, since
      // references to declared entities are left to the caller.
      ++wellformed_checked;
      EXPECT_FALSE(outcome.rejected) << entry.id << " " << entry.document << ": "
                                     << outcome.message;
      if (entry.entities == "none" && !doctype) ++wellformed_plain;
    }
  }

  std::cout << "well-formed documents read to the end: " << wellformed_checked << " ("
            << wellformed_plain << " without DOCTYPE or entities)\n";
  for (const auto& [kind, tally] : not_wf) {
    std::cout << "not-wf " << kind << ": " << tally.rejected << " of " << tally.total
              << " rejected\n";
  }
  std::cout << "UTF-16 documents skipped: " << utf16_skipped << "\n";
  for (const std::string& id : accepted_not_wf) {
    std::cout << "  accepted not-wf: " << id << "\n";
  }
  EXPECT_GE(not_wf["without DOCTYPE"].rejected, kNotWfWithoutDoctypeRejectedFloor);
  EXPECT_GE(not_wf["with DOCTYPE"].rejected, kNotWfWithDoctypeRejectedFloor);
}

}  // namespace
}  // namespace quorbin::core
