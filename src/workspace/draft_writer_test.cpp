/*
 * Checks write_draft by its three traces: the objects in the store, the entries in the log and the
 * draft file. Expected entries are built as the same compact JSON as the logged ones, so a
 * comparison covers both ids, the symbols and the source of the change. The failure case blocks
 * the log and then the object folder to show that the draft file changes last.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/json/json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/local/oplog.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using protocol::Draft;
using protocol::DraftVia;
using protocol::Hash;
using protocol::oplog::Action;
using test_support::error_of;
using test_support::hash_of;
using test_support::read_text;
using test_support::write_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The path need not exist, because write_draft does not apply the operations. A different path is
// enough to get a different draft.
Draft draft_deleting(std::string path) {
  Draft draft = Draft::create(hash_of('1'));
  draft.ops.push_back({protocol::Operation::FileDelete{std::move(path), std::nullopt}});
  return draft;
}

// Holds the helpers that read the log back and rebuild the entries it should contain.
class DraftWriterTest : public test_support::WorkspaceTest {
 protected:
  fs::path draft_file() const { return store::draft_path(repo_->dir(), "tester", "main"); }
  // The draft_updated entries of the log, as compact JSON.
  std::vector<std::string> logged() const {
    // Entries of other kinds are passed over, so whatever else the setup logs does not disturb the
    // comparison.
    std::vector<std::string> actions;
    const std::vector<store::OpLogEntry> entries = store::read_oplog(*repo_).value();
    for (const store::OpLogEntry& entry : entries) {
      if (std::holds_alternative<Action::DraftUpdated>(entry.action.v)) {
        actions.push_back(json_of(entry.action));
      }
    }
    return actions;
  }
  static std::string json_of(const Action& action) {
    std::string text;
    json::to_compact(action, text);
    return text;
  }
  // The id of the draft's compact JSON, after checking the blob holds it.
  Hash object_of(const Draft& draft) const {
    std::string bytes;
    json::to_compact(draft, bytes);
    const Hash id = protocol::hash_bytes(bytes);
    // The check makes a bare call to this helper useful: it shows that the object was stored even
    // where the id is not needed.
    EXPECT_EQ(read_text(store::blob_object_path(repo_->objects_dir(), id)), bytes);
    return id;
  }
  // Builds the entry expected for workstream `main`; a missing id stands for an empty draft on
  // that side.
  static std::string updated(std::optional<Hash> before, std::optional<Hash> after,
                             std::vector<std::string> symbols, DraftVia via) {
    return json_of(Action{Action::DraftUpdated{"main", before, after, std::move(symbols), via}});
  }
};

// Goes from empty to one operation to two. The first entry has no `before`, and the second starts
// from the id the first ended with.
TEST_F(DraftWriterTest, ADraftChangeIsLoggedWithBothKeptVersions) {
  WorkspaceImpl ws = open_local();
  const Draft empty = Draft::create(hash_of('1'));
  const Draft first = draft_deleting("a.txt");
  ASSERT_TRUE(ws.write_draft("main", empty, first, {"a.txt"}, DraftVia::Add).ok());
  Draft second = first;
  second.ops.push_back({protocol::Operation::FileDelete{"b.txt", std::nullopt}});
  ASSERT_TRUE(ws.write_draft("main", first, second, {"b.txt"}, DraftVia::Rendered).ok());

  EXPECT_THAT(
      logged(),
      ElementsAre(updated(std::nullopt, object_of(first), {"a.txt"}, DraftVia::Add),
                  updated(object_of(first), object_of(second), {"b.txt"}, DraftVia::Rendered)));
  EXPECT_EQ(store::load_draft(*repo_, "tester", "main").value(), second);
  const std::vector<store::OpLogEntry> entries = store::read_oplog(*repo_).value();
  // The entry must carry the identity of the workspace that wrote it, not just the change.
  EXPECT_EQ(entries.back().actor, "ann");
  EXPECT_EQ(entries.back().session, "tester");
  EXPECT_EQ(entries.back().agent, (protocol::AgentInfo{"tester", "default"}));
}

// The same draft on both sides gives the same id twice, so there is no change to log, yet the file
// must still be written.
TEST_F(DraftWriterTest, AnUnchangedDraftIsSavedWithoutALogEntry) {
  WorkspaceImpl ws = open_local();
  const Draft draft = draft_deleting("a.txt");
  ASSERT_TRUE(ws.write_draft("main", draft, draft, {"a.txt"}, DraftVia::Add).ok());
  EXPECT_THAT(logged(), IsEmpty());
  // Called for its check alone: the object is stored although no entry refers to it.
  object_of(draft);
  EXPECT_EQ(store::load_draft(*repo_, "tester", "main").value(), draft);

  // Drafts with only a `seen` map count as empty: nothing logged, no file.
  Draft seen_only = Draft::create(hash_of('2'));
  seen_only.seen["a.rs::f"] = protocol::SeenVersion{hash_of('3'), hash_of('4')};
  ASSERT_TRUE(
      ws.write_draft("other", Draft::create(hash_of('2')), seen_only, {}, DraftVia::Add).ok());
  EXPECT_THAT(logged(), IsEmpty());
  EXPECT_FALSE(fs::exists(store::draft_path(repo_->dir(), "tester", "other")));
}

// The draft is saved directly first, so the log has no entry for it and the one found later comes
// from write_draft.
TEST_F(DraftWriterTest, EmptyingADraftLogsNoAfterAndRemovesTheFile) {
  WorkspaceImpl ws = open_local();
  const Draft draft = draft_deleting("a.txt");
  ASSERT_TRUE(store::save_draft(*repo_, "tester", "main", draft).ok());
  ASSERT_TRUE(fs::exists(draft_file()));
  ASSERT_TRUE(
      ws.write_draft("main", draft, Draft::create(hash_of('1')), {"a.txt"}, DraftVia::Hibernate)
          .ok());
  // The `before` object exists although the draft was not written through write_draft earlier,
  // because the old version is stored along with the new one.
  EXPECT_THAT(logged(),
              ElementsAre(updated(object_of(draft), std::nullopt, {"a.txt"}, DraftVia::Hibernate)));
  EXPECT_FALSE(fs::exists(draft_file()));
}

TEST_F(DraftWriterTest, AFailedStoreOrLogLeavesTheDraftFileAlone) {
  WorkspaceImpl ws = open_local();
  const Draft old_draft = draft_deleting("a.txt");
  ASSERT_TRUE(store::save_draft(*repo_, "tester", "main", old_draft).ok());
  const std::string saved = read_text(draft_file());

  // The log cannot be written: the objects stay, the file does not change.
  fs::remove(repo_->dir() / "oplog.jsonl");
  // A folder in place of the log file makes the append fail, after the objects are stored and
  // before the draft is saved.
  fs::create_directories(repo_->dir() / "oplog.jsonl");
  const Draft new_draft = draft_deleting("b.txt");
  base::Status status = ws.write_draft("main", old_draft, new_draft, {}, DraftVia::Add);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(read_text(draft_file()), saved);
  // The new draft's object was stored before the log failed, and it is not taken back.
  object_of(new_draft);
  // Clears the way so that the log can be read again at the end.
  fs::remove_all(repo_->dir() / "oplog.jsonl");

  // No object can be stored: nothing is logged either.
  fs::remove_all(repo_->objects_dir());
  // A plain file in place of the objects folder stops the first step, so neither the log nor the
  // draft file is reached.
  write_text(repo_->objects_dir(), "in the way");
  status = ws.write_draft("main", old_draft, draft_deleting("c.txt"), {}, DraftVia::Add);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(read_text(draft_file()), saved);
  EXPECT_EQ(logged().size(), 0u);
}

}  // namespace
}  // namespace norle::workspace
