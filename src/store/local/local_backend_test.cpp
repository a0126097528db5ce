/*
 * Drives LocalBackend on a temporary repository and checks its answers against the records and log
 * on disk. Tests shape a situation by editing stored records directly, for example giving a
 * workstream a history or an archive time, because that needs no real stitches and adds nothing to
 * the log. They then call the backend and compare exact error texts, the saved record and the last
 * logged action. Refusals are also checked for leaving the log or the record as it was.
 */
#include "norle/store/local/local_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/store/local/oplog.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "norle/store/local/workstream_records.h"
#include "norle/test_support/error_text.h"
#include "repository_test_support.h"
#include "store_test_support.h"
#include "workstream_lifecycle.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using norle::test_support::error_of;
using protocol::ChangeRequestState;
using protocol::Hash;
using protocol::Origin;
using protocol::WorkstreamMeta;
using protocol::local::ChangeRequestRecord;
using protocol::local::NorledEntry;
using test_support::digits_hash;
using test_support::kAnn;
using test_support::write_text;

// Builds a history entry whose changeset is named by one digit, so tests can refer to it as
// digits_hash of that digit. No changeset or state is stored under these hashes, so the entries
// suit code that looks at the history alone.
NorledEntry entry(char digit, Origin origin, std::vector<std::string> promoted_to = {}) {
  return NorledEntry{digits_hash(digit),
                     digits_hash(digit),
                     digits_hash('0'),
                     digits_hash(digit),
                     base::Timestamp::from_unix(1700000000, 0),
                     std::move(origin),
                     std::move(promoted_to)};
}

// The two origins mark a workstream's own work and work taken from its parent. Archiving and
// deleting treat them differently: inherited entries can be had again from the parent and do not
// hold either back.
const Origin kStitch{Origin::Stitch{}};
const Origin kInherited{Origin::Inherited{"main", digits_hash('9')}};

std::string not_found(std::string_view ws) {
  return "Workstream '" + std::string(ws) +
         "' not found. List workstreams with 'norle workstream list'.";
}

// The repository is shared with the backend, so a test can change a record through the store
// functions and the backend sees the change on its next read.
class LocalBackendTest : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo_ = std::make_shared<const Repo>(root_);
    backend_ = std::make_unique<LocalBackend>(repo_);
  }

  WorkstreamMeta create(std::string slug, std::optional<std::string> parent = std::nullopt) {
    // ASSERT macros cannot be used in a function that returns a value, so a failure is noted with
    // EXPECT and an empty record is returned.
    auto meta =
        backend_->create_workstream(kAnn, CreateRequest{std::move(slug), std::move(parent), {}});
    EXPECT_TRUE(meta.ok()) << meta.error().to_string();
    return meta.ok() ? *meta : WorkstreamMeta{};
  }
  // Changes the stored record of `slug`.
  void edit(std::string_view slug, const std::function<void(WorkstreamMeta&)>& change) {
    // The workstream must already exist, as the result is used without a check.
    WorkstreamMeta meta = *find_workstream_meta(*repo_, slug);
    change(meta);
    // A failed ASSERT leaves this helper but not the calling test, which runs on with the old
    // record.
    ASSERT_TRUE(save_workstream_meta(*repo_, meta).ok());
  }
  std::vector<Action> logged() {
    std::vector<Action> actions;
    // Entries come oldest first, so back() on the result is the latest action.
    const std::vector<OpLogEntry> entries = *read_oplog(*repo_);
    for (const OpLogEntry& e : entries) actions.push_back(e.action);
    return actions;
  }
  std::shared_ptr<const Repo> repo_;
  std::unique_ptr<LocalBackend> backend_;
};

