/*
 * Searches small handmade histories whose states and changesets are really stored, while the
 * history entries live in a vector that tests can cut or damage. step() adds entries one after
 * another, each starting where the last one ended, and lookup() runs the search over the vector.
 * Expected results are named by entry index, counted from 0 for the oldest. The tests cover order
 * and limit, the search depth, unreadable data and the stop state; a last one covers removing
 * repeated labels.
 */
#include "norle/store/local/symbol_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/engine/symbol_versions.h"
#include "norle/store/objects/fs_store.h"
#include "repository_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;
using protocol::SymbolId;
using protocol::local::NorledEntry;
using test_support::kAnn;
using test_support::kBob;
using test_support::lib;
using test_support::rust_fn;

// Its version changes with any change to the file, so it serves to count entries that touched the
// file at all.
const SymbolId kWholeFile{"src/lib.rs", "<file>", protocol::SymbolKind::File};

// A history written entry by entry: each one's state stored on the one
// before, its changeset stored with its author.
class SymbolHistoryTest : public test_support::RepositoryTest {
 protected:
  // The base class creates "main", whose head is the state the first entry starts from.
  void SetUp() override {
    RepositoryTest::SetUp();
    last_ = head("main");
  }
  // Building on last_ makes the new state a continuation of the previous one.
  void step(const engine::Contents& contents, const Actor& by = kAnn) {
    step_to(stored(*state(last_), contents), by);
  }
  // An entry from the last state to the stored state `after`.
  void step_to(const Hash& after, const Actor& by = kAnn) {
    // The changeset has no operations: the search takes from it the author and agent alone, and
    // the change itself comes from the two states.
    const protocol::Changeset cs = changeset(last_, {}, by, "step " + std::to_string(++steps_));
    EXPECT_TRUE(store_changeset(*repo_, cs).ok());
    history_.push_back(NorledEntry{cs.id,
                                   cs.id,
                                   last_,
                                   after,
                                   base::Timestamp::from_unix(1, 0),
                                   protocol::Origin{protocol::Origin::Stitch{}},
                                   {}});
    last_ = after;
  }
  // The default limit of 6 is below the number of changes some tests make, so it cuts their
  // results.
  ChangedSymbols lookup(const std::set<SymbolId>& symbols, std::size_t limit = 6,
                        const std::optional<Hash>& stop = std::nullopt) {
    // A fresh handle: nothing comes from an earlier lookup's state cache.
    const LocalBackend fresh(std::make_shared<const Repo>(root_));
    return symbols_changed_since(fresh, fresh.repo(), history_, symbols, stop, limit);
  }
  // A symbol missing from the map gives an empty list, which lets a test compare without checking
  // for the key first.
  std::vector<Hash> changesets_of(const ChangedSymbols& found, const SymbolId& symbol) {
    std::vector<Hash> ids;
    const auto it = found.changes.find(symbol);
    if (it != found.changes.end()) {
      for (const engine::HistoryChange& change : it->second) ids.push_back(change.changeset);
    }
    return ids;
  }
  // Covers the entries from `from` up to but not including `to`, in reverse: (4, 10) gives entries
  // 9, 8, 7, 6, 5, 4.
  std::vector<Hash> newest_first(std::size_t from, std::size_t to) {
    std::vector<Hash> ids;
    for (std::size_t i = to; i > from; --i) ids.push_back(history_[i - 1].changeset);
    return ids;
  }
  std::optional<engine::SeenVersion> version(const Hash& state_id, const SymbolId& symbol) {
    return engine::symbol_version_in_state(*state(state_id), symbol);
  }

  Hash last_;
  int steps_ = 0;
  std::vector<NorledEntry> history_;
};

