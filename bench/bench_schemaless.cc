// Throughput of the schema-less XML-to-JSON conversion on a generated purchase-order document
// (the shape bench_json.py uses), compact and indented, beside the bare tokenizer on the same
// bytes as the floor. Best of the runs, in processor time; timings are reported, never asserted.
//
//   bench_schemaless [megabytes] [runs]     a generated document (default 10 MB, 7 runs)
//   bench_schemaless --file PATH [runs]     any document read from a file

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/transcoder/schemaless.h"
#include "bench/split_mix.h"
#include "core/xml/tokenizer.h"

namespace {

using quorbin::core::XmlEventKind;
using quorbin::core::XmlTokenizer;
using quorbin::core::xml_to_json_schemaless;

using quorbin::bench::SplitMix;


// Orders are appended until the size reaches target_bytes, so the result overshoots by at most one
// order. The fixed seed 7 gives the same bytes every time, and the word list mixes multibyte UTF-8
// with entity references.
std::string make_document(size_t target_bytes) {
  static const char* const kWords[] = {"alpha", "beta",        "gamma",       "delta",
                                       "r\xC3\xB6" "d", "\xC3\xBCn\xC3\xAF", "x&amp;y", "a&lt;b"};
  static const char* const kStatus[] = {"open", "shipped", "closed"};
  SplitMix random(7);
  std::string doc = "<Orders>";
  char buffer[256];
  // The size is checked before each order, so a target of 0 still yields "<Orders></Orders>".
  for (uint64_t id = 1; doc.size() < target_bytes; ++id) {
    std::snprintf(buffer, sizeof buffer,
                  "<Order id='%llu' status='%s'><name>%s %llu</name>"
                  "<email>user%llu@example.com</email><date>2026-%02llu-%02llu</date>"
                  "<total>%llu.%02llu</total>",
                  static_cast<unsigned long long>(id), kStatus[random.between(0, 2)],
                  kWords[random.between(0, 7)], static_cast<unsigned long long>(id),
                  static_cast<unsigned long long>(id),
                  static_cast<unsigned long long>(random.between(1, 12)),
                  static_cast<unsigned long long>(random.between(1, 28)),
                  static_cast<unsigned long long>(random.between(0, 9999)),
                  static_cast<unsigned long long>(random.between(0, 99)));
    doc += buffer;
    // About three orders in ten get a note, since between(0, 9) < 3 holds for 0, 1 and 2.
    if (random.between(0, 9) < 3) {
      doc += "<note>";
      doc += kWords[random.between(0, 7)];
      doc += " note</note>";
    }
    // Each order gets 1 to 5 items. about one item in five carries the gift attribute.
    for (uint64_t i = 0, items = random.between(1, 5); i < items; ++i) {
      std::snprintf(buffer, sizeof buffer,
                    "<item%s><sku>SKU-%05llu</sku><quantity>%llu</quantity>"
                    "<price>%llu.%02llu</price></item>",
                    random.between(0, 4) == 0 ? " gift='true'" : "",
                    static_cast<unsigned long long>(random.between(1, 99999)),
                    static_cast<unsigned long long>(random.between(1, 20)),
                    static_cast<unsigned long long>(random.between(0, 999)),
                    static_cast<unsigned long long>(random.between(0, 99)));
      doc += buffer;
    }
    doc += "</Order>";
  }
  doc += "</Orders>";
  return doc;
}

// This is processor time of the whole process, so time taken by other programs on the machine is
// not counted. Seconds and nanoseconds are combined into one double.
double cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// best starts at 1e300, so the first run always replaces it. The result is the shortest of `runs`
// calls.
double best_of(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double start = cpu_seconds();
    work();
    best = std::min(best, cpu_seconds() - start);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string doc;
  int next_arg = 1;
  // "--file" without a path falls through to the else branch, where atof("--file") gives 0 and the
  // generated document is just "<Orders></Orders>".
  if (argc > 2 && std::strcmp(argv[1], "--file") == 0) {
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 1;
    }
    // The whole file is read into doc byte for byte, in binary mode.
    doc.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    next_arg = 3;
  } else {
    // The size is in decimal megabytes. An unparseable argument makes atof return 0, which gives
    // the empty Orders document.
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 10.0;
    doc = make_document(static_cast<size_t>(megabytes * 1e6));
    next_arg = 2;
  }
  // Runs are clamped to at least 1, so best_of never returns its 1e300 starting value.
  const int runs = argc > next_arg ? std::max(1, std::atoi(argv[next_arg])) : 7;

  size_t output_size = 0;
  // Any conversion error ends the process, so an error path is never timed. output_size keeps the
  // length of the last run's output for the report line.
  const auto convert = [&](std::optional<uint64_t> indent) {
    auto json = xml_to_json_schemaless(doc, indent);
    if (!json) {
      std::fprintf(stderr, "conversion failed: %s\n", json.error().message().c_str());
      std::exit(1);
    }
    output_size = json->size();
  };
  size_t events = 0;
  // Counting stops at EndOfInput or at the first error, and events is reset at the start of every
  // run.
  const auto tokenize = [&] {
    XmlTokenizer tokenizer(doc, /*several_roots=*/true);
    for (events = 0;; ++events) {
      auto event = tokenizer.next();
      if (!event || event->kind == XmlEventKind::EndOfInput) break;
    }
  };

  // mb / seconds gives the rate. For example, 10 MB in 0.05 s is 200 MB/s.
  const double mb = static_cast<double>(doc.size()) / 1e6;
  std::printf("document: %.1f MB, best of %d runs (processor time)\n", mb, runs);
  const double tokenizer = best_of(runs, tokenize);
  std::printf("%-28s %8.4f s %8.1f MB/s\n", "tokenizer alone", tokenizer, mb / tokenizer);
  const double compact = best_of(runs, [&] { convert(std::nullopt); });
  std::printf("%-28s %8.4f s %8.1f MB/s  (%zu bytes out)\n", "xml_to_json compact", compact,
              mb / compact, output_size);
  // An indent of 2 is compared against the compact run above, which passes std::nullopt.
  const double indented = best_of(runs, [&] { convert(2); });
  std::printf("%-28s %8.4f s %8.1f MB/s  (%zu bytes out)\n", "xml_to_json indent 2", indented,
              mb / indented, output_size);
  return 0;
}