// A workstream without a parent starts on the state with no files. That state has to be stored
// too, or the new head could not be read.
TEST_F(LocalBackendTest, RootWorkstreamStandsOnTheStoredEmptyState) {
  const WorkstreamMeta main = create("main");
  const Hash empty = protocol::WorkstreamState::from_files({}).id;
  EXPECT_EQ(main.head, empty);
  EXPECT_FALSE(main.parent || main.parent_head || main.synced_parent_head);
  EXPECT_EQ(main.parent_synced, 0u);
  EXPECT_EQ(main.created_by, "ann");
  EXPECT_TRUE(has_state(*repo_, empty));
  EXPECT_EQ(*find_workstream_meta(*repo_, "main"), main);
  // Comparing the whole log shows that creation writes exactly one entry, with no parent named.
  EXPECT_EQ(logged(),
            (std::vector<Action>{Action{Action::WorkstreamCreated{"main", std::nullopt, empty}}}));
  const auto entries = *read_oplog(*repo_);
  EXPECT_EQ(entries[0].actor, "ann");
  EXPECT_EQ(entries[0].session, "s1");
}

TEST_F(LocalBackendTest, ChildStartsOnItsParentsHead) {
  create("main");
  // The head is set to a hash that has no stored state. Creating the child copies it and does not
  // need to load it.
  edit("main", [](WorkstreamMeta& m) {
    m.head = digits_hash('7');
    m.history = {entry('1', kStitch), entry('2', kStitch)};
  });
  const WorkstreamMeta child = create("feature/x", "main");
  EXPECT_EQ(child.head, digits_hash('7'));
  EXPECT_EQ(child.parent_head, digits_hash('7'));
  EXPECT_EQ(child.synced_parent_head, digits_hash('7'));
  // Main has 2 entries, so the child starts with parent_synced at 2. At 0 it would later inherit
  // changes its head already contains.
  EXPECT_EQ(child.parent_synced, 2u);
  EXPECT_EQ(child.parent, "main");
  EXPECT_EQ(logged().back(),
            (Action{Action::WorkstreamCreated{"feature/x", "main", digits_hash('7')}}));
}

