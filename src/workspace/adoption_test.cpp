/*
 * Tests adoption in two halves: adopt, which works out what to take from other sessions' drafts
 * and refuses what can't be taken, and record_adoption, which writes that result to disk. The
 * tests save drafts for made-up sessions on one shared head, open a workspace acting as the
 * session tester, and compare the returned Adoption, the stored drafts, the notices and the
 * decision file. The holders' drafts and the decision file change only in record_adoption, so a
 * test can look at the disk between the two calls.
 */
#include "adoption.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "disk_bookkeeping.h"
#include "norle/decisions/decision_toml.h"
#include "norle/store/checkout/checkout_writes.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "repo_path_input.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using engine::Contents;
using protocol::Draft;
using protocol::Operation;
using test_support::error_of;
using test_support::read_text;
using test_support::rust_functions;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class AdoptionTest : public test_support::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // srcx/c.rs begins with the same letters as the folder src but is not in it, so a match by
    // bare prefix would take it by mistake. In rust_functions the first number belongs to function
    // a and the second to b, so {5, 2} against {1, 2} changes only a.
    head_ = make_head({{"src/a.rs", rust_functions({1, 2})},
                       {"src/b.rs", rust_functions({1, 2})},
                       {"srcx/c.rs", rust_functions({1, 2})},
                       {"notes.txt", "one\n"}});
  }

  Draft draft_of(const std::string& session, const Contents& edits) {
    return save_draft_editing(session, head_, edits);
  }
  void save(const std::string& session, const Draft& draft) {
    ASSERT_TRUE(store::save_draft(*repo_, session, "main", draft).ok());
  }

  DraftOnHead own(WorkspaceImpl& ws) {
    base::Result<DraftOnHead> on_head = ws.carry_draft_forward("main");
    EXPECT_TRUE(on_head.ok()) << error_of(on_head);
    return std::move(on_head).value();
  }
  // Carries the caller's draft anew on each call, so a tester draft saved after the workspace was
  // opened is taken into account.
  base::Result<std::optional<Adoption>> adopt(WorkspaceImpl& ws, std::vector<std::string> arguments,
                                              std::vector<std::string> from = {}) {
    return ws.adopt("main", own(ws), arguments, from);
  }
  Adoption adopted(WorkspaceImpl& ws, std::vector<std::string> arguments,
                   std::vector<std::string> from = {}) {
    base::Result<std::optional<Adoption>> adoption =
        adopt(ws, std::move(arguments), std::move(from));
    EXPECT_TRUE(adoption.ok()) << error_of(adoption);
    // An error or an absent adoption yields an empty Adoption instead of dereferencing nothing.
    // Only the error is reported here, so the number of takeovers has to be checked before one is
    // indexed.
    if (!adoption.ok() || !*adoption) return Adoption{};
    return std::move(**adoption);
  }
  std::vector<std::string> draft_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(repo_->dir() / "drafts")) {
      if (entry.is_regular_file())
        names.push_back(fs::relative(entry.path(), repo_->dir()).string());
    }
    // Directory iteration has no fixed order, so the names are sorted before two listings are
    // compared.
    std::ranges::sort(names);
    return names;
  }

  store::SharedState head_;
};

// Finding nothing has two outcomes: without a named holder it is an error, while a named holder
// that has nothing gives an ok result without an adoption, plus a Note.
TEST_F(AdoptionTest, ArgumentsAndHoldersThatGiveNothingAreRefusedBeforeAnythingIsWritten) {
  draft_of("other", {{"src/a.rs", rust_functions({5, 2})}});
  WorkspaceImpl ws = open_local();
  const std::vector<std::string> before = draft_files();

  // One symbol among the arguments refuses the whole call, although src alone would have matched
  // other's draft.
  base::Result<std::optional<Adoption>> symbol = adopt(ws, {"src", "src/a.rs::a"});
  ASSERT_FALSE(symbol.ok());
  EXPECT_EQ(symbol.error().to_string(),
            "--adopt takes files or folders, not symbols ('src/a.rs::a').");

  base::Result<std::optional<Adoption>> none = adopt(ws, {"notes.txt"});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().to_string(),
            "No other agent's draft in 'main' holds notes.txt. 'norle drafts --all-sessions' "
            "lists who holds what.");

  base::Result<std::optional<Adoption>> named = adopt(ws, {"src", "notes.txt"}, {"third"});
  ASSERT_TRUE(named.ok()) << error_of(named);
  EXPECT_FALSE(named->has_value());
  ASSERT_EQ(ws.notices().size(), 1u);
  EXPECT_EQ(ws.notices()[0].kind, NoticeKind::Note);
  EXPECT_EQ(ws.notices()[0].text, "third hold(s) nothing of src, notes.txt in a draft in 'main'.");
  EXPECT_EQ(draft_files(), before);
  EXPECT_FALSE(fs::exists(repo_->dir() / "decisions"));
}

