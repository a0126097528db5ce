/*
 * Drives bring_older_files_up against a real checkout and checks three results: the bytes on disk,
 * the notices and the record in the saved disk index. Each test stores the copy, head and after
 * states it needs, writes the user's file, and passes both to the call through the fixture's
 * helpers. The index is loaded from disk before the call and again for each check, so only what
 * was saved counts. In python_functions the first number belongs to f and the second to g.
 */
#include <gtest/gtest.h>

#include "norle/store/checkout/disk_index.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using protocol::SymbolId;
using protocol::SymbolKind;
using store::RenderedFrom;
using test_support::hash_of;
using test_support::python_functions;
using test_support::read_text;
using test_support::write_text;

using DiskMap = std::map<std::string, std::optional<std::string>, std::less<>>;

const SymbolId kPyF{"a.py", "f", SymbolKind::Function};

class OlderFilesTest : public test_support::WorkspaceTest {
 protected:
  // Returns a copy, because the pointer refers into an index that ends with this call.
  std::optional<RenderedFrom> record(std::string_view path) const {
    const store::DiskIndex index = store::load_disk_index(*repo_);
    const RenderedFrom* from = index.rendered_from_of(path);
    return from == nullptr ? std::nullopt : std::optional(*from);
  }
  // Puts the file on disk and returns the scan's view of it.
  DiskMap on_disk(std::string_view path, const std::string& bytes) const {
    // The file and the map must hold the same bytes, since the code under test compares against
    // the map and writes to the file.
    write_text(root_ / path, bytes);
    return DiskMap{{std::string(path), bytes}};
  }
  // The view of a draft without operations on `head`.
  static DraftOnHead on(const store::SharedState& head) {
    DraftOnHead view;
    view.info.head = head->id;
    view.draft = protocol::Draft::create(head->id);
    view.head_state = head;
    // Draft and head share one state; tests that need a draft with edits pass it separately as the
    // after state.
    view.draft_state = head;
    return view;
  }
  static FileOutcome older_copy(const protocol::Hash& copy_head) {
    FileOutcome outcome;
    outcome.copy_is_older = true;
    outcome.copy_head = copy_head;
    return outcome;
  }
  std::vector<std::string> notice_texts(const WorkspaceImpl& ws) const {
    std::vector<std::string> texts;
    for (const Notice& notice : ws.notices()) texts.push_back(notice.text);
    return texts;
  }
  // bring_older_files_up through the disk index as saved.
  base::Status bring_up(const WorkspaceImpl& ws, std::string_view name, const DraftOnHead& view,
                        const protocol::WorkstreamState& after,
                        const std::vector<std::string>& changed, const DiskMap& disk,
                        const FileOutcomes& outcomes) const {
    // A fresh index for each call, so holds and records set up by a test must be saved first.
    store::DiskIndex index = store::load_disk_index(*repo_);
    return ws.bring_older_files_up(name, view, after, changed, disk, outcomes, index);
  }
  // Repeats the notice text word for word with 'main' built in, so tests that use it must pass
  // that workstream name.
  static std::string brought(std::string_view path) {
    return "Brought " + std::string(path) +
           " on disk up to the head of 'main' where your copy was older (symbols you did not "
           "edit).";
  }
};

TEST_F(OlderFilesTest, AnOlderCopyGetsTheHeadsVersionOfWhatTheUserDidNotEdit) {
  WorkspaceImpl ws = open_local();
  const store::SharedState copy = stored_state({{"a.py", python_functions(1, 2)}});
  // Since the copy, the head moved only g, from 2 to 20.
  const store::SharedState head = stored_state({{"a.py", python_functions(1, 20)}});
  // The user edited f on the copy; the draft took that edit onto the head.
  const store::SharedState after = stored_state({{"a.py", python_functions(3, 20)}});
  // On disk f is the user's 3 and g is still the copy's 2.
  const DiskMap disk = on_disk("a.py", python_functions(3, 2));

  ASSERT_TRUE(
      bring_up(ws, "main", on(head), *after, {"a.py"}, disk, {{"a.py", older_copy(copy->id)}})
          .ok());
  // f was 1 in both copy and head, so the disk's 3 stays; g on disk equals the copy, so it takes
  // the head's 20.
  EXPECT_EQ(read_text(root_ / "a.py"), python_functions(3, 20));
  ASSERT_EQ(ws.notices().size(), 1u);
  EXPECT_EQ(ws.notices()[0], (Notice{brought("a.py"), {"a.py"}, NoticeKind::BroughtUpToHead}));
  EXPECT_EQ(record("a.py"), (RenderedFrom{"main", head->id, {}}));
}

TEST_F(OlderFilesTest, AClashIsResolvedFromDiskOnlyWhenTheDraftHoldsTheDisksSide) {
  const store::SharedState copy = stored_state({{"a.py", python_functions(1, 2)}});
  // The workstream changed both f and g since the copy; the user edited g.
  const store::SharedState head = stored_state({{"a.py", python_functions(10, 20)}});
  // f is untouched at 1, and g is 2 in the copy, 20 in the head and 3 on disk: a clash on g alone.
  const std::string disk_bytes = python_functions(1, 3);

  {
    WorkspaceImpl ws = open_local();
    // The draft has g at 20, not the disk's 3, so the clash is not settled; even f, which could
    // have moved to 10, is left alone.
    const store::SharedState after = stored_state({{"a.py", python_functions(10, 20)}});
    const DiskMap disk = on_disk("a.py", disk_bytes);
    ASSERT_TRUE(
        bring_up(ws, "main", on(head), *after, {"a.py"}, disk, {{"a.py", older_copy(copy->id)}})
            .ok());
    EXPECT_EQ(read_text(root_ / "a.py"), disk_bytes);
    EXPECT_TRUE(ws.notices().empty());
    // No record is made, so the file is not taken for a rendering of the head.
    EXPECT_EQ(record("a.py"), std::nullopt);
  }
  {
    WorkspaceImpl ws = open_local();
    // Now the draft has g at 3 as the disk does, so the merge goes ahead: f becomes 10 and g is
    // taken from the disk.
    const store::SharedState after = stored_state({{"a.py", python_functions(10, 3)}});
    const DiskMap disk = on_disk("a.py", disk_bytes);
    ASSERT_TRUE(
        bring_up(ws, "main", on(head), *after, {"a.py"}, disk, {{"a.py", older_copy(copy->id)}})
            .ok());
    EXPECT_EQ(read_text(root_ / "a.py"), python_functions(10, 3));
    EXPECT_EQ(notice_texts(ws), std::vector<std::string>{brought("a.py")});
    EXPECT_EQ(record("a.py"), (RenderedFrom{"main", head->id, {}}));
  }
}

