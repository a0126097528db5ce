#include "norle/store/objects/last_state_pack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "norle/engine/state_build.h"
#include "norle/protocol/wire/pack.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/recent_states.h"
#include "norle/store/objects/state_objects.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

using protocol::FileState;
using protocol::StateFiles;
using protocol::WorkstreamState;
using test_support::read_text;

class LastStatePackTest : public test_support::StoreTest {
 protected:
  // States segmented from sources: a base of `files` files in three
  // languages, then one file changed, one added whose symbols bring names
  // ahead of the others, one removed.
  std::vector<SharedState> successive_states(int files) {
    engine::Contents contents;
    for (int i = 0; i < files; ++i) contents.emplace(source_key(i), source(i, "1"));
    std::vector<SharedState> states{state_of(contents)};
    contents[source_key(files / 2)] = source(files / 2, "2");
    states.push_back(state_of(contents));
    contents["a/first.rs"] = "pub trait T {}\nmacro_rules! m { () => {} }\n";
    states.push_back(state_of(contents));
    contents.erase(source_key(0));
    states.push_back(state_of(contents));
    return states;
  }

  static std::string source_key(int i) {
    static const char* const kExtensions[] = {".py", ".ts", ".rs"};
    return "src/f" + std::to_string(1000 + i) + kExtensions[i % 3];
  }
  static std::string source(int i, const std::string& version) {
    const std::string n = std::to_string(i);
    switch (i % 3) {
      case 0:
        // Methods short and long: their texts copied into their records or
        // referred to.
        return "class C" + n + ":\n    def m(self):\n        # " +
               std::string(static_cast<std::size_t>(i) * 3, '-') + "\n        return " + version +
               "\n\n\n" + "def f" + n + "():\n    pass\n";
      case 1:
        return "export interface I" + n + " { x: number }\nexport function f" + n +
               "(): number {\n  return " + version + ";\n}\n";
      default:
        return "pub struct S" + n + ";\nimpl S" + n + " {\n    pub fn f(&self) -> u32 { " +
               version + " }\n}\n";
    }
  }

  SharedState state_of(const engine::Contents& contents) {
    base::Result<WorkstreamState> state =
        engine::state_from_files(contents, FsStore(root_ / ".norle" / "objects"));
    EXPECT_TRUE(state.ok()) << state.error().to_string();
    return std::make_shared<const WorkstreamState>(std::move(*state));
  }

  // The pack of `state` written through `last` to `path` and noted there;
  // how many of its bytes were copied in `copied`.
  static std::string written(LastStatePack& last, const WorkstreamState& state,
                             const std::filesystem::path& path, std::uint64_t* copied = nullptr) {
    std::string pack;
    protocol::WrittenPack kept;
    const base::Status status = last.write(
        state,
        [&pack](std::string_view piece) {
          pack += piece;
          return base::ok_status();
        },
        kept);
    EXPECT_TRUE(status.ok()) << status.error().to_string();
    if (copied != nullptr) *copied = kept.copied_bytes;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << pack;
    last.note(path, state, std::move(kept));
    return pack;
  }
};

// Each stored state's cache pack holds the bytes of the pack encoded whole;
// what is known is the last pack's entries, and goes with the recent
// states.
TEST_F(LastStatePackTest, CachePacksCopiedFromTheLastOneAreTheWholePacks) {
  RecentStates recent;
  const Repo repo(root_, recent);
  for (const SharedState& state : successive_states(30)) {
    ASSERT_TRUE(store_state(repo, state).ok());
    EXPECT_EQ(read_text(cache_pack_path(repo.dir(), state->id)),
              *protocol::write_state_pack(*state));
    EXPECT_EQ(recent.last_pack().size(), state->files.size());
  }
  recent.clear();
  EXPECT_EQ(recent.last_pack().size(), 0u);
}

// After a one-file change all but that file's entry is copied; a pack that
// is gone, was replaced, was rewritten in place with other bytes of the
// same size, or was cut short since it was noted is not copied from, and
// the next pack is whole all the same.
TEST_F(LastStatePackTest, OnlyTheNotedFileIsCopiedFrom) {
  const std::vector<SharedState> states = successive_states(30);
  const std::string whole = *protocol::write_state_pack(*states[1]);
  const std::filesystem::path path = root_ / "last.pack";
  const auto other_bytes = [&] {
    std::string bytes = read_text(path);
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
    return bytes;
  };
  const std::vector<std::pair<std::string, std::function<void()>>> changes{
      {"as it was", [] {}},
      {"gone", [&] { std::filesystem::remove(path); }},
      {"replaced",
       [&] {
         const std::string bytes = other_bytes();
         std::filesystem::remove(path);
         std::ofstream(path, std::ios::binary) << bytes;
       }},
      {"rewritten in place",
       [&] {
         const std::string bytes = other_bytes();
         std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << bytes;
       }},
      {"cut short", [&] { std::filesystem::resize_file(path, 100); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    LastStatePack last;
    (void)written(last, *states[0], path);
    change();
    std::uint64_t copied = 0;
    EXPECT_TRUE(written(last, *states[1], root_ / "next.pack", &copied) == whole);
    if (what == "as it was") {
      EXPECT_GT(copied, whole.size() * 9 / 10);
    } else {
      EXPECT_EQ(copied, 0u);
    }
  }
}

// An entry answers for the very file state it was written from: another
// of the same file hash, under another path or of another status, is
// encoded.
TEST_F(LastStatePackTest, EntriesAreNotSharedByFilesOfTheSameHash) {
  const SharedState first = state_of({{"a.py", "def f():\n    return 1\n"}});
  FileState moved = *first->files.at("a.py");
  moved.path = "b.py";
  FileState reparsed = *first->files.at("a.py");
  reparsed.status = protocol::FileStatus::ParsedWithErrors;
  ASSERT_EQ(moved.hash(), first->files.at("a.py")->hash());
  ASSERT_EQ(reparsed.hash(), first->files.at("a.py")->hash());
  for (const FileState* file : {&moved, &reparsed}) {
    LastStatePack last;
    ASSERT_EQ(written(last, *first, root_ / "first.pack"), *protocol::write_state_pack(*first));
    StateFiles files{{file->path, std::make_shared<const FileState>(*file)}};
    const WorkstreamState state = WorkstreamState::from_files(files);
    std::uint64_t copied = 0;
    EXPECT_EQ(written(last, state, root_ / "second.pack", &copied),
              *protocol::write_state_pack(state));
    EXPECT_EQ(copied, 0u);
  }
}

// Writers on several threads, each noting its own packs: each pack is
// whole.
TEST_F(LastStatePackTest, WritersOnSeveralThreadsShareTheLastPack) {
  const std::vector<SharedState> states = successive_states(30);
  std::vector<std::string> whole;
  for (const SharedState& state : states) whole.push_back(*protocol::write_state_pack(*state));
  LastStatePack last;
  std::vector<std::thread> writers;
  std::vector<int> faults(4, 0);
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (std::size_t i = 0; i < states.size(); ++i) {
          const std::size_t at = (i + static_cast<std::size_t>(t)) % states.size();
          const std::filesystem::path path =
              root_ / ("t" + std::to_string(t) + "-" + std::to_string(round * 10 + i) + ".pack");
          faults[static_cast<std::size_t>(t)] += written(last, *states[at], path) != whole[at];
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(faults, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace norle::store
