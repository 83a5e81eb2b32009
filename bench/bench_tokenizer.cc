// Throughput of the XML tokenizer on a generated 20 MB record-oriented document, beside two
// yardsticks: pugixml parsing the same bytes in place (a DOM parser, the fastest widely used
// one) and a bare memchr scan counting '<'. Best of five runs each, in processor time; timings
// are reported, never asserted.
//
// By hand, from the repository root:
//   g++ -O2 -std=c++2b -I. -DQUORBIN_BENCH_PUGIXML bench/bench_tokenizer.cc
//       core/xml/tokenizer.cc core/xml/unescape.cc -lpugixml -o /tmp/bench_tokenizer
//   /tmp/bench_tokenizer [megabytes]
// Without QUORBIN_BENCH_PUGIXML (and -lpugixml) the pugixml row is left out. pugixml is a
// benchmark yardstick only, never a dependency of the library.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/split_mix.h"
#include "core/xml/tokenizer.h"
#include "core/xml/unescape.h"

#ifdef QUORBIN_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

using quorbin::core::XmlAttribute;
using quorbin::core::XmlAttributes;
using quorbin::core::XmlEventKind;
using quorbin::core::XmlTokenizer;

using quorbin::bench::SplitMix;


std::string make_document(size_t target_bytes) {
  static const char* const kKinds[] = {"alpha", "beta", "gamma", "delta"};
  static const char* const kWords[] = {
      "north",  "river",  "stone", "maple", "Z\xC3\xBCrich", "caf\xC3\xA9",
      "ledger", "quartz", "\xE6\x9D\xB1\xE4\xBA\xAC",  // Tokyo, in kanji
      "harbor"};
  SplitMix random(20240611);
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated records -->\n";
  doc += "<records xmlns=\"urn:example:records\" version=\"3\">\n";
  char number[64];
  for (size_t id = 0; doc.size() < target_bytes; ++id) {
    std::snprintf(number, sizeof number, "%08zu", id);
    doc += "  <record id=\"";
    doc += number;
    doc += "\" kind=\"";
    doc += kKinds[random.below(4)];
    doc += "\" active=\"";
    doc += random.below(2) ? "true" : "false";
    doc += "\">\n    <name>";
    for (int w = 0, words = 1 + static_cast<int>(random.below(3)); w < words; ++w) {
      if (w) doc += ' ';
      doc += kWords[random.below(10)];
    }
    doc += "</name>\n    <value>";
    std::snprintf(number, sizeof number, "%zu.%03zu", random.below(100000), random.below(1000));
    doc += number;
    doc += "</value>\n    <note lang=\"en\">";
    doc += kWords[random.below(10)];
    doc += random.below(3) == 0 ? " &amp; " : " and ";
    doc += kWords[random.below(10)];
    if (random.below(4) == 0) doc += " &#x2013; &lt;draft&gt;";
    doc += "</note>\n";
    if (random.below(5) == 0) {
      doc += "    <payload><![CDATA[if (a < b && c > d) { return \"x\"; }]]></payload>\n";
    }
    doc += "    <tags count=\"";
    const size_t tags = random.below(4);
    doc += static_cast<char>('0' + tags);
    doc += "\">";
    for (size_t t = 0; t < tags; ++t) {
      doc += "<tag k=\"t";
      doc += static_cast<char>('0' + t);
      doc += "\" v=\"";
      doc += kWords[random.below(10)];
      doc += "\"/>";
    }
    doc += "</tags>\n  </record>\n";
  }
  doc += "</records>\n";
  return doc;
}

// Best time of `runs` calls, in seconds of processor time: on a shared machine the wall clock
// also counts whoever else ran, while processor time (page faults included) is this run's own.
// `prepare` runs before each call, outside the timed region.
double best_of(int runs, const std::function<void()>& prepare, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const std::clock_t start = std::clock();
    run();
    best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return best;
}

void report(const char* what, size_t bytes, double seconds, uint64_t check) {
  std::printf("%-44s %8.1f MB/s  (%.2f ms, check %llu)\n", what, bytes / 1e6 / seconds,
              seconds * 1e3, static_cast<unsigned long long>(check));
}

volatile uint64_t g_sink;

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
  const std::string doc = make_document(megabytes * 1000 * 1000);
  std::printf("document: %zu bytes\n", doc.size());
  constexpr int kRuns = 5;
  const auto nothing = [] {};

  uint64_t events = 0;
  const double tokenizer_time = best_of(kRuns, nothing, [&] {
    XmlTokenizer tokenizer(doc);
    uint64_t count = 0;
    for (;;) {
      auto event = tokenizer.next();
      if (!event) {
        std::fprintf(stderr, "tokenizer error: %s\n", event.error().message.c_str());
        std::exit(1);
      }
      if (event->kind == XmlEventKind::EndOfInput) break;
      ++count;
      if (event->kind == XmlEventKind::StartTag || event->kind == XmlEventKind::EmptyTag) {
        for (const XmlAttribute& attribute : XmlAttributes(event->attributes)) {
          count += attribute.name.size() + attribute.value.size();
        }
      }
    }
    events = count;
  });
  g_sink = events;
  report("tokenizer: every event and attribute", doc.size(), tokenizer_time, events);

  uint64_t unescaped = 0;
  const double unescape_time = best_of(kRuns, nothing, [&] {
    XmlTokenizer tokenizer(doc);
    std::string scratch;
    uint64_t bytes = 0;
    for (;;) {
      auto event = tokenizer.next();
      if (!event || event->kind == XmlEventKind::EndOfInput) break;
      scratch.clear();
      switch (event->kind) {
        case XmlEventKind::StartTag:
        case XmlEventKind::EmptyTag:
          for (const XmlAttribute& attribute : XmlAttributes(event->attributes)) {
            if (auto value = quorbin::core::unescape(attribute.value, scratch)) {
              bytes += value->size();
            }
          }
          break;
        case XmlEventKind::Text:
        case XmlEventKind::CData:
          bytes += event->text.size();
          break;
        case XmlEventKind::EntityRef:
          if (quorbin::core::append_entity_text(event->name, scratch)) bytes += scratch.size();
          break;
        default:
          break;
      }
    }
    unescaped = bytes;
  });
  g_sink = unescaped;
  report("tokenizer + unescaping every value and ref", doc.size(), unescape_time, unescaped);

#ifdef QUORBIN_BENCH_PUGIXML
  std::vector<char> copy(doc.size());
  uint64_t nodes = 0;
  pugi::xml_document dom;
  const double pugixml_time = best_of(
      kRuns,
      [&] {
        dom.reset();
        std::memcpy(copy.data(), doc.data(), doc.size());
      },
      [&] {
        const pugi::xml_parse_result result = dom.load_buffer_inplace(copy.data(), copy.size());
        if (!result) {
          std::fprintf(stderr, "pugixml error: %s\n", result.description());
          std::exit(1);
        }
      });
  nodes = static_cast<uint64_t>(std::distance(dom.first_child().children().begin(),
                                              dom.first_child().children().end()));
  report("pugixml load_buffer_inplace (parse_default)", doc.size(), pugixml_time, nodes);
#else
  std::printf("%-44s (built without QUORBIN_BENCH_PUGIXML)\n", "pugixml load_buffer_inplace");
#endif

  uint64_t opens = 0;
  const double memchr_time = best_of(kRuns, nothing, [&] {
    uint64_t count = 0;
    const char* p = doc.data();
    const char* const end = p + doc.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
      ++count;
      ++p;
    }
    opens = count;
  });
  g_sink = opens;
  report("memchr scan counting '<'", doc.size(), memchr_time, opens);
  return 0;
}
