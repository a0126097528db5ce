// Typed JSON reading and writing: a generated 10 MB state-manifest-like
// document of described records read from text straight into typed values
// (no tree) and written back compact and pretty, beside the DOM parse and
// the compact dump of nlohmann-json, RapidJSON and simdjson on the same
// text, in the same run. Prints MB/s and the ratios at the end.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "interleaved_runs.h"
#include "mbps_reporter.h"
#include "norle/json/json.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/states/symbol_id_json.h"

namespace bench {

using norle::protocol::AgentInfo;
using norle::protocol::ChangeRequestOrigin;
using norle::protocol::Hash;
using norle::protocol::SymbolId;
using norle::protocol::SymbolKind;

// The values must run from 0 without gaps, because file() casts a draw of 0 to 3 to this type. A
// new enumerator needs an entry in describe() and a higher bound there.
enum class Status : std::uint8_t { Parsed, ParsedWithErrors, Opaque, Binary };
// The Tag parameter is there for overload choice only. Since its template argument is a type of
// this namespace, argument-dependent lookup can find the function from the library's code, so it
// belongs in the same namespace as the type it describes.
constexpr auto describe(norle::json::Tag<Status>) {
  using S = Status;
  return norle::json::schema::unit_enum<S>(
      "Status", {{S::Parsed, "parsed", "Parsed"},
                 {S::ParsedWithErrors, "parsed_with_errors", "ParsedWithErrors"},
                 {S::Opaque, "opaque", "Opaque"},
                 {S::Binary, "binary", "Binary"}});
}

// A tree node that owns its children by value; a vector may name the type before it is complete.
// The optional members and the empty strings and lists give the reader records of varying shape.
struct Node {
  std::optional<SymbolId> id;
  std::string text;
  std::string footer;
  Hash body_hash;
  std::optional<Hash> sig_hash;
  std::vector<Node> children;
};
// Ties each JSON name to a member by pointer, so renaming a member leaves the text unchanged,
// while changing a string here changes the format. The same description serves reading and
// writing.
constexpr auto describe(norle::json::Tag<Node>) {
  using N = Node;
  using namespace norle::json::schema;
  return record<N>("Node", def("id", &N::id).omit_if_none(), req("text", &N::text),
                   def("footer", &N::footer).omit_if_empty(), req("body_hash", &N::body_hash),
                   def("sig_hash", &N::sig_hash).omit_if_none(),
                   def("children", &N::children).omit_if_empty());
}

// One entry of the manifest, combining plain fields, a tree of nodes and two record types from the
// protocol library, so the benchmark covers real descriptions as well as the ones defined here.
struct File {
  std::string path;
  Status status = Status::Parsed;
  std::uint64_t size = 0;
  std::vector<Node> segments;
  std::optional<Hash> blob;
  std::optional<AgentInfo> agent;
  ChangeRequestOrigin origin;
};
constexpr auto describe(norle::json::Tag<File>) {
  using F = File;
  using namespace norle::json::schema;
  return record<F>("File", req("path", &F::path), def("status", &F::status), req("size", &F::size),
                   req("segments", &F::segments), def("blob", &F::blob).omit_if_none(),
                   def("agent", &F::agent), req("origin", &F::origin));
}

// The root of the document. manifest() fills it with positional braces, so the order of these
// members matters.
struct Manifest {
  std::string workstream;
  Hash head;
  std::vector<File> files;
};
constexpr auto describe(norle::json::Tag<Manifest>) {
  using M = Manifest;
  using namespace norle::json::schema;
  return record<M>("Manifest", req("workstream", &M::workstream), req("head", &M::head),
                   req("files", &M::files));
}

}  // namespace bench

namespace {

using namespace bench;

// The seed is fixed, so the same binary generates the same manifest on each run. One instance is
// passed through all the generators below, and a draw added in one of them shifts all the random
// values that come later.
class Rng {
 public:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be zero.
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_ = 7;
};

// Source-like fragments, several of which need escaping in JSON (quotes, a backslash, a tab, a
// newline) or hold multi-byte UTF-8. They keep the string paths from being measured on plain ASCII
// alone.
const char* const kWords[] = {"fn",
                              "let",
                              "value",
                              "parse",
                              "state",
                              "return",
                              "match",
                              "self",
                              "=>",
                              "{",
                              "}",
                              "caf\xC3\xA9",
                              "\"quoted\"",
                              "tab\there",
                              "line\n",
                              "x\\y",
                              "\xF0\x9F\x98\x80",
                              "0",
                              "42"};

// Uses one draw per byte and keeps its low eight bits: a draw ending in 0x1A3 gives 0xA3.
Hash random_hash(Rng& rng) {
  Hash h;
  for (auto& b : h.bytes) b = static_cast<std::uint8_t>(rng.next());
  return h;
}

// Puts a space between words but none at the ends; n of 0 gives an empty string.
std::string words(Rng& rng, std::size_t n) {
  std::string t;
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) t += ' ';
    t += kWords[rng.below(std::size(kWords))];
  }
  return t;
}