// Covers bad names, names in use and unusable parents. An archived workstream still holds its
// name, and it cannot serve as a parent until it is restored.
TEST_F(LocalBackendTest, CreateRefusals) {
  create("main");
  create("old", "main");
  edit("old", [](WorkstreamMeta& m) { m.archived_at = base::Timestamp::from_unix(1, 0); });
  // Counted after the setup, whose two creations are logged, so any growth from here on would come
  // from a refused call.
  const std::size_t entries_before = logged().size();
  const struct {
    std::string slug;
    std::optional<std::string> parent;
    std::string error;
  } cases[] = {
      {"a/../b", "main", "'a/../b' has a '..' part"},
      {"", std::nullopt, "a workstream name can't be empty"},
      {"main", std::nullopt, "Workstream 'main' already exists."},
      {"old", "main",
       "Workstream 'old' already exists (archived). Restore it with 'norle workstream restore "
       "old'."},
      {"x", "nowhere", not_found("nowhere")},
      {"x", "old", "workstream old is archived; restore it with `norle workstream restore old`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(backend_->create_workstream(kAnn, {c.slug, c.parent, {}})), c.error)
        << c.slug;
  }
  // Slug x was refused twice because of its parent, so no record of it may be left behind.
  EXPECT_FALSE(*backend_->workstream_exists("x"));
  EXPECT_EQ(logged().size(), entries_before);
}

// These refusals hold even with force, which the loop passes in each case. Force lifts the check
// for unpromoted stitches, not the rules about the root and about active children.
TEST_F(LocalBackendTest, ArchiveRefusals) {
  create("main");
  create("busy", "main");
  create("kid", "busy");
  create("kid2", "busy");
  create("done", "main");
  edit("done", [](WorkstreamMeta& m) { m.archived_at = base::Timestamp::from_unix(1, 0); });
  const struct {
    std::string ws;
    std::string error;
  } cases[] = {
      {"main", "'main' is the repository's root workstream and cannot be removed."},
      {"done", "Workstream 'done' is already archived."},
      {"busy", "Workstream 'busy' has child workstreams (kid, kid2); remove them first."},
      {"gone", not_found("gone")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(backend_->archive_workstream(kAnn, c.ws, true)), c.error) << c.ws;
  }
}

TEST_F(LocalBackendTest, UnpromotedStitchesStopArchivingUnlessForced) {
  create("main");
  create("feat", "main");
  create("kid", "feat");
  // An archived child does not block archiving its parent, so the refusal below comes from the
  // stitches alone.
  edit("kid", [](WorkstreamMeta& m) { m.archived_at = base::Timestamp::from_unix(1, 0); });
  // Of the four entries, 1 is inherited and 2 has reached main, so neither counts. Entry 3 went to
  // other but not to the parent, and 4 went nowhere, which makes 2 unpromoted.
  edit("feat", [](WorkstreamMeta& m) {
    m.history = {entry('1', kInherited), entry('2', kStitch, {"other", "main"}),
                 entry('3', kStitch, {"other"}), entry('4', kStitch)};
  });
  EXPECT_EQ(error_of(backend_->archive_workstream(kAnn, "feat", false)),
            "Workstream 'feat' has 2 norled stitch(es) not promoted to 'main'. Promote them first "
            "('norle promote <stitch> --to main'), or remove it anyway with --force.");
  // The refusal must come before the archive time is saved.
  EXPECT_FALSE(find_workstream_meta(*repo_, "feat")->archived_at);

  auto report = backend_->archive_workstream(kAnn, "feat", true);
  ASSERT_TRUE(report.ok()) << report.error().to_string();
  EXPECT_EQ(report->unpromoted, 2u);
  EXPECT_EQ(report->closed_change_requests, 0u);
  EXPECT_TRUE(report->workstream.archived_at);
  EXPECT_EQ(report->workstream.archived_by, "ann");
  EXPECT_EQ(*find_workstream_meta(*repo_, "feat"), report->workstream);
  // The log keeps that force was used and how many stitches were left unpromoted, here 2, with an
  // empty list of closed change requests.
  EXPECT_EQ(logged().back(), (Action{Action::WorkstreamArchived{"feat", true, 2, {}}}));
}

// Archiving decides open change requests in favour of this side and closes their groups, which
// withdraws the stitches that waited. Requests resolved earlier keep their choice.
TEST_F(LocalBackendTest, ArchivingResolvesOpenChangeRequestsAndWithdrawsWaitingStitches) {
  create("main");
  create("feat", "main");
  const base::Uuid group_a = *base::Uuid::parse("00000000-0000-4000-8000-00000000000a");
  const base::Uuid group_b = *base::Uuid::parse("00000000-0000-4000-8000-00000000000b");
  const auto record = [&](std::string id, base::Uuid group, std::int64_t at, bool open) {
    ChangeRequestRecord r;
    r.cr.id = *base::Uuid::parse(id);
    // A UUID is 36 characters long, so substr(35) is its last digit and the symbols become f1, f2
    // and f3.
    r.cr.symbol = protocol::SymbolId{"a.rs", "f" + id.substr(35), protocol::SymbolKind::Function};
    r.cr.state = open ? ChangeRequestState{ChangeRequestState::Open{}}
                      : ChangeRequestState{ChangeRequestState::Resolved{
                            protocol::ResolutionChoice{protocol::ResolutionChoice::OtherSide{}}}};
    r.workstream = "feat";
    r.group = group;
    r.opened_at = base::Timestamp::from_unix(at, 0);
    r.opened_by = "bob";
    return r;
  };
  // Listed by time: 3 (open, group b), 1 (resolved), 2 (open, group a).
  const ChangeRequestRecord cr1 =
      record("00000000-0000-4000-8000-000000000001", group_a, 200, false);
  const ChangeRequestRecord cr2 =
      record("00000000-0000-4000-8000-000000000002", group_a, 300, true);
  const ChangeRequestRecord cr3 =
      record("00000000-0000-4000-8000-000000000003", group_b, 100, true);
  for (const auto& r : {cr1, cr2, cr3}) ASSERT_TRUE(save_change_request_record(*repo_, r).ok());
  // Both groups wait for a stitch, but a stitch record is saved just for hash 5. Group b therefore
  // shows that closing works when there is no record to settle.
  for (const auto& [id, waiting] :
       {std::pair{group_a, digits_hash('5')}, std::pair{group_b, digits_hash('6')}}) {
    protocol::IntegrationGroup group;
    group.id = id;
    group.workstream = "feat";
    group.open = true;
    group.waiting_stitch = waiting;
    ASSERT_TRUE(save_integration_group(*repo_, group).ok());
  }
  protocol::StitchRecord stitch;
  stitch.changeset = digits_hash('5');
  stitch.workstream = "feat";
  stitch.status =
      protocol::StitchLaneStatus{protocol::StitchLaneStatus::Waiting{"2 change requests"}};
  ASSERT_TRUE(save_stitch_record(*repo_, stitch).ok());

  auto report = backend_->archive_workstream(kAnn, "feat", false);
  ASSERT_TRUE(report.ok()) << report.error().to_string();
  EXPECT_EQ(report->closed_change_requests, 2u);
  const ChangeRequestState this_side{ChangeRequestState::Resolved{
      protocol::ResolutionChoice{protocol::ResolutionChoice::ThisSide{}}}};
  const ChangeRequestRecords records = *backend_->list_change_requests("feat");
  ASSERT_EQ(records.size(), 3u);
  for (const ChangeRequestRecord& r : records) {
    // The first request was resolved to the other side beforehand and must stay so; the two open
    // ones now say this side.
    EXPECT_EQ(r.cr.state, r.cr.id == cr1.cr.id ? cr1.cr.state : this_side);
  }
  EXPECT_FALSE(backend_->get_integration("feat", group_a)->open);
  EXPECT_FALSE(backend_->get_integration("feat", group_b)->open);
  EXPECT_EQ(backend_->list_stitches("feat")->at(0).status,
            protocol::StitchLaneStatus{protocol::StitchLaneStatus::Withdrawn{}});
  // The closed ids are logged in listing order, by opening time: cr3 at 100 comes before cr2 at
  // 300. The resolved cr1 is not among them.
  EXPECT_EQ(logged().back(),
            (Action{Action::WorkstreamArchived{"feat", false, 0, {cr3.cr.id, cr2.cr.id}}}));
}

// Archiving has to go from the leaves up and restoring from the top down, so that no active
// workstream is left under an archived parent.
TEST_F(LocalBackendTest, RestoreBringsBackWhatArchivingRetired) {
  create("main");
  create("feat", "main");
  create("kid", "feat");
  EXPECT_EQ(error_of(backend_->restore_workstream(kAnn, "kid")),
            "Workstream 'kid' is not archived.");
  // kid goes first, because feat cannot be archived while it has an active child.
  ASSERT_TRUE(backend_->archive_workstream(kAnn, "kid", false).ok());
  ASSERT_TRUE(backend_->archive_workstream(kAnn, "feat", false).ok());
  // Three records remain on disk and one of them, main, is active.
  EXPECT_EQ(backend_->list_active_workstreams()->size(), 1u);
  EXPECT_EQ(backend_->list_workstreams(true)->size(), 3u);
  EXPECT_EQ(backend_->list_workstreams(false)->size(), 1u);

  // kid is refused while feat is archived, and the message names the parent to restore first.
  EXPECT_EQ(error_of(backend_->restore_workstream(kAnn, "kid")),
            "The parent workstream 'feat' is archived; restore it first ('norle workstream restore "
            "feat').");
  auto feat = backend_->restore_workstream(kAnn, "feat");
  ASSERT_TRUE(feat.ok()) << feat.error().to_string();
  // Restoring clears both the time and the name of the archiving, not just the time that marks a
  // workstream as archived.
  EXPECT_FALSE(feat->archived_at || feat->archived_by);
  EXPECT_EQ(*find_workstream_meta(*repo_, "feat"), *feat);
  EXPECT_EQ(logged().back(), (Action{Action::WorkstreamRestored{"feat"}}));
  EXPECT_EQ(error_of(backend_->restore_workstream(kAnn, "gone")), not_found("gone"));

  // A parent whose record is gone does not stop the restore.
  edit("kid", [](WorkstreamMeta& m) { m.parent = "vanished"; });
  EXPECT_TRUE(backend_->restore_workstream(kAnn, "kid").ok());
  const std::vector<ActiveWorkstream> active = *backend_->list_active_workstreams();
  ASSERT_EQ(active.size(), 3u);
  // feat is listed ahead of main although main was created first, so callers cannot rely on
  // creation order.
  EXPECT_EQ(active[0], (ActiveWorkstream{"feat", "main", feat->head}));
}

// Deletion is meant for workstreams without work of their own and without children; others are
// refused so that history is not lost.
TEST_F(LocalBackendTest, DeleteKeepsHistoryAndParents) {
  create("main");
  create("feat", "main");
  create("kid", "feat");
  create("plain", "main");
  // A history of inherited entries alone does not prevent deletion, while the single stitch added
  // to kid in the next edit does.
  edit("plain", [](WorkstreamMeta& m) { m.history = {entry('1', kInherited)}; });
  edit("kid", [](WorkstreamMeta& m) { m.history = {entry('1', kInherited), entry('2', kStitch)}; });
  const std::size_t entries_before = logged().size();
  EXPECT_EQ(error_of(backend_->delete_workstream(kAnn, "kid")),
            "'kid' already has norled stitches; workstream history is never deleted");
  EXPECT_EQ(error_of(backend_->delete_workstream(kAnn, "feat")), "'feat' has child workstreams");
  EXPECT_EQ(error_of(backend_->delete_workstream(kAnn, "gone")), not_found("gone"));
  ASSERT_TRUE(backend_->archive_workstream(kAnn, "plain", false).ok());
  EXPECT_TRUE(backend_->delete_workstream(kAnn, "plain").ok());
  // The whole folder goes, so nothing else stored under the workstream remains.
  EXPECT_FALSE(fs::exists(workstream_dir(*repo_, "plain")));
  EXPECT_EQ(logged().size(), entries_before + 1);  // the archive alone
}

// Checks the small answers of the backend, above all how missing and damaged things are told
// apart.
TEST_F(LocalBackendTest, ReadsAndPassThroughs) {
  EXPECT_EQ(backend_->describe(), "local");
  EXPECT_EQ(backend_->as_remote(), nullptr);
  EXPECT_FALSE(*backend_->workstream_exists("main"));
  create("main");
  EXPECT_TRUE(*backend_->workstream_exists("main"));
  EXPECT_EQ(error_of(backend_->get_workstream("nope")), not_found("nope"));
  // A cut-off JSON file makes the record unreadable. workstream_exists must then give an error,
  // since false would suggest that the name is free.
  write_text(workstream_dir(*repo_, "main") / "stream.json", "{");
  EXPECT_FALSE(backend_->workstream_exists("main").ok());

  EXPECT_FALSE(backend_->allow_revert());
  backend_->set_allow_revert(true);
  EXPECT_TRUE(backend_->allow_revert());
  // The local backend ignores the list, so there is no effect to check beyond the call being
  // accepted.
  backend_->set_allowed_secrets({"secret.env"});

  const base::Uuid id = *base::Uuid::parse("a1b2c3d4-e5f6-4789-8abc-def012345678");
  // Main's record is still damaged at this point, so these lookups also show that groups and
  // change requests are found without reading it. Messages shorten the id to its first 8 digits,
  // a1b2c3d4.
  EXPECT_EQ(error_of(backend_->get_integration("main", id)),
            "integration a1b2c3d4 not found in 'main'");
  EXPECT_EQ(error_of(backend_->resolve_change_request(
                kAnn, "main", id,
                protocol::ResolutionChoice{protocol::ResolutionChoice::ThisSide{}}, std::nullopt)),
            "change request a1b2c3d4 not found in 'main'");
  // Clearing an unknown id succeeds and must not create the change request folder as a side
  // effect.
  EXPECT_TRUE(backend_->clear_change_request_choice(kAnn, "main", id).ok());
  EXPECT_FALSE(fs::exists(workstream_dir(*repo_, "main") / "change_requests"));

  auto appended = backend_->append_oplog(kAnn, Action{Action::Switched{"a", "b"}});
  ASSERT_TRUE(appended.ok());
  // The returned entry has to equal the one read back, including what the log adds to the action.
  EXPECT_EQ(backend_->read_oplog()->back(), *appended);
}

// Follows one request from open to resolved and back to open.
TEST_F(LocalBackendTest, ChangeRequestChoiceIsRecordedAndForgotten) {
  create("main");
  ChangeRequestRecord record;
  record.cr.id = *base::Uuid::parse("a1b2c3d4-e5f6-4789-8abc-def012345678");
  record.cr.symbol = protocol::SymbolId{"a.rs", "f", protocol::SymbolKind::Function};
  record.cr.state = ChangeRequestState{ChangeRequestState::Open{}};
  record.workstream = "main";
  ASSERT_TRUE(save_change_request_record(*repo_, record).ok());
  // The record keeps the edited text, while the log entry below holds the word edited and the
  // draft hash.
  const protocol::ResolutionChoice edited{protocol::ResolutionChoice::Edited{"fn f() {}"}};
  auto resolved =
      backend_->resolve_change_request(kAnn, "main", record.cr.id, edited, digits_hash('4'));
  ASSERT_TRUE(resolved.ok()) << resolved.error().to_string();
  EXPECT_EQ(resolved->cr.state, (ChangeRequestState{ChangeRequestState::Resolved{edited}}));
  EXPECT_EQ(backend_->list_change_requests("main")->at(0), *resolved);
  EXPECT_EQ(
      logged().back(),
      (Action{Action::ChangeRequestResolved{"main", record.cr.id, "edited", digits_hash('4')}}));

  ASSERT_TRUE(backend_->clear_change_request_choice(kAnn, "main", record.cr.id).ok());
  // Comparing the full record shows that clearing restores the open state and leaves no trace of
  // the choice in the other fields.
  EXPECT_EQ(backend_->list_change_requests("main")->at(0), record);
}

TEST_F(LocalBackendTest, PromotionIsRecordedOnceOnTheSourceEntry) {
  create("main");
  create("feat", "main");
  // Both entries carry the same changeset, which makes it visible which of them gets marked.
  edit("feat", [](WorkstreamMeta& m) { m.history = {entry('1', kStitch), entry('1', kStitch)}; });
  ASSERT_TRUE(update_workstream_meta(*repo_, "feat", digits_hash('1'), "main").ok());
  // The second call finds main already listed on the first entry. It must neither add it again nor
  // move on to the other entry.
  ASSERT_TRUE(update_workstream_meta(*repo_, "feat", digits_hash('1'), "main").ok());
  // A changeset that is not in the history is no error and changes nothing, whereas an unknown
  // workstream, tried at the end, is one.
  ASSERT_TRUE(update_workstream_meta(*repo_, "feat", digits_hash('8'), "main").ok());
  const WorkstreamMeta feat = *find_workstream_meta(*repo_, "feat");
  EXPECT_EQ(feat.history[0].promoted_to, std::vector<std::string>{"main"});
  EXPECT_TRUE(feat.history[1].promoted_to.empty());
  EXPECT_EQ(error_of(update_workstream_meta(*repo_, "gone", digits_hash('1'), "main")),
            not_found("gone"));
}

}  // namespace
}  // namespace norle::store
