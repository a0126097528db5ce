// JSON parse and write throughput on a generated 10 MB document of records
// like the store's files (state manifests, drafts): our Value and writers
// against nlohmann-json, RapidJSON and simdjson, in one run. Prints MB/s per
// library and the ratios to RapidJSON at the end.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "interleaved_runs.h"
#include "mbps_reporter.h"
#include "norle/json/read_value.h"
#include "norle/json/value.h"
#include "norle/json/writer.h"

namespace {

using norle::json::TextWriter;

// A generator with a fixed seed, so each run of the same binary builds the same document and its
// figures can be compared with an earlier run's. The writers below share one instance by
// reference: adding, dropping or moving a single draw changes the random data that follows it, and
// with it the document's size.
class Rng {
 public:
  std::uint64_t next() {
    // The state only steps by an odd constant, wrapping at 64 bits, so it takes every 64-bit value
    // before it repeats. The shifts and multiplications below then spread those bits over the
    // result.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1, so callers add an offset where zero won't do, as in 1 + below(6) for one to
  // six. n must not be zero, since the remainder would be undefined.
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_ = 42;
};

// The mix makes strings costly in different ways: plain ASCII, UTF-8 sequences of two, three and
// four bytes, and quotes, tabs and newlines that JSON must escape. When adding a word, mind that a
// \x escape swallows any hex digits after it, so a letter from a to f can't follow one directly.
const char* const kWords[] = {"the",
                              "symbol",
                              "returns",
                              "value",
                              "parse",
                              "state",
                              "draft",
                              "merge",
                              "stitch",
                              "workstream",
                              "file",
                              "segment",
                              "changeset",
                              "applies",
                              "when",
                              "a",
                              "of",
                              "caf\xC3\xA9",
                              "na\xC3\xAFve",
                              "\xE2\x80\x9Cquoted\xE2\x80\x9D",
                              "fn()",
                              "x\"y",
                              "tab\there",
                              "{",
                              "}",
                              "\xF0\x9F\x98\x80",
                              "line\n",
                              "path/to",
                              "12",
                              "error"};
const char* const kKinds[] = {"function", "method", "struct", "impl", "const", "trivia"};
const char* const kStatus[] = {"parsed", "parsed_with_errors", "opaque", "binary"};

// Builds 64 lowercase hex digits from four 64-bit draws, sixteen digits from each.
std::string hash(Rng& rng) {
  static const char hex[] = "0123456789abcdef";
  std::string h(64, '0');
  for (int i = 0; i < 64; i += 16) {
    std::uint64_t r = rng.next();
    // Takes the low four bits first, so a draw ending in 0x1A puts "a1" at the start of its group.
    // The order doesn't matter for random data, only that each digit gets its own four bits.
    for (int j = 0; j < 16; ++j) h[i + j] = hex[(r >> (4 * j)) & 0xF];
  }
  return h;
}

std::string path(Rng& rng) {
  return "src/module_" + std::to_string(rng.below(40)) + "/sub_" + std::to_string(rng.below(12)) +
         "/file_" + std::to_string(rng.below(1000)) + ".rs";
}

// Joins the given number of random words with single spaces; zero words give an empty string.
// Words that themselves hold braces, quotes or newlines end up inside the string, so a parser
// can't find structure by looking for those bytes alone.
std::string text(Rng& rng, std::size_t words) {
  std::string t;
  for (std::size_t i = 0; i < words; ++i) {
    if (i != 0) t += ' ';
    t += kWords[rng.below(std::size(kWords))];
  }
  return t;
}

// Writes one complete object as a value, so inside an object the caller must have written the key
// first, as segment() does with "id". The file path is passed in, not drawn, so it repeats in each
// segment of the same file.
void symbol_id(TextWriter& w, Rng& rng, const std::string& file) {
  w.begin_object();
  w.key("file");
  w.string(file);
  w.key("qualified_path");
  w.string("module_" + std::to_string(rng.below(50)) + "::item_" + std::to_string(rng.below(500)));
  w.key("kind");
  w.string(kKinds[rng.below(std::size(kKinds))]);
  w.end_object();
}

// Writes a segment and, by recursion, its children. Callers start at depth 0, and segments at
// depth 2 get an empty children array, so one top-level segment grows to at most 1 + 2 + 4 = 7
// segments.
void segment(TextWriter& w, Rng& rng, const std::string& file, int depth) {
  w.begin_object();
  w.key("kind");
  w.string("symbol");
  w.key("id");
  symbol_id(w, rng, file);
  w.key("hash");
  w.string(hash(rng));
  w.key("sig_hash");
  // About one in three is null, so that readers meet both types under the same key.
  if (rng.below(3) == 0)
    w.null();
  else
    w.string(hash(rng));
  w.key("lines");
  w.begin_array();
  w.u64(rng.below(5000));
  w.u64(rng.below(5000));
  w.end_array();
  w.key("footer");
  w.string(rng.below(4) == 0 ? text(rng, 3) : "");
  w.key("children");
  w.begin_array();
  if (depth < 2) {
    // The child count is drawn once, in the loop's initializer. Drawn in the condition it would
    // change on each pass and use up further values of the stream.
    for (std::uint64_t i = 0, n = rng.below(3); i < n; ++i) segment(w, rng, file, depth + 1);
  }
  w.end_array();
  w.end_object();
}

// Writes one entry of the "files" array. The path is drawn before anything is written because it's
// needed twice: as this entry's "path" and in the id of each segment below it.
void file_state(TextWriter& w, Rng& rng) {
  std::string file = path(rng);
  w.begin_object();
  w.key("path");
  w.string(file);
  w.key("blob");
  w.string(hash(rng));
  w.key("status");
  w.string(kStatus[rng.below(std::size(kStatus))]);
  w.key("size");
  w.u64(rng.below(1 << 20));
  w.key("mtime_ns");
  // Nineteen-digit integers, below 1.8e18 and so within a signed 64-bit range, but beyond the 2^53
  // up to which a double holds every integer exactly. A parser has to keep them as integers to
  // preserve them.
  w.u64(1700000000000000000ULL + rng.below(100000000000000000ULL));
  w.key("executable");
  w.boolean(rng.below(10) == 0);
  w.key("segments");
  w.begin_array();
  for (std::uint64_t i = 0, n = 1 + rng.below(6); i < n; ++i) segment(w, rng, file, 0);
  w.end_array();
  w.key("withheld");
  w.null();
  w.end_object();
}

// Writes one entry of the "drafts" array. Its long text contents balance the file entries, which
// are mostly short keys, hashes and small numbers; "meta" adds the document's only fractional and
// negative numbers.
void draft(TextWriter& w, Rng& rng) {
  w.begin_object();
  w.key("base_head");
  w.string(hash(rng));
  w.key("updated_at");
  // The minute is 10 to 59, so it has two digits without any padding.
  w.string("2024-05-01T12:" + std::to_string(10 + rng.below(50)) + ":00.005Z");
  w.key("ops");
  w.begin_array();
  for (std::uint64_t i = 0, n = 1 + rng.below(8); i < n; ++i) {
    w.begin_object();
    // Each operation is an object with a single key that names its kind, chosen with even odds. An
    // edit carries 20 to 219 words of content, a created file 50 to 449.
    if (rng.below(2) == 0) {
      w.key("TextEdit");
      w.begin_object();
      w.key("path");
      w.string(path(rng));
      for (const char* k : {"start_line", "start_col", "end_line", "end_col"}) {
        w.key(k);
        w.u64(rng.below(2000));
      }
      w.key("content");
      w.string(text(rng, 20 + rng.below(200)));
      w.key("hash");
      w.null();
      w.key("tag");
      w.null();
      w.end_object();
    } else {
      w.key("FileCreate");
      w.begin_object();
      w.key("path");
      w.string(path(rng));
      w.key("content");
      w.string(text(rng, 50 + rng.below(400)));
      w.key("seen_hash");
      w.string(hash(rng));
      w.end_object();
    }
    w.end_object();
  }
  w.end_array();
  w.key("meta");
  w.begin_object();
  w.key("score");
  // Up to three decimals, from 0 to 999.999: a draw of 123456 becomes 123.456.
  w.f64(static_cast<double>(rng.below(1000000)) / 1000.0);
  w.key("delta");
  // The cast comes before the minus sign, since negating the unsigned draw would wrap to a huge
  // positive number. The range is -99999 to 0.
  w.i64(-static_cast<std::int64_t>(rng.below(100000)));
  w.key("labels");
  w.begin_array();
  for (std::uint64_t i = 0, n = rng.below(4); i < n; ++i) w.string(text(rng, 1));
  w.end_array();
  w.end_object();
  w.end_object();
}

// A pretty document of about 10 MB, as the store writes its files.
const std::string& document() {
  // Built on the first call and kept for the rest of the program, so the references handed out
  // stay valid and every library gets the same bytes.
  static const std::string doc = [] {
    Rng rng;
    std::string out;
    TextWriter w(out, TextWriter::Layout::Pretty);
    w.begin_object();
    w.key("workstream");
    w.string("main");
    w.key("head");
    w.string(hash(rng));
    w.key("files");
    w.begin_array();
    // These two counts set the document's size; the summary prints what they come to.
    for (int i = 0; i < 1250; ++i) file_state(w, rng);
    w.end_array();
    w.key("drafts");
    w.begin_array();
    for (int i = 0; i < 320; ++i) draft(w, rng);
    w.end_array();
    w.end_object();
    return out;
  }();
  return doc;
}

// --- norle

norle::json::Value norle_value() {
  // Prepares the tree for the write benchmarks. Both the read and finish() have to succeed;
  // otherwise the program stops with the reader's message instead of timing the writing of a
  // broken tree.
  norle::json::TextReader r(document(), norle::json::TextReader::Input::Bytes);
  norle::json::Value v;
  if (!norle::json::read_value(r, v) || !r.finish()) {
    std::fprintf(stderr, "parse failed: %s\n", r.take_error().text().c_str());
    std::abort();
  }
  return v;
}

// The result lives inside the loop body, so each iteration pays for freeing the tree as well as
// for building it. The nlohmann and RapidJSON parse benchmarks are timed in the same way.
void BM_parse_norle(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = norle::json::parse_value(doc, norle::json::TextReader::Input::Bytes);
    benchmark::DoNotOptimize(v);
  }
  // Parse rates are counted in bytes of input, which is the same text for each library. Write
  // rates further down are counted in bytes of output.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

// One body for both layouts, with the layout fixed at compile time. Parsing happens before the
// loop and so stays out of the timing.
template <bool Pretty>
void BM_write_norle(benchmark::State& state) {
  const norle::json::Value v = norle_value();
  std::string out;  // reused, as RapidJSON's buffer is
  for (auto _ : state) {
    // Emptied before each write so that it ends up holding one document, whose size is read after
    // the loop. The string keeps its capacity, so later iterations needn't grow it again.
    out.clear();
    if (Pretty)
      norle::json::write_pretty(v, out);
    else
      norle::json::write_compact(v, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

// --- nlohmann-json (dump returns a new string each time)

void BM_parse_nlohmann(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

// The indent of 2 selects pretty output, while dump() without an argument writes everything on one
// line.
template <bool Pretty>
void BM_write_nlohmann(benchmark::State& state) {
  const auto j = nlohmann::json::parse(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = Pretty ? j.dump(2) : j.dump();
    // The string dies with the iteration, so its size is saved for the rate computed after the
    // loop.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// --- RapidJSON (default flags: no full-precision floats, no UTF-8 check)

void BM_parse_rapidjson(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // A new document each time, so setting up and releasing its allocator is part of the measured
    // cost. The length is passed along, which spares the parser from relying on a terminating
    // zero.
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    if (d.HasParseError()) std::abort();
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

// The writer is made anew for each pass because it tracks its nesting while it writes one
// document; only the buffer is carried over.
template <bool Pretty>
void BM_write_rapidjson(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(document().data(), document().size());
  rapidjson::StringBuffer sb;  // reused across iterations
  std::size_t bytes = 0;
  for (auto _ : state) {
    sb.Clear();
    if (Pretty) {
      rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
      // RapidJSON indents by four spaces unless told otherwise; two matches nlohmann's dump(2) and
      // keeps the amounts of output comparable.
      w.SetIndent(' ', 2);
      d.Accept(w);
    } else {
      rapidjson::Writer<rapidjson::StringBuffer> w(sb);
      d.Accept(w);
    }
    bytes = sb.GetSize();
    benchmark::DoNotOptimize(sb);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// --- simdjson (DOM; its parser is reused, as intended; to_string returns
// a new string; this version has no pretty writer)

void BM_parse_simdjson(benchmark::State& state) {
  // simdjson may read some bytes past the end of its input, so it gets a copy with padding, made
  // once before the timing.
  const simdjson::padded_string doc(document());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    // The element is only a view into the parser's own memory, valid until the next parse. Unlike
    // the benchmarks above, this one therefore has no tree to free in each iteration.
    simdjson::dom::element e;
    if (parser.parse(doc).get(e) != simdjson::SUCCESS) std::abort();
    benchmark::DoNotOptimize(e);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void BM_write_compact_simdjson(benchmark::State& state) {
  const simdjson::padded_string doc(document());
  simdjson::dom::parser parser;
  // The element refers to data held by the parser, so the parser must stay alive and must not
  // parse again while the loop writes.
  simdjson::dom::element e;
  if (parser.parse(doc).get(e) != simdjson::SUCCESS) std::abort();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = simdjson::to_string(e);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The names have the form operation/library, and the summary looks the results up by them. A
// renamed or added benchmark needs the same change in the lists in PrintSummary().
BENCHMARK(BM_parse_norle)->Name("parse/norle")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_nlohmann)->Name("parse/nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_rapidjson)->Name("parse/rapidjson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_simdjson)->Name("parse/simdjson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_norle<false>)->Name("compact/norle")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_nlohmann<false>)->Name("compact/nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_rapidjson<false>)->Name("compact/rapidjson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_compact_simdjson)->Name("compact/simdjson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_norle<true>)->Name("pretty/norle")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_nlohmann<true>)->Name("pretty/nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_rapidjson<true>)->Name("pretty/rapidjson")->Unit(benchmark::kMillisecond);

// The console report, then a summary of MB/s and ratios.
class SummaryReporter : public MbpsReporter {
 public:
  // Call it after the benchmarks have run, since it reads the rates gathered in the base class. It
  // prints one row per operation, with a column for each library and then our rate divided by each
  // other one.
  void PrintSummary() const {
    const char* const ops[] = {"parse", "compact", "pretty"};
    const char* const libs[] = {"norle", "nlohmann", "rapidjson", "simdjson"};
    std::printf("\n%-8s", "MB/s");
    for (const char* lib : libs) std::printf(" %10s", lib);
    std::printf("   norle/rapidjson  norle/nlohmann  norle/simdjson\n");
    for (const char* op : ops) {
      std::printf("%-8s", op);
      for (const char* lib : libs) {
        // A combination without a positive rate shows as a dash. That keeps the columns in place
        // when a filter on the command line leaves some benchmarks out.
        double v = get(op, lib);
        if (v > 0)
          std::printf(" %10.0f", v);
        else
          std::printf(" %10s", "-");
      }
      double ours = get(op, "norle");
      std::printf("   ");
      for (const char* lib : {"rapidjson", "nlohmann", "simdjson"}) {
        double other = get(op, lib);
        // Both rates must be positive, which also rules out a division by zero. Above 1 we are
        // faster: 900 against 600 MB/s prints 1.50x. The number's 14 places and the x fill the
        // same 15 as the dash.
        if (ours > 0 && other > 0)
          std::printf(" %14.2fx", ours / other);
        else
          std::printf(" %15s", "-");
      }
      std::printf("\n");
    }
    std::printf("(document: %.1f MB pretty)\n", static_cast<double>(document().size()) / 1e6);
  }

 private:
  double get(const std::string& op, const std::string& lib) const { return mbps(op + "/" + lib); }
};

}  // namespace

// An unknown flag ends the program before the document is generated. The reporter has to outlive
// the run, because the summary is printed from what it collected.
int main(int argc, char** argv) {
  if (!norle::bench::initialize_interleaved(argc, argv)) return 1;
  document();  // generated once, outside the timings
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