TEST_F(OlderFilesTest, AFileTheHeadDroppedIsRemovedWhenTheDiskStillHoldsTheCopy) {
  WorkspaceImpl ws = open_local();
  const store::SharedState copy =
      stored_state({{"a.py", python_functions(1, 2)}, {"b.txt", "b\n"}});
  // The head has no a.py, and the disk holds exactly the copy's bytes, so there is no user edit to
  // protect and the merge leaves no file.
  const store::SharedState head = stored_state({{"b.txt", "b\n"}});
  const DiskMap disk = on_disk("a.py", python_functions(1, 2));

  ASSERT_TRUE(
      bring_up(ws, "main", on(head), *head, {"a.py"}, disk, {{"a.py", older_copy(copy->id)}}).ok());
  EXPECT_FALSE(fs::exists(root_ / "a.py"));
  EXPECT_EQ(notice_texts(ws), std::vector<std::string>{brought("a.py")});
}

TEST_F(OlderFilesTest, KeptSymbolsTakeTheDraftsVersionAndTheRecordStaysWhenUnchanged) {
  WorkspaceImpl ws = open_local();
  const store::SharedState head = stored_state({{"a.py", python_functions(1, 2)}});
  const DiskMap disk = on_disk("a.py", python_functions(5, 7));
  FileOutcome outcome;
  // Only f is kept, so it takes the draft's 1 over the disk's 5, while g stays at the disk's 7.
  outcome.kept = {kPyF};

  ASSERT_TRUE(bring_up(ws, "main", on(head), *head, {}, disk, {{"a.py", outcome}}).ok());
  EXPECT_EQ(read_text(root_ / "a.py"), python_functions(1, 7));
  EXPECT_EQ(notice_texts(ws), std::vector<std::string>{brought("a.py")});
  // The list of changed paths is empty, so the rewrite alone does not lead to a record.
  EXPECT_EQ(record("a.py"), std::nullopt);
}

TEST_F(OlderFilesTest, ChangedFilesAreRecordedAtTheHeadAndSettledHoldsReleased) {
  WorkspaceImpl ws = open_local();
  const store::SharedState head = stored_state({{"a.py", python_functions(1, 2)}});
  const store::SharedState after = stored_state({{"a.py", python_functions(3, 2)}});
  const DiskMap disk = on_disk("a.py", python_functions(3, 9));
  {
    store::DiskIndex index = store::load_disk_index(*repo_);
    // Starts from a record at another head with holds on both functions, to show that the head
    // moves while an unsettled hold survives.
    index.set_rendered_from("a.py", "main", hash_of('a'));
    const store::HeldSymbol held{hash_of('1'), hash_of('1'), "bob",
                                 base::Timestamp::from_unix(1700000000, 0)};
    index.hold_symbol("a.py", "f", held);
    index.hold_symbol("a.py", "g", held);
    ASSERT_TRUE(store::save_disk_index(index).ok());
  }

  // gone.py has no entry in the disk map, which takes the path where only the record is set.
  ASSERT_TRUE(bring_up(ws, "main", on(head), *after, {"a.py", "gone.py"}, disk, {}).ok());
  // f reads the same in the draft and on disk; g does not.
  const RenderedFrom a = record("a.py").value();
  EXPECT_EQ(a.head, head->id);
  EXPECT_EQ(a.held.size(), 1u);
  EXPECT_TRUE(a.held.contains("g"));
  EXPECT_EQ(record("gone.py"), (RenderedFrom{"main", head->id, {}}));
  // With no outcomes given there is nothing to merge or keep, so g stays at 9 on disk although the
  // draft has 2.
  EXPECT_EQ(read_text(root_ / "a.py"), python_functions(3, 9));
  EXPECT_TRUE(ws.notices().empty());
}

TEST_F(OlderFilesTest, NothingChangedWritesNothing) {
  WorkspaceImpl ws = open_local();
  const store::SharedState head = stored_state({{"a.py", python_functions(1, 2)}});
  const DiskMap disk = on_disk("a.py", python_functions(5, 7));
  FileOutcome outcome;
  outcome.copy_is_older = true;
  // Names a state that was not stored; it is not read, because an older copy is merged only if its
  // path is among the changed ones.
  outcome.copy_head = hash_of('c');

  ASSERT_TRUE(bring_up(ws, "main", on(head), *head, {}, disk, {{"a.py", outcome}}).ok());
  EXPECT_EQ(read_text(root_ / "a.py"), python_functions(5, 7));
  EXPECT_TRUE(ws.notices().empty());
  // With no record set and no hold released, saving the index must not create its file.
  EXPECT_FALSE(fs::exists(repo_->dir() / "cache/disk-index.json"));
}

}  // namespace
}  // namespace norle::workspace
