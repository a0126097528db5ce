/*
 * Checks the in-memory cache of states alone first, with small made-up states, then through Repo
 * handles on a real store. The first group covers eviction order, both bounds, keys and clearing.
 * The second shows handles that share one RecentStates getting the very same state object, and
 * that a store's own files still decide whether a state exists. Identity is mostly checked by
 * comparing pointers, since equal ids alone would not show that nothing was decoded again.
 */
#include "norle/store/objects/recent_states.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "norle/engine/state_build.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;
using protocol::WorkstreamState;
using test_support::read_text;
using test_support::write_text;

// A state named `name` with `files` empty files; only its id and size matter here.
RecentState state_of(const std::string& name, int files = 1) {
  protocol::StateFiles map;
  for (int i = 0; i < files; ++i) {
    map.emplace(name + std::to_string(i), std::make_shared<const protocol::FileState>());
  }
  // The id is the hash of the name and not of the files, so states of different names never stand
  // for one another here.
  return RecentState{
      std::make_shared<const WorkstreamState>(WorkstreamState{protocol::hash_bytes(name), map}),
      nullptr};
}

// This goes through find(), so a hit also becomes the most recently used item. The order of these
// calls in a test therefore affects what is evicted next.
bool holds(RecentStates& recent, const fs::path& dir, const RecentState& state) {
  const std::optional<RecentState> found = recent.find(dir, state.state->id);
  return found && found->state == state.state;
}

TEST(RecentStatesTest, TheLeastRecentlyUsedGoFirstWithinBothBounds) {
  const fs::path dir = "/store/.norle";
  RecentStates recent(3, 100);
  const RecentState a = state_of("a"), b = state_of("b"), c = state_of("c"), d = state_of("d");
  for (const RecentState& s : {a, b, c}) recent.insert(dir, s);
  ASSERT_TRUE(holds(recent, dir, a));  // now the most recently used
  // The check above left the order b, c, a, so a fourth state pushes out b and not a.
  recent.insert(dir, d);
  EXPECT_EQ(recent.size(), 3u);
  EXPECT_FALSE(holds(recent, dir, b));
  for (const RecentState& s : {a, c, d}) EXPECT_TRUE(holds(recent, dir, s));

  // By file count: the newest stays even alone over the bound.
  RecentStates by_files(8, 10);
  const RecentState six = state_of("six", 6), five = state_of("five", 5);
  const RecentState big = state_of("big", 20);
  by_files.insert(dir, six);
  // 6 + 5 = 11 files pass the bound of 10, so the older state goes and 5 files remain.
  by_files.insert(dir, five);
  EXPECT_FALSE(holds(by_files, dir, six));
  EXPECT_TRUE(holds(by_files, dir, five));
  // 5 + 20 = 25 evicts the state of five files. The 20 left are still over the bound, but eviction
  // stops at the last item.
  by_files.insert(dir, big);
  EXPECT_EQ(by_files.size(), 1u);
  EXPECT_TRUE(holds(by_files, dir, big));

  // A bound of zero states turns the cache off: insert() returns before it stores anything.
  RecentStates none(0);
  none.insert(dir, a);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_FALSE(holds(none, dir, a));
}

TEST(RecentStatesTest, EntriesAreOneStoresAndKeepTheirProofOfStoredFiles) {
  RecentStates recent;
  RecentState a = state_of("a");
  a.stored_files = std::make_shared<const std::vector<Hash>>(std::vector<Hash>{a.state->id});
  recent.insert("/one/.norle", a);
  EXPECT_FALSE(recent.find("/two/.norle", a.state->id));
  // Folders are compared by their text as given, so a trailing slash makes a different key.
  EXPECT_FALSE(recent.find("/one/.norle/", a.state->id));

  // Held again without a proof: the earlier proof stays.
  recent.insert("/one/.norle", RecentState{a.state, nullptr});
  const std::optional<RecentState> found = recent.find("/one/.norle", a.state->id);
  ASSERT_TRUE(found && found->stored_files);
  EXPECT_EQ(*found->stored_files, *a.stored_files);
  // The second insert replaced the item under the same folder and id and did not add another.
  EXPECT_EQ(recent.size(), 1u);
}

TEST(RecentStatesTest, ClearLetsGoOfEveryState) {
  RecentStates recent;
  // Weak pointers watch the states without keeping them alive.
  std::vector<std::weak_ptr<const WorkstreamState>> held;
  for (const char* name : {"a", "b", "c"}) {
    // The local copy dies with each pass, which leaves the cache as the only owner; otherwise the
    // states could not expire on clear().
    const RecentState state = state_of(name, 4);
    recent.insert("/store/.norle", state);
    held.push_back(state.state);
  }
  // The id must be read before clear(), while the state can still be locked.
  const Hash c = held.back().lock()->id;
  recent.clear();
  EXPECT_EQ(recent.size(), 0u);
  for (const auto& state : held) EXPECT_TRUE(state.expired());
  EXPECT_FALSE(recent.find("/store/.norle", c));

  // The count of files held starts afresh too.
  RecentStates bounded(8, 10);
  // This fills the bound of 10 exactly. Were the count not reset by clear(), adding a and b would
  // bring it to 12 and evict a.
  bounded.insert("/store/.norle", state_of("old", 10));
  bounded.clear();
  const RecentState a = state_of("a"), b = state_of("b");
  bounded.insert("/store/.norle", a);
  bounded.insert("/store/.norle", b);
  EXPECT_TRUE(holds(bounded, "/store/.norle", a));
  EXPECT_TRUE(holds(bounded, "/store/.norle", b));
}

