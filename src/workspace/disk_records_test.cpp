/*
 * Checks the disk index records, held symbols, draft states and file diffs of a workspace against
 * states stored in a temporary checkout. The index tests seed records on disk, run one update and
 * then load the index afresh, so they see only what was really saved. Render outcomes are filled
 * in by hand, which lets one test cover every kind of result without running a render.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "disk_bookkeeping.h"
#include "norle/protocol/values/symbol_names.h"
#include "norle/store/checkout/disk_index.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;
using protocol::SymbolId;
using protocol::SymbolKind;
using store::RenderedFrom;
using test_support::error_of;
using test_support::hash_of;
using test_support::read_text;
using test_support::write_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Two functions, so that `f` is a segment of its own with hashes that differ from the file's.
constexpr std::string_view kPython = "def f():\n    return 1\n\n\ndef g():\n    return 2\n";

class DiskRecordsTest : public test_support::WorkspaceTest {
 protected:
  // Loads from disk on each call, so a change that was never saved does not show up.
  store::DiskIndex index() const { return store::load_disk_index(*repo_); }
  // Loads, changes and saves in one step. The assertion ends only this helper, not the calling
  // test.
  void with_index(const std::function<void(store::DiskIndex&)>& change) const {
    store::DiskIndex loaded = index();
    change(loaded);
    ASSERT_TRUE(store::save_disk_index(loaded).ok());
  }
  // Returns a copy, because the pointer leads into an index that is gone when the function
  // returns.
  std::optional<RenderedFrom> record(std::string_view path) const {
    const store::DiskIndex loaded = index();
    const RenderedFrom* from = loaded.rendered_from_of(path);
    return from == nullptr ? std::nullopt : std::optional(*from);
  }
  // The fixed holder and time tell a seeded hold from one made by the code under test, which has
  // no holder and the current time.
  static store::HeldSymbol held(char digit) {
    return store::HeldSymbol{hash_of(digit), hash_of(digit), "bob",
                             base::Timestamp::from_unix(1700000000, 0)};
  }
};

// Gives each path a different outcome and checks both its head and its holds afterwards. Seeded
// records name head 'a', and the target's head is 'b'.
TEST_F(DiskRecordsTest, HeldSymbolsFollowWhatTheRenderDidToEachFile) {
  WorkspaceImpl ws = open_local();
  const store::SharedState rendered = stored_state({{"a.py", std::string(kPython)}});
  const store::SharedState target = stored_state({{"a.py", "def f():\n    return 3\n"}});
  // The disk still has `return 1` while the target has `return 3`, so the hashes checked below
  // show which of the two a hold was taken from.
  const store::SharedState disk = stored_state({{"a.py", std::string(kPython)}});
  // Only the target's head is noted. The rendered state has none, which forces the fallback to its
  // id for `new.txt`.
  ws.note_rendered_head(target->id, hash_of('b'));
  with_index([&](store::DiskIndex& i) {
    // `fresh.txt` and `new.txt` are left out on purpose, to cover paths that have no record yet.
    for (const char* path : {"w.txt", "m.txt", "kept.txt", "a.py"}) {
      i.set_rendered_from(path, "main", hash_of('a'));
      i.hold_symbol(path, "<file>", held('1'));
    }
  });

  const SymbolId f{"a.py", "f", SymbolKind::Function};
  // No such function exists in the file, so its hold must come out without hashes.
  const SymbolId gone{"a.py", "nowhere", SymbolKind::Function};
  store::RenderOutcome outcome;
  outcome.written = {"w.txt"};
  outcome.up_to_date = {"fresh.txt"};
  outcome.merged = {"m.txt"};
  // The last field chooses the path taken: true keeps the whole file's record as it is, false
  // holds the listed symbols one by one.
  outcome.left = {
      store::LeftFile{"kept.txt", {protocol::file_symbol_id("kept.txt")}, "edited", true},
      store::LeftFile{"new.txt", {protocol::file_symbol_id("new.txt")}, "edited", true},
      store::LeftFile{"a.py", {f, protocol::file_symbol_id("a.py"), gone}, "clash", false}};
  ASSERT_TRUE(ws.record_held_symbols("main", *rendered, disk->files, *target, outcome).ok());

  // A written file moves from 'a' to 'b' and loses its seeded hold.
  EXPECT_EQ(record("w.txt"), (RenderedFrom{"main", hash_of('b'), {}}));
  EXPECT_EQ(record("fresh.txt"), (RenderedFrom{"main", hash_of('b'), {}}));
  // A merged file moves to 'b' too, but its hold survives.
  EXPECT_EQ(record("m.txt"), (RenderedFrom{"main", hash_of('b'), {{"<file>", held('1')}}}));
  // A file left whole keeps both its old head 'a' and its hold.
  EXPECT_EQ(record("kept.txt"), (RenderedFrom{"main", hash_of('a'), {{"<file>", held('1')}}}));
  // Without a known old head, a new record names the rendered state.
  EXPECT_EQ(record("new.txt"), (RenderedFrom{"main", rendered->id, {}}));

  const RenderedFrom a = *record("a.py");
  const protocol::FileState& file = *disk->files.at("a.py");
  const protocol::Segment& segment = *file.find_segment(f);
  EXPECT_EQ(a.held.at("<file>"), held('1'));  // a hold keeps its first values
  // Equal to the segment of the disk file, not of the target's version.
  EXPECT_EQ(a.held.at("f").whole, segment.content_hash());
  EXPECT_EQ(a.held.at("f").body, segment.body_hash);
  EXPECT_EQ(a.held.at("f").by, std::nullopt);
  EXPECT_EQ(a.held.at("nowhere").whole, std::nullopt);

  EXPECT_THAT(
      ws.held_files("main"),
      ElementsAre(HeldFile{"a.py", "a.py::<file>", "bob", held('1').since},
                  HeldFile{"a.py", "a.py::f", std::nullopt, a.held.at("f").since},
                  HeldFile{"a.py", "a.py::nowhere", std::nullopt, a.held.at("nowhere").since},
                  HeldFile{"kept.txt", "kept.txt::<file>", "bob", held('1').since},
                  HeldFile{"m.txt", "m.txt::<file>", "bob", held('1').since}));
  EXPECT_THAT(ws.held_files("other"), IsEmpty());
}

// Each file meets one condition of the update: `a.txt` simply moves, `b.txt` was not rendered as
// the target has it, `c.txt` belongs to another workstream, `d.txt` and `e.txt` have records from
// an older head, `f.txt` has no record, and `same.txt` did not change.
TEST_F(DiskRecordsTest, UnchangedFilesMoveToTheNewHead) {
  WorkspaceImpl ws = open_local();
  const store::SharedState old_head = stored_state({{"a.txt", "1\n"},
                                                    {"b.txt", "1\n"},
                                                    {"c.txt", "1\n"},
                                                    {"d.txt", "1\n"},
                                                    {"e.txt", "1\n"},
                                                    {"same.txt", "1\n"}});
  const store::SharedState new_head = stored_state({{"a.txt", "2\n"},
                                                    {"b.txt", "2\n"},
                                                    {"c.txt", "2\n"},
                                                    {"d.txt", "2\n"},
                                                    {"e.txt", "2\n"},
                                                    {"same.txt", "1\n"},
                                                    {"f.txt", "2\n"}});
  // `d.txt` has the same content here as in the old head, while `e.txt` has "0" against "1". Only
  // the first can count as being at the old head.
  const store::SharedState older = stored_state({{"d.txt", "1\n"}, {"e.txt", "0\n"}});
  // The render left every file but b.txt as the target has it.
  protocol::StateFiles rendered = new_head->files;
  // With the entry gone, the rendered side has no file to match the target's.
  rendered.erase("b.txt");
  with_index([&](store::DiskIndex& i) {
    i.set_rendered_from("a.txt", "main", old_head->id);
    i.set_rendered_from("b.txt", "main", old_head->id);
    i.set_rendered_from("c.txt", "other", old_head->id);
    i.set_rendered_from("d.txt", "main", older->id);
    i.set_rendered_from("e.txt", "main", older->id);
    i.set_rendered_from("same.txt", "main", old_head->id);
  });

  ASSERT_TRUE(update_disk_index_for_states(ws, "main", old_head->id, new_head->id, rendered,
                                           new_head->files)
                  .ok());
  const RenderedFrom at_new{"main", new_head->id, {}};
  EXPECT_EQ(record("a.txt"), at_new);
  EXPECT_EQ(record("b.txt"), (RenderedFrom{"main", old_head->id, {}}));
  EXPECT_EQ(record("c.txt"), (RenderedFrom{"other", old_head->id, {}}));
  // Moves although its record named the older head, since the content there equals the old head's.
  EXPECT_EQ(record("d.txt"), at_new);
  EXPECT_EQ(record("e.txt"), (RenderedFrom{"main", older->id, {}}));
  EXPECT_EQ(record("f.txt"), at_new);
  // Stays at the old head: a path that is equal in both states is never visited.
  EXPECT_EQ(record("same.txt"), (RenderedFrom{"main", old_head->id, {}}));

  // An old head that cannot be read changes nothing and fails nothing.
  const std::string saved = read_text(repo_->dir() / "cache/disk-index.json");
  // No state is stored under this hash, so the update ends before it looks at the empty file maps.
  EXPECT_TRUE(update_disk_index_for_states(ws, "main", hash_of('9'), new_head->id, {}, {}).ok());
  EXPECT_EQ(read_text(repo_->dir() / "cache/disk-index.json"), saved);
}

// A draft based on the current head has its operations applied to that head directly; one based on
// an earlier head is carried over to the current one. A base that cannot be read is an error.
TEST_F(DiskRecordsTest, ADraftStateIsAppliedOnItsHeadOrCarriedOntoANewerOne) {
  WorkspaceImpl ws = open_local();
  const store::SharedState base = stored_state({{"a.txt", "a\n"}});
  const store::SharedState head = stored_state({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
  protocol::WorkstreamMeta meta;
  meta.head = head->id;

  protocol::Draft draft = protocol::Draft::create(head->id);
  // A draft without operations gives back the head's state itself.
  EXPECT_EQ(ws.draft_state(draft, meta, *head).value(), *head);
  draft.ops.push_back({protocol::Operation::FileDelete{"a.txt", std::nullopt}});
  EXPECT_THAT(ws.draft_state(draft, meta, *head).value().files,
              ElementsAre(Pair("b.txt", ::testing::_)));

  draft.base_head = base->id;
  // Replaces the earlier delete, so `a.txt` is expected again. The base lacks `b.txt`, which can
  // therefore only come from the newer head, while `c.txt` comes from the draft.
  draft.ops = {{protocol::Operation::FileCreate{"c.txt", "c\n", std::nullopt, std::nullopt}}};
  const protocol::WorkstreamState carried = ws.draft_state(draft, meta, *head).value();
  EXPECT_THAT(carried.files, ElementsAre(Pair("a.txt", ::testing::_), Pair("b.txt", ::testing::_),
                                         Pair("c.txt", ::testing::_)));

  draft.base_head = hash_of('8');
  // The message shows the first ten hex digits of the missing id.
  EXPECT_EQ(error_of(ws.draft_state(draft, meta, *head)),
            "state " + hash_of('8').to_hex().substr(0, 10) + " is missing from .norle/objects");
}

// Of the three paths that differ between the states, only `x.txt` can be read: `gone.txt` is not
// on disk and `out.txt` is a link that leads out of the checkout.
TEST_F(DiskRecordsTest, ChangedFilesAreReadFromDiskInsideTheCheckoutOnly) {
  WorkspaceImpl ws = open_local();
  const store::SharedState a = stored_state(
      {{"x.txt", "1\n"}, {"gone.txt", "1\n"}, {"out.txt", "1\n"}, {"same.txt", "s\n"}});
  const store::SharedState b = stored_state({{"x.txt", "2\n"}, {"same.txt", "s\n"}});
  write_text(root_ / "x.txt", "on disk\n");
  // Edited on disk but equal in both states, so it must not be in the result.
  write_text(root_ / "same.txt", "edited\n");
  write_text(top_ / "secret.txt", "outside\n");
  fs::create_symlink(top_ / "secret.txt", root_ / "out.txt");
  EXPECT_THAT(changed_files_on_disk(ws, *a, *b), ElementsAre(Pair("x.txt", "on disk\n")));

  const protocol::WorkstreamState one = single_file_state("x.txt", a->files.at("x.txt"));
  // Compares shared pointers, so the state must hold the very same file object and not an equal
  // copy.
  EXPECT_THAT(one.files, ElementsAre(Pair("x.txt", a->files.at("x.txt"))));
  EXPECT_EQ(one.id, protocol::WorkstreamState::compute_id(one.files));
}

// `c.txt` and `d.txt` differ from the state but are not among the given paths, so they must yield
// no operation.
TEST_F(DiskRecordsTest, DiffFileMapsLooksOnlyAtTheGivenPaths) {
  WorkspaceImpl ws = open_local();
  const store::SharedState state =
      stored_state({{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
  const engine::Contents contents = {{"a.txt", "a2\n"}, {"c.txt", "c2\n"}, {"d.txt", "d\n"}};
  base::Result<std::vector<protocol::Operation>> ops =
      diff_file_maps(ws.object_store(), *state, contents, {"a.txt", "b.txt"});
  ASSERT_TRUE(ops.ok()) << error_of(ops);
  std::vector<std::string> touched;
  for (const protocol::Operation& op : *ops) {
    for (const std::string& file : op.touched_files()) touched.push_back(file);
  }
  EXPECT_THAT(touched, ElementsAre("a.txt", "b.txt"));
  // `b.txt` is asked for but missing from the contents, which makes it a delete; it comes last
  // because the operations follow path order here.
  EXPECT_TRUE(std::holds_alternative<protocol::Operation::FileDelete>(ops->back().v));
}

}  // namespace
}  // namespace norle::workspace
