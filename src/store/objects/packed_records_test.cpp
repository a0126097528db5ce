#include "norle/store/objects/packed_records.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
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

class PackedRecordsTest : public test_support::StoreTest {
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

  // The pack written through `records`, in pieces.
  static std::string written(PackedRecords& records, const WorkstreamState& state) {
    std::string pack;
    const base::Status status = records.write_state_pack(state, [&pack](std::string_view piece) {
      pack += piece;
      return base::ok_status();
    });
    EXPECT_TRUE(status.ok()) << status.error().to_string();
    return pack;
  }
};

// Each stored state's cache pack holds the bytes of the pack encoded whole;
// the records kept are those of the last pack's files, and go with the
// recent states.
TEST_F(PackedRecordsTest, CachePacksFromKeptRecordsAreTheWholePacks) {
  RecentStates recent;
  const Repo repo(root_, recent);
  for (const SharedState& state : successive_states(30)) {
    ASSERT_TRUE(store_state(repo, state).ok());
    EXPECT_EQ(read_text(cache_pack_path(repo.dir(), state->id)),
              *protocol::write_state_pack(*state));
    EXPECT_EQ(recent.packed_records().size(), state->files.size());
  }
  EXPECT_GT(recent.packed_records().held_bytes(), 0u);
  recent.clear();
  EXPECT_EQ(recent.packed_records().size(), 0u);
  EXPECT_EQ(recent.packed_records().held_bytes(), 0u);
}

// Within the bound, the records of the first files in key order are kept,
// pack after pack; the packs stay whole.
TEST_F(PackedRecordsTest, RecordsStayWithinTheirBound) {
  const std::vector<SharedState> states = successive_states(30);
  PackedRecords everything;
  (void)written(everything, *states[0]);
  const std::size_t bound = everything.held_bytes() / 3;
  PackedRecords bounded(bound);
  std::size_t kept = 0;
  for (const SharedState& state : states) {
    EXPECT_EQ(written(bounded, *state), *protocol::write_state_pack(*state));
    EXPECT_LE(bounded.held_bytes(), bound);
    EXPECT_GT(bounded.size(), 0u);
    EXPECT_LT(bounded.size(), state->files.size());
    if (kept != 0) {
      EXPECT_NEAR(static_cast<double>(bounded.size()), static_cast<double>(kept), 2.0);
    }
    kept = bounded.size();
  }
  PackedRecords none(0);
  EXPECT_EQ(written(none, *states[1]), *protocol::write_state_pack(*states[1]));
  EXPECT_EQ(none.size(), 0u);
}

// A record answers for the very file state it was encoded from: another of
// the same file hash, under another path or of another status, gets its
// own.
TEST_F(PackedRecordsTest, RecordsAreNotSharedByFilesOfTheSameHash) {
  const SharedState first = state_of({{"a.py", "def f():\n    return 1\n"}});
  FileState moved = *first->files.at("a.py");
  moved.path = "b.py";
  FileState reparsed = *first->files.at("a.py");
  reparsed.status = protocol::FileStatus::ParsedWithErrors;
  ASSERT_EQ(moved.hash(), first->files.at("a.py")->hash());
  ASSERT_EQ(reparsed.hash(), first->files.at("a.py")->hash());
  PackedRecords records;
  ASSERT_EQ(written(records, *first), *protocol::write_state_pack(*first));
  for (const FileState* file : {&moved, &reparsed}) {
    StateFiles files{{file->path, std::make_shared<const FileState>(*file)}};
    const WorkstreamState state = WorkstreamState::from_files(files);
    EXPECT_EQ(written(records, state), *protocol::write_state_pack(state));
  }
}

// Writers on several threads share the records: each pack is whole.
TEST_F(PackedRecordsTest, WritersOnSeveralThreadsShareTheRecords) {
  const std::vector<SharedState> states = successive_states(30);
  std::vector<std::string> whole;
  for (const SharedState& state : states) whole.push_back(*protocol::write_state_pack(*state));
  PackedRecords records;
  std::vector<std::thread> writers;
  std::vector<int> faults(4, 0);
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (std::size_t i = 0; i < states.size(); ++i) {
          const std::size_t at = (i + static_cast<std::size_t>(t)) % states.size();
          std::string pack;
          (void)records.write_state_pack(*states[at], [&pack](std::string_view piece) {
            pack += piece;
            return base::ok_status();
          });
          faults[static_cast<std::size_t>(t)] += pack != whole[at];
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(faults, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace norle::store
