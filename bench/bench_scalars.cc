// How many texts per second read_scalar turns into values, per kind. Not a test: the numbers
// depend on the machine and are only compared between builds on the same one.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/schema/lexical.h"

namespace {

using quorbin::core::SimpleType;

// Pool of 65,536 texts per kind. measure() reads views[i % kPoolSize], so each generator below
// must build exactly this many texts.
constexpr size_t kPoolSize = 1 << 16;
// Ten million reads cycle through the 65,536-text pool about 152 times per run.
constexpr size_t kReadsPerRun = 10'000'000;
constexpr int kRuns = 5;

// A fixed pseudo-random sequence, so every build reads the same texts.
struct Lcg {
  // A fixed starting state, so the sequence and therefore the texts are the same on every run.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  uint64_t next() {
    // state >> 33 keeps the top 31 bits, so every r is below 2^31, which keeps (r * r) >> 1 in
    // int_texts below 2^61.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  }
};

// Four integer shapes are chosen by r % 4: values below 100, negative values down to -999999,
// large values up to about 2^61, and values below 100000 with one space on each side.
std::vector<std::string> int_texts(Lcg& rng) {
  std::vector<std::string> texts;
  char buffer[32];
  for (size_t i = 0; i < kPoolSize; ++i) {
    const uint64_t r = rng.next();
    char* end = buffer;
    // For example, r = 10 gives case 2 and (100 >> 1) = 50, so the text is "50". r = 7 gives the
    // default case, so the text is " 7 ".
    switch (r % 4) {
      case 0: end = std::to_chars(buffer, buffer + 32, r % 100).ptr; break;
      case 1:
        *end++ = '-';
        end = std::to_chars(end, buffer + 32, r % 1'000'000).ptr;
        break;
      case 2: end = std::to_chars(buffer, buffer + 32, (r * r) >> 1).ptr; break;
      default:
        *end++ = ' ';
        // The limit is buffer + 31, not + 32, so the trailing space written next still lands
        // inside the 32-byte buffer.
        end = std::to_chars(end, buffer + 31, r % 100'000).ptr;
        *end++ = ' ';
        break;
    }
    // The text is taken as the range [buffer, end), so no terminating null is written or needed.
    texts.emplace_back(buffer, end);
  }
  return texts;
}

// Four float shapes: two fixed decimals of a fraction of sevenths, 17 significant digits in
// general form, small negative values in scientific form, and bare integers below 1000.
std::vector<std::string> float_texts(Lcg& rng) {
  std::vector<std::string> texts;
  char buffer[64];
  for (size_t i = 0; i < kPoolSize; ++i) {
    const uint64_t r = rng.next();
    char* end = buffer;
    switch (r % 4) {
      case 0:
        end = std::to_chars(buffer, buffer + 64, static_cast<double>(r % 100000) / 7,
                            std::chars_format::fixed, 2).ptr;
        break;
      case 1:
        end = std::to_chars(buffer, buffer + 64, static_cast<double>(r) / 3.0,
                            std::chars_format::general, 17).ptr;
        break;
      case 2:
        *end++ = '-';
        // (r % 997) * 1e-9 is at most 996e-9, so with the leading minus the text looks like
        // "-9.960000e-07".
        end = std::to_chars(end, buffer + 64, static_cast<double>(r % 997) * 1e-9,
                            std::chars_format::scientific, 6).ptr;
        break;
      default: end = std::to_chars(buffer, buffer + 64, r % 1000).ptr; break;
    }
    texts.emplace_back(buffer, end);
  }
  return texts;
}

// Years run from 1900 to 2099, months from 1 to 12 and days from 1 to 28, so every date exists in
// every month. r % 3 picks a "Z" zone, a "+05:30" offset or no zone.
std::vector<std::string> date_texts(Lcg& rng) {
  std::vector<std::string> texts;
  char buffer[64];
  for (size_t i = 0; i < kPoolSize; ++i) {
    const uint64_t r = rng.next();
    const char* zone = r % 3 == 0 ? "Z" : r % 3 == 1 ? "+05:30" : "";
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%s", static_cast<int>(1900 + r % 200),
                  static_cast<int>(1 + r / 7 % 12), static_cast<int>(1 + r / 101 % 28), zone);
    texts.emplace_back(buffer);
  }
  return texts;
}

// Best of kRuns, in millions of texts per second.
double measure(const std::vector<std::string>& texts, const SimpleType& type) {
  // The views are built once, outside the timed loop, so making them is not counted.
  std::vector<std::string_view> views(texts.begin(), texts.end());
  double best = 0;
  uint64_t checksum = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kReadsPerRun; ++i) {
      const auto value = quorbin::core::read_scalar(views[i % kPoolSize], type, "f");
      checksum += value.has_value() ? static_cast<uint64_t>(value->kind()) : 7;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Reads per second in millions. For example, 10,000,000 reads in 0.5 s gives 20.0. The max
    // keeps the fastest run.
    best = std::max(best, static_cast<double>(kReadsPerRun) / elapsed.count() / 1e6);
  }
  // Consumed so the reads cannot be optimised away.
  if (checksum == 0) std::puts("");
  return best;
}

}  // namespace

int main() {
  using Kind = SimpleType::Kind;
  // One generator feeds all three pools in this order. Reordering the calls changes which texts
  // each kind gets, so results compare across builds only if the order stays.
  Lcg rng;
  const auto ints = int_texts(rng);
  const auto floats = float_texts(rng);
  const auto dates = date_texts(rng);
  std::printf("Int    %6.1f M/s\n", measure(ints, SimpleType::of(Kind::Int)));
  std::printf("Float  %6.1f M/s\n", measure(floats, SimpleType::of(Kind::Float)));
  std::printf("Date   %6.1f M/s\n", measure(dates, SimpleType::of(Kind::Date)));
  return 0;
}