// The argument src/ reaches three paths: src/b.rs by its edit, src/a.rs as the source of the move,
// and lib/a.rs, outside the folder, as the destination of that move. The edit of srcx/c.rs stays
// with other.
TEST_F(AdoptionTest, AFolderTakesWhatLiesUnderItAndTheDestinationsOfMoves) {
  Draft draft = draft_of(
      "other", {{"src/b.rs", rust_functions({1, 7})}, {"srcx/c.rs", rust_functions({8, 2})}});
  draft.ops.push_back({Operation::FileMove{"src/a.rs", "lib/a.rs"}});
  save("other", draft);
  WorkspaceImpl ws = open_local();
  const Adoption adoption = adopted(ws, {"src/"});

  EXPECT_THAT(adoption.paths, ElementsAre("lib/a.rs", "src/a.rs", "src/b.rs"));
  ASSERT_EQ(adoption.takeovers.size(), 1u);
  const Takeover& takeover = adoption.takeovers[0];
  EXPECT_EQ(takeover.session, "other");
  EXPECT_EQ(takeover.paths_text, "lib/a.rs, src/a.rs, src/b.rs");
  // The takeover carries the draft as it was before the split, which is what record_adoption
  // stores as an object.
  EXPECT_EQ(takeover.draft, draft);
  ASSERT_EQ(takeover.remaining.ops.size(), 1u);
  EXPECT_EQ(takeover.remaining.ops[0].touched_files(), std::vector<std::string>{"srcx/c.rs"});
  EXPECT_EQ(takeover.head, head_->id);

  // On the taking side the move leaves lib/a.rs with the head's text and no src/a.rs, while
  // srcx/c.rs keeps the head's {1, 2}; the holder's remaining state has {8, 2} there.
  const Contents mine = contents_of(adoption.state);
  EXPECT_EQ(mine.at("src/b.rs"), rust_functions({1, 7}));
  EXPECT_EQ(mine.at("lib/a.rs"), rust_functions({1, 2}));
  EXPECT_FALSE(mine.contains("src/a.rs"));
  EXPECT_EQ(mine.at("srcx/c.rs"), rust_functions({1, 2}));
  EXPECT_EQ(contents_of(takeover.remaining_state).at("srcx/c.rs"), rust_functions({8, 2}));
  EXPECT_THAT(adoption.decision_file, StartsWith(".norle/decisions/D-"));
}

// Two refusals: taking files must leave the holder a draft that still applies, and the taken edits
// must fit on this session's own draft.
TEST_F(AdoptionTest, ARestThatNoLongerAppliesOrAClashWithThisDraftIsRefused) {
  // The delete of doc/a.rs needs the moves that are taken away.
  Draft chained = Draft::create(head_->id);
  chained.ops = {{Operation::FileMove{"src/a.rs", "lib/a.rs"}},
                 {Operation::FileMove{"lib/a.rs", "doc/a.rs"}},
                 {Operation::FileDelete{"doc/a.rs", std::nullopt}}};
  save("other", chained);
  WorkspaceImpl ws = open_local();
  // Only src/a.rs is named, yet the message lists lib/a.rs too, because the destination of a taken
  // move goes along with its source. With the moves gone, doc/a.rs does not exist and the
  // remaining delete has nothing to act on.
  base::Result<std::optional<Adoption>> rest = adopt(ws, {"src/a.rs"});
  ASSERT_FALSE(rest.ok());
  EXPECT_THAT(rest.error().to_string(),
              StartsWith("can't take lib/a.rs, src/a.rs out of other's draft: the rest of it "
                         "would not apply ("));
  EXPECT_EQ(stored_draft("other"), chained);

  // Both sessions change function a of src/b.rs, from 1 to 30 and from 1 to 40, so the two edits
  // can't be combined.
  draft_of("other", {{"src/b.rs", rust_functions({30, 2})}});
  draft_of("tester", {{"src/b.rs", rust_functions({40, 2})}});
  base::Result<std::optional<Adoption>> clash = adopt(ws, {"src/b.rs"});
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().to_string(),
            "Can't adopt src/b.rs from other: src/b.rs::a changed in 'main' or in your draft since "
            "they drafted it.");
}