TEST_F(SymbolHistoryTest, NewestChangesFirstUpToTheLimit) {
  // These are entries 0 to 9, all by bob. Entry 0 adds both functions and the other nine change
  // parse alone.
  for (int i = 1; i <= 10; ++i) step(lib({{"parse", std::to_string(i)}, {"keep", "0"}}), kBob);
  step(lib({{"parse", "10"}, {"keep", "1"}}));                  // 10: keep only
  step(lib({{"parse", "10"}, {"keep", "1"}, {"extra", "0"}}));  // 11: adds extra
  step(lib({{"parse", "10"}, {"keep", "1"}}));                  // 12: removes it

  const ChangedSymbols found =
      lookup({rust_fn("parse"), rust_fn("keep"), rust_fn("extra"), rust_fn("never"), kWholeFile});
  // Parse and the whole file have more changes than were returned, yet a result cut by the limit
  // still counts as complete.
  EXPECT_TRUE(found.complete);
  // Parse changed in ten entries, 0 to 9, and the limit of 6 keeps the newest, 9 to 4.
  EXPECT_EQ(changesets_of(found, rust_fn("parse")), newest_first(4, 10));
  // The entries between 10 and 0 changed the file but not keep, so they must not be listed for it.
  EXPECT_EQ(changesets_of(found, rust_fn("keep")),
            (std::vector<Hash>{history_[10].changeset, history_[0].changeset}));
  EXPECT_EQ(changesets_of(found, rust_fn("extra")), newest_first(11, 13));
  // All 13 entries changed the file, and the newest six are 12 down to 7.
  EXPECT_EQ(changesets_of(found, kWholeFile), newest_first(7, 13));
  EXPECT_FALSE(found.changes.contains(rust_fn("never")));

  // Entry 9, the last to change parse; the later entries 10 to 12 belong to ann and must not lend
  // it their author.
  const engine::HistoryChange& newest = found.changes.at(rust_fn("parse")).front();
  EXPECT_EQ(newest.by, (engine::ChangeAuthor{"bob", "scribe"}));
  EXPECT_EQ(newest.before, version(history_[9].state_before, rust_fn("parse")));
  EXPECT_EQ(newest.after, version(history_[9].state_after, rust_fn("parse")));
  // Index 0 is the removal in entry 12 and index 1 the addition in entry 11.
  const std::vector<engine::HistoryChange>& extra = found.changes.at(rust_fn("extra"));
  EXPECT_EQ(extra[0].by, (engine::ChangeAuthor{"ann", std::nullopt}));
  EXPECT_TRUE(extra[0].before && !extra[0].after);  // removed
  EXPECT_TRUE(!extra[1].before && extra[1].after);  // added
}

TEST_F(SymbolHistoryTest, OnlyTheLast64EntriesAreSearched) {
  // a changes in every entry; b only in entry 10.
  const Hash empty = last_;
  // Four states are enough for 100 entries: the index switches the body of a, and moving from the
  // old pair to the new changes b.
  const Hash old_states[] = {stored(*state(empty), lib({{"a", "0"}, {"b", "0"}})),
                             stored(*state(empty), lib({{"a", "1"}, {"b", "0"}}))};
  const Hash new_states[] = {stored(*state(empty), lib({{"a", "0"}, {"b", "1"}})),
                             stored(*state(empty), lib({{"a", "1"}, {"b", "1"}}))};
  // Starts on the state with a at "1", so that entry 0, which goes to "0", is a change as well.
  last_ = old_states[1];
  // Entry 10 goes from old_states[1] to new_states[0] and is the one place where b changes.
  for (int i = 0; i < 100; ++i) step_to(i < 10 ? old_states[i % 2] : new_states[i % 2]);
  // The limit of 100 is above the depth, so the depth alone decides how many changes are found.
  const ChangedSymbols found = lookup({rust_fn("a"), rust_fn("b")}, 100);
  EXPECT_TRUE(found.complete);
  // 100 entries less the 64 searched leaves 36 as the oldest index reached.
  EXPECT_EQ(changesets_of(found, rust_fn("a")), newest_first(36, 100));
  // b last changed in entry 10, beyond the search.
  EXPECT_FALSE(found.changes.contains(rust_fn("b")));
}

