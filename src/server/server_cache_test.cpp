// The server cache's record files in a real checkout folder, written by this
// process and by a child process, and the local form of cached entries.
#include "server_cache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "norle/server/remote_backend.h"
#include "norle/store/objects/record_file.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;
using protocol::NorledEntry;
using protocol::NorleKind;
using protocol::NorleSource;
using protocol::Origin;
using protocol::WsCache;
using test_support::read_text;
using test_support::write_text;

// digit must be a hex digit, since the parsed result is dereferenced without a check.
Hash hash_of(char digit) { return *Hash::from_hex(std::string(64, digit)); }

// Entries with the same seq differ only in changeset; seq also moves the time, one second per
// step. source and submitted are not set, so tests that need them add them.
NorledEntry entry(std::uint64_t seq, char changeset) {
  NorledEntry e;
  e.seq = seq;
  e.workstream = "main";
  e.changeset = hash_of(changeset);
  e.head_before = hash_of('0');
  e.head_after = hash_of('1');
  e.author = e.actor = "ann";
  e.at = base::Timestamp::from_unix(1714564800 + static_cast<std::int64_t>(seq), 0);
  return e;
}

// synced_head is the same in every cache made here, so two of them differ only in history and
// base.
WsCache cache_of(std::vector<NorledEntry> history, std::optional<Hash> base = std::nullopt) {
  WsCache cache;
  cache.synced_head = hash_of('f');
  cache.history = std::move(history);
  cache.base = base;
  return cache;
}

class ServerCacheTest : public test_support::ServerTest {
 protected:
  fs::path main_path() const { return server_cache_workstream_path(*repo_, "main"); }

  void SetUp() override {
    ServerTest::SetUp();
    repo_ = std::make_shared<const store::Repo>(root_);
  }

  // A failed ASSERT leaves only this helper, not the test that called it.
  void store(const WsCache& cache) {
    base::Status stored = store_ws_cache(*repo_, "main", cache);
    ASSERT_TRUE(stored) << stored.error().to_string();
  }
  // Written as another process would, without the comparison.
  void write_directly(const WsCache& cache) {
    // Because it takes no lock, this also works while the test itself holds "server-cache", and it
    // can put a shorter history over a longer one.
    base::Status saved = store::save_json(main_path(), cache);
    ASSERT_TRUE(saved) << saved.error().to_string();
  }

  std::shared_ptr<const store::Repo> repo_;
};

TEST_F(ServerCacheTest, RecordsLiveUnderTheEncodedWorkstreamName) {
  // The slash is encoded too, so a workstream name with a slash gives one file and not a
  // subfolder.
  EXPECT_EQ(server_cache_workstream_path(*repo_, "team/api docs"),
            root_ / ".norle/server/workstreams/team%2Fapi%20docs.json");
  EXPECT_EQ(main_path(), root_ / ".norle/server/workstreams/main.json");
}

TEST_F(ServerCacheTest, AMissingEmptyOrBrokenRecordReadsAsEmpty) {
  // The backend needs a connection to be built; the check at the end of the test shows that
  // nothing was sent over it.
  ConnectionPtr conn = start_forwarding();
  const RemoteBackend backend(repo_, conn);
  EXPECT_EQ(read_ws_cache(*repo_, "main"), WsCache{});
  EXPECT_EQ(backend.cached_synced_head("main"), std::nullopt);

  fs::create_directories(main_path().parent_path());
  // In turn: no text, cut-off JSON, the wrong top-level type, a field of the wrong type, and a
  // bare null.
  for (std::string_view text : {"", "{", "[1,2]", R"({"history":null})", "null"}) {
    write_text(main_path(), text);
    EXPECT_EQ(read_ws_cache(*repo_, "main"), WsCache{}) << text;
    EXPECT_EQ(backend.cached_synced_head("main"), std::nullopt) << text;
  }
  fs::remove(main_path());
  fs::create_directory(main_path());  // a folder in the record's place
  EXPECT_EQ(read_ws_cache(*repo_, "main"), WsCache{});

  // Removes the empty folder, which would otherwise stand in the way of the record stored next.
  fs::remove(main_path());
  store(cache_of({entry(1, 'a')}));
  EXPECT_EQ(backend.cached_synced_head("main"), hash_of('f'));
  EXPECT_TRUE(no_command_taken()) << "the cache never asks the server";
}