// Builds a node and, by recursion, its children. Callers start at depth 0 and nodes at depth 2 are
// leaves, so one top-level node holds at most 1 + 3 + 9 = 13 nodes.
Node node(Rng& rng, const std::string& file, int depth) {
  Node n;
  // Two nodes in three get an id, which repeats the path of the file they belong to.
  if (rng.below(3) != 0) {
    n.id = SymbolId{file, "module::item_" + std::to_string(rng.below(500)),
                    static_cast<SymbolKind>(rng.below(25))};
  }
  n.text = words(rng, 5 + rng.below(60));
  // The depth is tested first, so a node at depth 2 makes no draw here. Above that, half of the
  // nodes get one to three children, and only those get a footer; the others leave both members
  // empty.
  if (depth < 2 && rng.below(2) == 0) {
    for (std::uint64_t i = 0, k = 1 + rng.below(3); i < k; ++i)
      n.children.push_back(node(rng, file, depth + 1));
    n.footer = "}\n";
  }
  n.body_hash = random_hash(rng);
  if (rng.below(2) == 0) n.sig_hash = random_hash(rng);
  return n;
}

// Fills one file with one to six node trees. The path is set first because the nodes copy it into
// their ids.
File file(Rng& rng) {
  File f;
  f.path = "src/module_" + std::to_string(rng.below(40)) + "/file_" +
           std::to_string(rng.below(1000)) + ".rs";
  f.status = static_cast<Status>(rng.below(4));
  f.size = rng.below(1 << 20);
  for (std::uint64_t i = 0, k = 1 + rng.below(6); i < k; ++i)
    f.segments.push_back(node(rng, f.path, 0));
  // About a quarter of the files have a blob and a third an agent, whose model is in turn present
  // half of the time. The reader thus meets optional values both set and unset, at two levels.
  if (rng.below(4) == 0) f.blob = random_hash(rng);
  if (rng.below(3) == 0)
    f.agent = AgentInfo{"bot", rng.below(2) ? std::optional<std::string>("model-1") : std::nullopt};
  // Picks one of three alternatives with about equal odds; default takes the draw of 2. They carry
  // a string with a hash, a hash alone, and nothing, so the reader has to handle differently
  // shaped values for one field.
  switch (rng.below(3)) {
    case 0:
      f.origin.v = ChangeRequestOrigin::Inherit{"main", random_hash(rng)};
      break;
    case 1:
      f.origin.v = ChangeRequestOrigin::Revert{random_hash(rng)};
      break;
    default:
      f.origin.v = ChangeRequestOrigin::Unknown{};
      break;
  }
  return f;
}

// Grows the manifest until its pretty text reaches ten million bytes. It is built once and kept,
// as the source of the text and as the value that the typed write benchmarks serialize.
const Manifest& manifest() {
  static const Manifest m = [] {
    Rng rng;
    Manifest out{"main", random_hash(rng), {}};
    std::string probe;
    // The probe starts empty, so at least one batch is added. Each pass serializes the whole
    // manifest again to learn its true size; batches of 200 files keep those passes few, and the
    // result overshoots by less than one batch.
    while (probe.size() < 10'000'000) {
      for (int i = 0; i < 200; ++i) out.files.push_back(file(rng));
      probe.clear();
      norle::json::to_pretty(out, probe);
    }
    return out;
  }();
  return m;
}

// The pretty text of the manifest, as the store writes its files.
const std::string& document() {
  // Made once from the manifest, so the text that is parsed and the values that are written
  // describe the same data.
  static const std::string doc = [] {
    std::string out;
    norle::json::to_pretty(manifest(), out);
    return out;
  }();
  return doc;
}

