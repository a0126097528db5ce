// Adding after one edited file in a 10 000-file checkout (open the
// workspace, take the locks, add, release), beside the same steps with no
// file changed and the disk scan alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "norle/config/run_context.h"
#include "norle/engine/state_build.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/repo.h"
#include "norle/store/objects/state_objects.h"
#include "norle/workspace/workspace.h"

namespace {

namespace fs = std::filesystem;
using norle::workspace::Workspace;

constexpr int kFiles = 10000;
constexpr int kFilesPerFolder = 100;

// Only f0 takes the factor; f1 to f7 multiply by n * 31 + f, which for n 5000 gives 155001 to
// 155007. Two texts for the same n with different factors thus differ in one number, in the first
// function.
std::string file_text(int n, int factor) {
  std::string text;
  for (int f = 0; f < 8; ++f) {
    text += "fn f" + std::to_string(f) + "(x: u64) -> u64 {\n    x.wrapping_mul(" +
            std::to_string(f == 0 ? factor : n * 31 + f) + ")\n}\n\n";
  }
  return text;
}

std::string key_of(int n) {
  return "src/module_" + std::to_string(n / kFilesPerFolder) + "/file_" + std::to_string(n) + ".rs";
}

// A checkout of kFiles Rust files whose state is the head of "main", with
// the disk index and the rendering recorded by a first add. Removed at exit.
struct Checkout {
  // Holds both the checkout and the folder HOME names, so removing it clears whatever was written
  // in either.
  fs::path top;
  fs::path root;
  norle::config::RtContextPtr ctx;
  std::optional<norle::config::RtGuard> guard;
  norle::store::SharedState head;

  Checkout() {
    std::string pattern = (fs::temp_directory_path() / "add-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    top = pattern;
    root = top / "checkout";
    fs::create_directories(root / ".norle");
    ctx = std::make_shared<norle::config::RtContext>(
        "add-bench",
        norle::config::RtEnv{
            {"NORLE_AGENT", "bench"}, {"NORLE_USER", "ann"}, {"HOME", (top / "home").string()}});
    guard.emplace(norle::config::rt_enter(ctx));

    norle::engine::Contents contents;
    for (int n = 0; n < kFiles; ++n) {
      const std::string key = key_of(n);
      fs::create_directories((root / key).parent_path());
      std::string text = file_text(n, 1);
      std::ofstream(root / key, std::ios::binary) << text;
      // The text is moved only after it went to disk, and the same bytes go to both places, so
      // disk and head agree at the start.
      contents.emplace(key, std::move(text));
    }
    const auto repo = std::make_shared<const norle::store::Repo>(root);
    if (!repo->write_format_version().ok()) std::abort();
    const norle::store::Actor actor{"ann", "bench", std::nullopt};
    const norle::store::LocalBackend local(repo);
    if (!local.create_workstream(actor, norle::store::CreateRequest{"main", std::nullopt, {}})
             .ok()) {
      std::abort();
    }
    const norle::store::FsStore store(repo->objects_dir());
    head = std::make_shared<const norle::protocol::WorkstreamState>(
        std::move(*norle::engine::state_from_files(contents, store)));
    // The state is stored before the record of main names it as head, so the record doesn't point
    // at an id the store lacks.
    if (!norle::store::store_state(*repo, head).ok()) std::abort();
    norle::protocol::WorkstreamMeta meta = *norle::store::find_workstream_meta(*repo, "main");
    meta.head = head->id;
    if (!norle::store::save_workstream_meta(*repo, meta).ok()) std::abort();
    if (!add().ok()) std::abort();
  }
  ~Checkout() {
    guard.reset();
    fs::remove_all(top);
  }

  // Opens a new Workspace for each call, so the cost of opening is part of every timed add. The
  // locks are released whether the add succeeded or not, and its result is handed back after that.
  norle::base::Result<norle::workspace::AddReport> add() const {
    auto ws = Workspace::open(root);
    if (!ws.ok()) return ws.error();
    if (norle::base::Status locked = ws->acquire_locks(); !locked.ok()) return locked.error();
    auto report = ws->add({});
    ws->release_locks();
    return report;
  }
};

Checkout& checkout() {
  // Built by the first benchmark that asks, before its timed loop, and shared by the others, so
  // each must leave the files as it found them.
  static Checkout instance;
  return instance;
}

void BM_AddOneEditedFile(benchmark::State& state) {
  const Checkout& c = checkout();
  const fs::path file = c.root / key_of(kFiles / 2);
  int round = 0;
  for (auto _ : state) {
    // Every other round puts the file back, so each add has one change.
    ++round;
    // The temporary stream is closed at the end of this statement, so the new bytes are in the
    // file before the add looks at it.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << file_text(kFiles / 2, round % 2 == 1 ? 100003 : 1);
    auto report = c.add();
    if (!report.ok() || report->empty()) {
      state.SkipWithError("add failed");
      break;
    }
    benchmark::DoNotOptimize(report);
  }
  state.counters["files"] = kFiles;
}

void BM_AddNoChange(benchmark::State& state) {
  const Checkout& c = checkout();
  for (auto _ : state) {
    auto report = c.add();
    if (!report.ok() || !report->empty()) {
      state.SkipWithError("add failed");
      break;
    }
  }
  state.counters["files"] = kFiles;
}

void BM_NoChangeScan(benchmark::State& state) {
  const Checkout& c = checkout();
  for (auto _ : state) {
    auto ws = Workspace::open(c.root);
    // Both arms must have one type, so the error from opening is wrapped as a scan result. No
    // locks are taken here.
    auto scan =
        ws.ok() ? ws->scan_disk(*c.head) : norle::base::Result<norle::store::DiskScan>(ws.error());
    if (!scan.ok() || !scan->changed.empty()) {
      state.SkipWithError("scan failed");
      break;
    }
  }
  state.counters["files"] = kFiles;
}

// The count must be even: after round 20 the file is back at factor 1. After an odd count the next
// repetition would write 100003 over 100003, get an empty report and stop with an error.
BENCHMARK(BM_AddOneEditedFile)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(BM_AddNoChange)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(BM_NoChangeScan)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

}  // namespace