TEST_F(ServerCacheTest, TheFileIsPrettyJsonWithTheBaseLastAndOnlyWhenPresent) {
  const std::string h0(64, '0');
  const std::string hf(64, 'f');
  store(cache_of({}));
  // The match is exact, down to the missing final newline. An absent info is written as null,
  // while an absent base leaves out its key.
  EXPECT_EQ(read_text(main_path()),
            "{\n  \"info\": null,\n  \"synced_head\": \"" + hf + "\",\n  \"history\": []\n}");
  // Both histories are empty, so the record on disk is not a later state and this one replaces it.
  store(cache_of({}, hash_of('0')));
  EXPECT_EQ(read_text(main_path()), "{\n  \"info\": null,\n  \"synced_head\": \"" + hf +
                                        "\",\n  \"history\": [],\n  \"base\": \"" + h0 + "\"\n}");

  const WsCache full = cache_of({entry(1, 'a'), entry(2, 'b')}, hash_of('0'));
  store(full);
  EXPECT_EQ(read_ws_cache(*repo_, "main"), full);
  // Nothing but the record itself is left in the folder.
  std::vector<std::string> names;
  // A temporary file left behind by the save would show up in this listing.
  for (const auto& item : fs::directory_iterator(main_path().parent_path()))
    names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"main.json"});
}

TEST_F(ServerCacheTest, ALongerHistoryOfTheSameCacheOnDiskIsKept) {
  const NorledEntry a = entry(1, 'a');
  const NorledEntry b = entry(2, 'b');
  const NorledEntry c = entry(3, 'c');
  // Same changeset and seq as a, but another author: entries must be compared whole, not by their
  // hashes.
  NorledEntry a_edited = a;
  a_edited.author = "bob";
  const struct {
    const char* name;
    WsCache on_disk;
    WsCache ours;
    bool kept;
  } cases[] = {
      {"longer, same history first", cache_of({a, b, c}), cache_of({a, b}), true},
      {"longer than an empty one", cache_of({a}), cache_of({}), true},
      {"longer, same base", cache_of({a, b}, hash_of('9')), cache_of({a}, hash_of('9')), true},
      {"as long", cache_of({a, b}), cache_of({a, c}), false},
      {"shorter", cache_of({a}), cache_of({a, b}), false},
      {"another base", cache_of({a, b}, hash_of('9')), cache_of({a}), false},
      {"a base where ours has none", cache_of({a, b}), cache_of({a}, hash_of('9')), false},
      {"begins otherwise", cache_of({b, a}), cache_of({a}), false},
      {"one field differs", cache_of({a_edited, b}), cache_of({a}), false},
  };
  for (const auto& c : cases) {
    // Sets the starting record without the comparison; going through store could keep the record
    // of the previous case.
    write_directly(c.on_disk);
    store(c.ours);
    EXPECT_EQ(read_ws_cache(*repo_, "main"), c.kept ? c.on_disk : c.ours) << c.name;
  }
}