TEST_F(SymbolHistoryTest, WhatCannotBeReadOnlyLosesTheChangesThatNeedIt) {
  step(lib({{"a", "0"}, {"b", "0"}}));
  step(lib({{"a", "1"}, {"b", "0"}}));  // 1: a
  step(lib({{"a", "1"}, {"b", "1"}}));  // 2: b, its changeset gone
  step(lib({{"a", "2"}, {"b", "1"}}));  // 3: a, from a state that is not stored
  // The states around entry 2 stay readable, so b is seen to change there but has no author to
  // report. For a the entry means nothing, as a did not change.
  fs::remove(
      object_path(repo_->objects_dir(), engine::ObjectKind::Changeset, history_[2].changeset));
  // No state is stored under this hash, so the file's earlier side is unknown and entry 3 is lost
  // for both symbols.
  history_[3].state_before = *Hash::from_hex(std::string(64, 'd'));

  const ChangedSymbols found = lookup({rust_fn("a"), rust_fn("b")});
  EXPECT_FALSE(found.complete);
  // The walk goes on past the damaged entries: a keeps entries 1 and 0 and loses the change in
  // entry 3.
  EXPECT_EQ(changesets_of(found, rust_fn("a")),
            (std::vector<Hash>{history_[1].changeset, history_[0].changeset}));
  EXPECT_EQ(changesets_of(found, rust_fn("b")), (std::vector<Hash>{history_[0].changeset}));

  // Symbols the damaged entries did not change are found in full.
  history_.resize(2);
  // What is left are entries 0 and 1, both intact, so nothing clears the complete flag.
  EXPECT_TRUE(lookup({rust_fn("a")}).complete);
}

TEST_F(SymbolHistoryTest, StopStateAndNothingToLookUp) {
  step(lib({{"a", "0"}}));
  step(lib({{"a", "1"}}));
  step(lib({{"a", "2"}}));
  // An empty set returns before the history is touched.
  const ChangedSymbols none = lookup({});
  EXPECT_TRUE(none.complete);
  EXPECT_TRUE(none.changes.empty());

  // Up to the entry that starts from the stop state.
  const ChangedSymbols since = lookup({rust_fn("a")}, 6, history_[1].state_before);
  EXPECT_TRUE(since.complete);
  // The stop state lies between entries 0 and 1, so entries 2 and 1 are reported and entry 0 is
  // not.
  EXPECT_EQ(changesets_of(since, rust_fn("a")), newest_first(1, 3));
  // A stop state never met leaves the result incomplete.
  const ChangedSymbols unmet = lookup({rust_fn("a")}, 6, *Hash::from_hex(std::string(64, 'c')));
  EXPECT_FALSE(unmet.complete);
  // The changes found on the way are still returned, down to entry 0.
  EXPECT_EQ(changesets_of(unmet, rust_fn("a")), newest_first(0, 3));
}

TEST(DedupeSymbolsByLabel, KeepsTheFirstOfEachLabel) {
  const auto anchor = [](std::string file, std::string symbol, std::string body) {
    protocol::Anchor a;
    a.file = std::move(file);
    a.symbol = std::move(symbol);
    a.body_hash = std::move(body);
    return a;
  };
  // The third anchor has the file and symbol of the first but another body. Its label is the same,
  // so it goes, and the body "1" shows that the first was kept.
  const std::vector<protocol::Anchor> kept = dedupe_symbols_by_label(
      {anchor("a", "f", "1"), anchor("b", "g", "2"), anchor("a", "f", "3")});
  EXPECT_EQ(kept, (std::vector<protocol::Anchor>{anchor("a", "f", "1"), anchor("b", "g", "2")}));
}

}  // namespace
}  // namespace norle::store