class SharedStatesTest : public test_support::StoreTest {
 protected:
  SharedState make_state(const engine::Contents& contents) {
    auto state = engine::state_from_files(contents, FsStore(root_ / ".norle/objects"));
    EXPECT_TRUE(state.ok()) << state.error().to_string();
    return std::make_shared<const WorkstreamState>(std::move(*state));
  }
  fs::path pack_of(const Hash& id) const { return cache_pack_path(root_ / ".norle", id); }
  fs::path manifest_of(const Hash& id) const {
    return packed_object_path(root_ / ".norle/objects/states", id, "bin");
  }

  // Shared by the handles of one test that are given it, so a state one of them loads can serve
  // the next.
  RecentStates recent_;
};

TEST_F(SharedStatesTest, AnotherHandleOfTheStoreGetsTheStateAsDecoded) {
  const SharedState state = make_state({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}});
  {
    // Stored by a handle that shares nothing, then decoded from its pack.
    RecentStates unshared(0);
    ASSERT_TRUE(store_state(Repo(root_, {}, unshared), state).ok());
  }
  Repo first(root_, recent_);
  const base::Result<SharedState> decoded = load_state(first, state->id);
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  // The decoded state is a different object from the one stored, so a later match with `decoded`
  // shows it came from the shared cache.
  ASSERT_NE(decoded->get(), state.get());

  // The pack is not read again: a damaged one stays as it is.
  write_text(pack_of(state->id), "not a pack");
  Repo second(root_, recent_);
  const base::Result<SharedState> shared = load_state(second, state->id);
  ASSERT_TRUE(shared.ok()) << shared.error().to_string();
  EXPECT_EQ(shared->get(), decoded->get());
  EXPECT_EQ(read_text(pack_of(state->id)), "not a pack");
  // The shared state is also placed in the second handle's own cache.
  EXPECT_EQ(second.state_cache().find(state->id), *shared);
  // What the manifest proved comes along.
  for (const auto& [key, file] : state->files) {
    EXPECT_TRUE(second.stored_files().contains(protocol::file_hash_cached(file))) << key;
  }

  // Another store with the same content has its own states.
  const fs::path other = root_ / "other";
  fs::create_directories(other / ".norle");
  // The same id is in recent_, but under another folder, so it must not be served here.
  EXPECT_TRUE(load_state(Repo(other, {}, recent_), state->id).error().holds<MissingState>());

  // A store that no longer holds the state does not get it from memory.
  fs::remove(pack_of(state->id));
  // Both the pack and the manifest have to go before the store counts as no longer holding the
  // state.
  fs::remove(manifest_of(state->id));
  EXPECT_TRUE(load_state(Repo(root_, {}, recent_), state->id).error().holds<MissingState>());
}

TEST_F(SharedStatesTest, AStoredStateServesLaterHandlesAndItsFilesAreKnownStored) {
  const SharedState state = make_state({{"a.txt", "alpha\n"}});
  ASSERT_TRUE(store_state(Repo(root_, {}, recent_), state).ok());
  Repo later(root_, recent_);
  // No decoding took place: the handle gets the very object that was passed to store_state().
  EXPECT_EQ(load_state(later, state->id)->get(), state.get());
  EXPECT_EQ(state_manifest(later, state->id)->size(), 1u);
  EXPECT_EQ(load_state_file(later, state->id, "a.txt")->get(), state->files.at("a.txt").get());

  // A state sharing the file writes no object for it: the handle knows it is stored.
  const fs::path object = packed_object_path(
      root_ / ".norle/objects/files", protocol::file_hash_cached(state->files.at("a.txt")), "bin");
  // Removing the object makes a rewrite visible: if storing the next state wrote this shared file
  // again, it would reappear.
  fs::remove(object);
  const SharedState next = make_state({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}});
  ASSERT_TRUE(store_state(later, next).ok());
  EXPECT_FALSE(fs::exists(object));
}

TEST_F(SharedStatesTest, HandlesOnManyThreadsShareAndEvictSafely) {
  std::vector<SharedState> states;
  for (int i = 0; i < 4; ++i) {
    states.push_back(make_state({{"n.txt", std::to_string(i)}, {"same.txt", "same\n"}}));
    ASSERT_TRUE(store_state(Repo(root_, {}, recent_), states.back()).ok());
  }
  // Room for two of the four states, so the threads keep evicting what others are using. A state
  // already handed out stays alive through its shared pointer.
  RecentStates tight(2);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const Repo handle(root_, tight);
        // Each thread starts at a different state: thread 1 asks for 1, 2, 3, 0 and so on, which
        // mixes hits with evictions.
        const SharedState& want = states[static_cast<std::size_t>((t + round) % 4)];
        const base::Result<SharedState> got = load_state(handle, want->id);
        // Each thread counts in its own slot, so no lock is needed; the totals are read only after
        // the joins.
        if (!got.ok() || (*got)->id != want->id || (*got)->files.size() != 2) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  EXPECT_LE(tight.size(), 2u);
}

}  // namespace
}  // namespace norle::store