// The two holders cover both kinds of remainder: other keeps its notes.txt edit, and zed gives up
// its whole draft.
TEST_F(AdoptionTest, RecordingRewritesEachHolderThenWritesTheDecision) {
  const Draft first =
      draft_of("other", {{"src/a.rs", rust_functions({5, 2})}, {"notes.txt", "two\n"}});
  const Draft second = draft_of("zed", {{"src/b.rs", rust_functions({1, 6})}});
  // "other" is on this workstream, "zed" on another one.
  const store::SessionKey other_key{root_, "other"};
  const store::SessionKey zed_key{root_, "zed"};
  // The records start without a rendered state or head, so the values checked after recording can
  // only come from record_adoption.
  ASSERT_TRUE(
      store::save_active_session(other_key, {"main", std::nullopt, std::nullopt, std::nullopt})
          .ok());
  ASSERT_TRUE(
      store::save_active_session(zed_key, {"feature", std::nullopt, std::nullopt, std::nullopt})
          .ok());
  const std::string zed_record = read_text(store::session_file_path(zed_key));
  WorkspaceImpl ws = open_local();
  const Adoption adoption = adopted(ws, {"src"});
  ASSERT_EQ(adoption.takeovers.size(), 2u);
  EXPECT_FALSE(fs::exists(root_ / adoption.decision_file));

  ASSERT_TRUE(ws.record_adoption("main", adoption).ok());
  // What "other" keeps, and its rendering pointed at it.
  const std::optional<Draft> rest = stored_draft("other");
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(rest->ops, adoption.takeovers[0].remaining.ops);
  const store::ActiveSession other = store::load_active_session(other_key).value();
  EXPECT_EQ(other.rendered, adoption.takeovers[0].remaining_state.id);
  EXPECT_EQ(other.rendered_head, head_->id);
  // "zed" gave all it had: its draft file is gone, its record untouched.
  EXPECT_FALSE(stored_draft("zed").has_value());
  EXPECT_EQ(read_text(store::session_file_path(zed_key)), zed_record);

  ASSERT_EQ(ws.notices().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Takeover& takeover = adoption.takeovers[i];
    // Storing an equal draft again has to give the same hash, which lets the test work out the one
    // expected in the notice.
    const protocol::Hash kept = store::store_draft_object(*repo_, takeover.draft).value();
    EXPECT_EQ(ws.notices()[i].kind, NoticeKind::Adopted);
    EXPECT_EQ(ws.notices()[i].text,
              "Adopted " + takeover.paths_text + " from " + takeover.session +
                  "'s draft in 'main' (drafted " + format_age(takeover.age) +
                  " ago); the rest of their draft stays. Their draft as it was is kept as object " +
                  protocol::short_hash(kept) + ".");
  }
  EXPECT_EQ(adoption.takeovers[0].draft, first);
  EXPECT_EQ(adoption.takeovers[1].draft, second);

  base::Result<decisions::DecisionRecord> record =
      decisions::from_toml(read_text(root_ / adoption.decision_file));
  ASSERT_TRUE(record.ok()) << error_of(record);
  EXPECT_EQ(record->title, "Adopt src/a.rs, src/b.rs from other, zed");
  EXPECT_EQ(record->intent, record->title);
  EXPECT_EQ(record->author, "ann");
  EXPECT_THAT(record->why, StartsWith("Drafted by other (draft last changed "));
  EXPECT_THAT(record->why, HasSubstr(", zed (draft last changed "));
  EXPECT_THAT(record->why, HasSubstr("taken over by tester so it reaches 'main'. Their draft keeps "
                                     "the rest."));
  // The anchors name the changed functions, not whole files: 1 became 5 in a of src/a.rs, and 2
  // became 6 in b of src/b.rs.
  std::vector<std::string> anchors;
  for (const protocol::Anchor& anchor : record->anchors) anchors.push_back(anchor.label());
  EXPECT_THAT(anchors, ElementsAre("src/a.rs::a", "src/b.rs::b"));
}

// The decision is written last, so when that write fails the holder's draft has already been
// rewritten and the notice is out.
TEST_F(AdoptionTest, AFailedDecisionWriteComesAfterTheHoldersWereRewritten) {
  draft_of("other", {{"src/a.rs", rust_functions({5, 2})}});
  WorkspaceImpl ws = open_local();
  const Adoption adoption = adopted(ws, {"src/a.rs"});
  // A plain file where the decisions folder belongs makes the write fail.
  test_support::write_text(repo_->dir() / "decisions", "not a folder");
  ASSERT_FALSE(ws.record_adoption("main", adoption).ok());
  EXPECT_FALSE(stored_draft("other").has_value());
  EXPECT_EQ(ws.notices().size(), 1u);
}

// The single-session file names only the workstream. record_adoption reads it for other, fills in
// the rendered state and head, and saves the result under other's own key.
TEST_F(AdoptionTest, AHolderWithoutItsOwnSessionFileIsFoundInTheSingleSessionFile) {
  draft_of("other", {{"src/a.rs", rust_functions({5, 2})}, {"notes.txt", "two\n"}});
  test_support::write_text(repo_->dir() / "session.json", R"({"workstream_slug": "main"})");
  WorkspaceImpl ws = open_local();
  const Adoption adoption = adopted(ws, {"src/a.rs"});
  ASSERT_TRUE(ws.record_adoption("main", adoption).ok());
  const store::ActiveSession other =
      store::load_active_session(store::SessionKey{root_, "other"}).value();
  EXPECT_EQ(other.workstream_slug, "main");
  EXPECT_EQ(other.rendered, adoption.takeovers[0].remaining_state.id);
  EXPECT_EQ(other.rendered_head, head_->id);
}

}  // namespace
}  // namespace norle::workspace