// Goes from text to a filled Manifest without a tree in between. The result is destroyed inside
// the loop, so freeing its strings and vectors is part of the time.
void BM_read_typed(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto m = norle::json::from_bytes<Manifest>(doc);
    // Stops the program on a failed read, since an early error would otherwise pass for a very
    // fast one.
    if (!m.ok()) std::abort();
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

// Writes the generated manifest itself, so nothing needs parsing first. The string is cleared but
// keeps its capacity, and the rate counts the bytes of the last output, which is the same in each
// iteration.
template <bool Pretty>
void BM_write_typed(benchmark::State& state) {
  const Manifest& m = manifest();
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (Pretty)
      norle::json::to_pretty(m, out);
    else
      norle::json::to_compact(m, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

// Reads the same text into our generic tree, which shows what going straight to typed values
// gains.
void BM_parse_value(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = norle::json::parse_value(doc, norle::json::Input::Bytes);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void BM_parse_nlohmann(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

// Parses once before the loop and times only the compact dump, including the allocation of its new
// string.
void BM_dump_nlohmann(benchmark::State& state) {
  const auto j = nlohmann::json::parse(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = j.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The document is created and destroyed in each iteration, so its memory is part of the cost, as
// it is for the typed read.
void BM_parse_rapidjson(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    if (d.HasParseError()) std::abort();
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void BM_dump_rapidjson(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(document().data(), document().size());
  rapidjson::StringBuffer sb;
  std::size_t bytes = 0;
  // Clears the text but keeps the buffer's memory, much as the reused string in BM_write_typed
  // does.
  for (auto _ : state) {
    sb.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    d.Accept(w);
    bytes = sb.GetSize();
    benchmark::DoNotOptimize(sb);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// simdjson needs padding after its input, so the text is copied into a padded string before the
// timing. The parser keeps its buffers between iterations, and each element is a view into them.
void BM_parse_simdjson(benchmark::State& state) {
  const simdjson::padded_string doc(document());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element e;
    if (parser.parse(doc).get(e) != simdjson::SUCCESS) std::abort();
    benchmark::DoNotOptimize(e);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void BM_dump_simdjson(benchmark::State& state) {
  const simdjson::padded_string doc(document());
  simdjson::dom::parser parser;
  // A view into the parser's memory: the parser must outlive it and must not parse anything else
  // during the loop.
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

// The summary finds its results by these operation/library names, so a change here has to be
// repeated in PrintSummary().
BENCHMARK(BM_read_typed)->Name("read/norle-typed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_value)->Name("read/norle-value")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_nlohmann)->Name("read/nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_rapidjson)->Name("read/rapidjson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_simdjson)->Name("read/simdjson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_typed<false>)->Name("write/norle-typed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dump_nlohmann)->Name("write/nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dump_rapidjson)->Name("write/rapidjson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dump_simdjson)->Name("write/simdjson")->Unit(benchmark::kMillisecond);
// Appears only in the console report, as the summary's table covers just read and write.
BENCHMARK(BM_write_typed<true>)->Name("pretty/norle-typed")->Unit(benchmark::kMillisecond);

class SummaryReporter : public MbpsReporter {
 public:
  // Prints the table, then the two ratios with their targets. The targets are text only: missing
  // one doesn't change the program's exit code.
  void PrintSummary() const {
    std::printf("\n%-7s %12s %12s %12s %12s %12s\n", "MB/s", "norle-typed", "norle-value",
                "nlohmann", "rapidjson", "simdjson");
    for (const char* op : {"read", "write"}) {
      std::printf("%-7s", op);
      for (const char* lib : {"norle-typed", "norle-value", "nlohmann", "rapidjson", "simdjson"}) {
        const double v = get(op, lib);
        // Cells without a positive rate become a dash. write/norle-value is one of them, as no
        // benchmark is registered under that name.
        if (v > 0)
          std::printf(" %12.0f", v);
        else
          std::printf(" %12s", "-");
      }
      std::printf("\n");
    }
    const double typed = get("read", "norle-typed");
    // The two ratios point in opposite directions. Here our rate is on top and higher is better,
    // so 1100 against 1000 MB/s gives 1.10x; in the next one it is below and lower is better, so
    // 3000 against our 1000 gives 3.00x.
    std::printf("typed read / rapidjson DOM parse: %.2fx (target at least 1.1)\n",
                typed / get("read", "rapidjson"));
    std::printf("simdjson DOM parse / typed read: %.2fx (target at most 3)\n",
                get("read", "simdjson") / typed);
    std::printf("(document: %.1f MB pretty, %zu files)\n",
                static_cast<double>(document().size()) / 1e6, manifest().files.size());
  }

 private:
  double get(const std::string& op, const std::string& lib) const { return mbps(op + "/" + lib); }
};

}  // namespace

// Generating the document also builds the manifest, so both exist before the first benchmark
// starts. The summary comes after the run, when the reporter has the rates.
int main(int argc, char** argv) {
  if (!norle::bench::initialize_interleaved(argc, argv)) return 1;
  document();  // generated once, outside the timings
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
