#include "core/split/record_split.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "core/parser/namespace_scope.h"

namespace quorbin::core {

namespace {

// The fingerprint reads this much of the head, where the root and its declarations stand, and
// of the bytes at each offset a span names.
constexpr size_t kHeadBytes = 4096;
constexpr size_t kWindowBytes = 256;
constexpr size_t kParentWindowBytes = 64;

std::unexpected<SplitError> fail(std::string message) {
  return std::unexpected(SplitError{std::move(message)});
}

std::unexpected<SplitError> fail_unclosed(const char* what, uint64_t start) {
  return fail(std::string("cannot split the document: it ends inside ") + what +
              " that starts at byte " + std::to_string(start));
}

// The first occurrence of `needle` in [p, end), or null.
const char* find(const char* p, const char* end, std::string_view needle) {
  if (p >= end) return nullptr;
  return static_cast<const char*>(
      memmem(p, static_cast<size_t>(end - p), needle.data(), needle.size()));
}

const char* find_byte(const char* p, const char* end, char byte) {
  if (p >= end) return nullptr;
  return static_cast<const char*>(std::memchr(p, byte, static_cast<size_t>(end - p)));
}

// find_byte for what is usually a few bytes away (the text of a leaf element, an end tag's
// name): a plain loop first spares the call.
const char* find_near(const char* p, const char* end, char byte) {
  const char* const near = end - p > 16 ? p + 16 : end;
  for (; p < near; ++p) {
    if (*p == byte) return p;
  }
  return find_byte(p, end, byte);
}

bool ends_name(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
}

// The cut points of one document, found in a single pass. Outside records it keeps the offsets
// of the open elements' start tags; inside a record only how deep it is, since nothing there is
// cut.
class Splitter {
 public:
  Splitter(std::string_view xml, std::string_view tag, size_t parts)
      : begin_(xml.data()),
        end_(xml.data() + xml.size()),
        tag_local_(local_part(tag)),
        size_(xml.size()),
        parts_(parts) {}

  std::expected<std::vector<RecordSpan>, SplitError> run() {
    const char* p = begin_;
    while ((p = find_near(p, end_, '<')) != nullptr) {
      if (end_ - p < 2) return fail_unclosed("a tag", offset(p));
      const char* next = nullptr;
      switch (p[1]) {
        case '!': next = skip_bang(p); break;
        case '?': next = skip_past(p, p + 2, "?>", "a processing instruction"); break;
        case '/': next = end_tag(p); break;
        default: next = start_tag(p); break;
      }
      if (next == nullptr) return std::unexpected(std::move(error_));
      p = next;
    }
    if (record_depth_ != 0) return fail_unclosed("a record", record_start_);
    if (records_ == 0) {
      return fail("cannot split the document: no element '" + std::string(tag_local_) +
                  "' occurs in it outside comments, CDATA sections and attribute values");
    }
    return spans();
  }

 private:
  uint64_t offset(const char* p) const { return static_cast<uint64_t>(p - begin_); }

  // Where the markup at `p` ends (just past it), or null with error_ set.
  const char* skip_past(const char* p, const char* from, std::string_view close, const char* what) {
    const char* found = find(from, end_, close);
    if (found == nullptr) {
      error_ = fail_unclosed(what, offset(p)).error();
      return nullptr;
    }
    return found + close.size();
  }

  const char* skip_bang(const char* p) {
    const std::string_view rest(p, static_cast<size_t>(end_ - p));
    if (rest.starts_with("<!--")) return skip_past(p, p + 4, "-->", "a comment");
    if (rest.starts_with("<![CDATA[")) return skip_past(p, p + 9, "]]>", "a CDATA section");
    return skip_declaration(p);
  }

  // A doctype declaration: '>' ends it outside quotes and outside its internal subset, in which
  // comments and processing instructions may hold any byte.
  const char* skip_declaration(const char* p) {
    bool in_subset = false;
    for (const char* q = p + 2; q < end_; ++q) {
      const char c = *q;
      if (c == '"' || c == '\'') {
        q = find_byte(q + 1, end_, c);
        if (q == nullptr) break;
      } else if (c == '[') {
        in_subset = true;
      } else if (c == ']') {
        in_subset = false;
      } else if (c == '>' && !in_subset) {
        return q + 1;
      } else if (c == '<' && in_subset) {
        const std::string_view at(q, static_cast<size_t>(end_ - q));
        const char* past = at.starts_with("<!--")  ? skip_past(q, q + 4, "-->", "a comment")
                           : at.starts_with("<?") ? skip_past(q, q + 2, "?>",
                                                              "a processing instruction")
                                                   : q + 1;
        if (past == nullptr) return nullptr;
        q = past - 1;
      }
    }
    error_ = fail_unclosed("a declaration", offset(p)).error();
    return nullptr;
  }

  // The '>' that closes the tag whose attributes start at `q`, passing over quoted values.
  const char* tag_close(const char* p, const char* q) {
    while (q < end_) {
      const char c = *q;
      if (c == '>') return q;
      if (c == '"' || c == '\'') {
        q = find_byte(q + 1, end_, c);
        if (q == nullptr) break;
      }
      ++q;
    }
    error_ = fail_unclosed("a tag", offset(p)).error();
    return nullptr;
  }