// The child stores a shorter cache while this process holds the lock and
// writes a longer one: the child compares only under the lock, so it sees
// the longer record and keeps it.
TEST_F(ServerCacheTest, AnotherProcessWaitsForTheLockAndKeepsTheLongerRecord) {
  const WsCache longer = cache_of({entry(1, 'a'), entry(2, 'b'), entry(3, 'c')});
  const WsCache shorter = cache_of({entry(1, 'a')});
  // store takes the same lock itself, so it has to run before this test takes it.
  store(shorter);
  base::Result<store::NamedLockGuard> taken = repo_->lock_named("server-cache");
  ASSERT_TRUE(taken) << taken.error().to_string();
  // Held in an optional so that the lock can be released in the middle of the test.
  std::optional<store::NamedLockGuard> lock(std::move(taken).value());

  const pid_t child = fork();
  if (child == 0) {
    const store::Repo repo(root_);
    // _exit ends the child without running destructors, including that of its inherited copy of
    // the guard, and without returning into the test runner. The exit code carries the result
    // back.
    _exit(store_ws_cache(repo, "main", shorter).ok() ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  // Whether or not the child has reached the lock by now, it cannot compare until the reset below,
  // so it is certain to find three entries against its one.
  write_directly(longer);
  // The release must come before waitpid. Otherwise the parent would wait for a child that is
  // itself waiting for the lock.
  lock.reset();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The child wrote nothing, yet reports success, since keeping a later record is not an error.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_ws_cache(*repo_, "main"), longer);

  // And the other way round: a record the child replaced with a history
  // that does not begin with ours is replaced by ours.
  const WsCache other = cache_of({entry(1, 'b'), entry(2, 'c')});
  // This time the parent holds no lock. The record on disk has three entries and the child's has
  // two, so the child replaces it.
  const pid_t writer = fork();
  if (writer == 0) {
    const store::Repo repo(root_);
    _exit(store_ws_cache(repo, "main", other).ok() ? 0 : 1);
  }
  // Waiting here fixes the order: the child's write is finished before the parent reads and
  // stores.
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_EQ(read_ws_cache(*repo_, "main"), other);
  // The record on disk is longer, two entries against one, but its first changeset is b and ours
  // is a, so it is not a later state.
  store(shorter);
  EXPECT_EQ(read_ws_cache(*repo_, "main"), shorter);
}

TEST_F(ServerCacheTest, FailuresAreReturnedAndTheLockIsReleased) {
  // With a plain file where a folder is needed, the comparison reads an empty record and the call
  // goes on to the save, which fails.
  write_text(root_ / ".norle/server", "not a folder");
  base::Status stored = store_ws_cache(*repo_, "main", cache_of({}));
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().to_string().find(".norle/server"), std::string::npos)
      << stored.error().to_string();
  // The guard inside the failed call was destroyed on return, so the lock can be taken again.
  base::Result<store::NamedLockGuard> again = repo_->lock_named("server-cache", {});
  EXPECT_TRUE(again) << "the lock is free after a failed write";
}

TEST_F(ServerCacheTest, CachedEntriesBecomeLocalHistoryEntries) {
  const Hash source_cs = hash_of('5');
  // With a source, only the first three kinds keep it in their origin. The last two rows show that
  // a missing source gives a stitch whatever the kind.
  const struct {
    NorleKind kind;
    bool with_source;
    Origin origin;
  } cases[] = {
      {NorleKind::Promotion, true, {Origin::Promoted{"feature", source_cs}}},
      {NorleKind::Inherit, true, {Origin::Inherited{"feature", source_cs}}},
      {NorleKind::Revert, true, {Origin::Revert{{source_cs}}}},
      {NorleKind::Stitch, true, {Origin::Stitch{}}},
      {NorleKind::Suggestion, true, {Origin::Stitch{}}},
      {NorleKind::Resolution, true, {Origin::Stitch{}}},
      {NorleKind::Promotion, false, {Origin::Stitch{}}},
      {NorleKind::Revert, false, {Origin::Stitch{}}},
  };
  for (const auto& c : cases) {
    NorledEntry e = entry(4, 'a');
    e.kind = c.kind;
    if (c.with_source) e.source = NorleSource{"feature", source_cs};
    const protocol::local::NorledEntry local = local_history_entry(e);
    EXPECT_EQ(local.origin, c.origin) << static_cast<int>(c.kind) << " " << c.with_source;
    // e.changeset appears twice because sealed falls back to it when submitted is not set.
    EXPECT_EQ(local,
              (protocol::local::NorledEntry{
                  e.changeset, e.changeset, e.head_before, e.head_after, e.at, c.origin, {}}));
  }
  // With a submitted changeset the two fields part: sealed takes 6 and changeset stays a.
  NorledEntry submitted = entry(5, 'a');
  submitted.submitted = hash_of('6');
  EXPECT_EQ(local_history_entry(submitted).sealed, hash_of('6'));
  EXPECT_EQ(local_history_entry(submitted).changeset, hash_of('a'));
}

}  // namespace
}  // namespace norle::server
