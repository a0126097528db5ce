/*
 * Measures how fast norle::base::is_valid_utf8 checks a text of about one mebibyte, once for text
 * that is nearly all ASCII and once for text dense in multi-byte characters. Each benchmark builds
 * its text once and hands it to a shared loop, which reports bytes per second.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "norle/base/utf8.h"

namespace {

// A lower bound: the builders append whole lines until they reach it, so no character is cut in
// half and the text stays valid.
constexpr std::size_t kSize = 1 << 20;

// Source-code-like text: ASCII with an occasional accented letter.
std::string mostly_ascii_text() {
  const std::string line = "    let name = format!(\"{}: {}\", key, value); // caf\xC3\xA9\n";
  std::string text;
  while (text.size() < kSize) text += line;
  return text;
}

// Text where most characters take two to four bytes.
std::string mixed_text() {
  const std::string piece =
      "ab \xC3\xA9\xC3\xBC \xD0\xBF\xD1\x80\xD0\xB8 \xE2\x82\xAC\xE6\x97\xA5"
      "\xE6\x9C\xAC \xF0\x9F\x98\x80\xF0\x9F\x9A\x80\n";
  std::string text;
  while (text.size() < kSize) text += piece;
  return text;
}

void run_validation(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    bool valid = norle::base::is_valid_utf8(text);
    benchmark::DoNotOptimize(valid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_IsValidUtf8MostlyAscii(benchmark::State& state) {
  static const std::string text = mostly_ascii_text();
  run_validation(state, text);
}
BENCHMARK(BM_IsValidUtf8MostlyAscii);

void BM_IsValidUtf8Mixed(benchmark::State& state) {
  static const std::string text = mixed_text();
  run_validation(state, text);
}
BENCHMARK(BM_IsValidUtf8Mixed);

}  // namespace