  const char* end_tag(const char* p) {
    const char* close = find_near(p + 2, end_, '>');
    if (close == nullptr) {
      error_ = fail_unclosed("a tag", offset(p)).error();
      return nullptr;
    }
    if (record_depth_ != 0) {
      --record_depth_;
    } else if (!open_.empty()) {  // a stray end tag is left to the reader to report
      open_.pop_back();
    }
    return close + 1;
  }

  const char* start_tag(const char* p) {
    if (record_depth_ != 0) {  // inside a record only the depth counts, not the name
      const char* close = tag_close(p, p + 1);
      if (close == nullptr) return nullptr;
      if (close[-1] != '/') ++record_depth_;
      return close + 1;
    }
    const char* name_end = p + 1;
    while (name_end < end_ && !ends_name(*name_end)) ++name_end;
    const char* close = tag_close(p, name_end);
    if (close == nullptr) return nullptr;
    const bool empty = close[-1] == '/' && close - 1 >= name_end;
    if (local_part(std::string_view(p + 1, static_cast<size_t>(name_end - p - 1))) ==
               tag_local_) {
      on_record(offset(p));
      if (!empty) record_depth_ = 1;
    } else if (!empty) {
      open_.push_back(offset(p));
    }
    return close + 1;
  }

  // The i-th of the evenly spaced offsets at which a cut is wanted, 1 <= i < parts.
  uint64_t target(size_t i) const {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(size_) * i / parts_);
  }

  // A record starts at `at`: a cut falls here when the next wanted offset is reached, and the
  // span being closed holds a record already.
  void on_record(uint64_t at) {
    record_start_ = at;
    ++records_;
    if (next_target_ >= parts_ || at < target(next_target_) || records_in_span_ == 0) {
      ++records_in_span_;
      return;
    }
    cuts_.push_back(Cut{at, open_});
    records_in_span_ = 1;
    while (next_target_ < parts_ && target(next_target_) <= at) ++next_target_;
  }

  std::vector<RecordSpan> spans() {
    std::vector<RecordSpan> spans;
    spans.reserve(cuts_.size() + 1);
    uint64_t start = 0;
    std::vector<uint64_t> parents;
    const std::string_view xml(begin_, size_);
    for (size_t i = 0; i <= cuts_.size(); ++i) {
      const uint64_t end = i < cuts_.size() ? cuts_[i].at : size_;
      const uint64_t digest = span_digest(xml, start, end, parents);
      spans.push_back(RecordSpan{start, end, std::move(parents), size_, digest});
      if (i < cuts_.size()) {
        start = end;
        parents = std::move(cuts_[i].parents);
      }
    }
    return spans;
  }

  struct Cut {
    uint64_t at;
    std::vector<uint64_t> parents;
  };

  const char* begin_;
  const char* end_;
  std::string_view tag_local_;
  uint64_t size_;
  size_t parts_;
  std::vector<uint64_t> open_;  // start tags of the open elements outside records
  size_t record_depth_ = 0;     // elements open inside the current record; 0 outside records
  uint64_t record_start_ = 0;
  size_t records_ = 0;
  size_t records_in_span_ = 0;
  size_t next_target_ = 1;
  std::vector<Cut> cuts_;
  SplitError error_;
};

// FNV-1a: the windows are small, so a simple hash is fast enough.
class Fingerprint {
 public:
  void add(uint64_t number) {
    for (int i = 0; i < 8; ++i) add_byte(static_cast<unsigned char>(number >> (8 * i)));
  }
  void add(std::string_view xml, uint64_t at, size_t length) {
    if (at >= xml.size()) return;
    for (const char c : xml.substr(at, length)) add_byte(static_cast<unsigned char>(c));
  }
  [[nodiscard]] uint64_t value() const { return hash_; }

 private:
  void add_byte(unsigned char byte) {
    hash_ ^= byte;
    hash_ *= 0x100000001B3ULL;
  }
  uint64_t hash_ = 0xCBF29CE484222325ULL;
};

}  // namespace

std::expected<std::vector<RecordSpan>, SplitError> split_records(std::string_view xml,
                                                                 std::string_view tag,
                                                                 size_t parts) {
  if (parts == 0) return fail("parts must be at least 1");
  return Splitter(xml, tag, parts).run();
}

uint64_t span_digest(std::string_view xml, uint64_t start, uint64_t end,
                     const std::vector<uint64_t>& parents) {
  Fingerprint fingerprint;
  fingerprint.add(xml.size());
  fingerprint.add(start);
  fingerprint.add(end);
  fingerprint.add(xml, 0, kHeadBytes);
  fingerprint.add(xml, start, kWindowBytes);
  fingerprint.add(xml, end, kWindowBytes);
  for (const uint64_t parent : parents) {
    fingerprint.add(parent);
    fingerprint.add(xml, parent, kParentWindowBytes);
  }
  return fingerprint.value();
}

}  // namespace quorbin::core
