// Drafts carried between devices through the test server: what is sent,
// taken or refused for each combination of this draft, the last exchange
// and the server's draft, and two checkouts handing an edit across.
#include "norle/workspace/carried_drafts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "norle/server/carried_drafts.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/recent_states.h"
#include "server_mode_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
namespace rq = protocol::requests;
namespace rs = protocol::responses;
using test_support::error_of;
using test_support::read_text;
using test_support::rust_functions;
using test_support::write_text;
using ::testing::ElementsAre;
using Outcome = CarriedOutcome;

// The head's text, then an edit of the second number and an edit of the third. The two edits do
// not overlap, so a conflict between them comes from both drafts having changed since the last
// exchange and not from clashing lines.
const std::string kHeadText = rust_functions({1, 2, 3});
const std::string kOurText = rust_functions({1, 20, 3});
const std::string kTheirText = rust_functions({1, 2, 30});

// Sets up a checkout whose `main` has `head_` as its head, and a test server answering from
// `model_`. Saves by another device go straight to the model, so the lists of requests sent hold
// what the checkouts asked and none of those saves.
class CarriedDraftTest : public test_support::ServerModeTest {
 protected:
  void SetUp() override {
    ServerModeTest::SetUp();
    head_ = make_head({{"src/lib.rs", kHeadText}});
  }
  // Called without arguments it offers the feature save_carried() asks for; a test passes another
  // list to be answered NotCarried.
  void serve_carried(std::vector<std::string> features = {"carried_drafts"}) {
    serve(head_->id, std::move(features));
  }

  // This checkout's draft turning src/lib.rs into `text`.
  protocol::Draft draft_with(const std::string& text) {
    // The draft is stored for session `tester`, where carry() loads it from. Nothing reaches the
    // server until then.
    return save_draft_editing("tester", head_, {{"src/lib.rs", text}});
  }
  // The operations that turn the head's src/lib.rs into `text`.
  std::vector<protocol::Operation> ops_for(const std::string& text) const {
    engine::Contents contents = contents_of(*head_);
    contents.insert_or_assign("src/lib.rs", text);
    return diff_file_maps(objects(), *head_, contents, {"src/lib.rs"}).value();
  }
  // Another device saves `text` as the server's draft.
  void saved_elsewhere(const std::string& device, const std::string& text) {
    saved_elsewhere(device, head_->id, ops_for(text));
  }
  // Another device saves a draft of `ops` on `base`.
  void saved_elsewhere(const std::string& device, const protocol::Hash& base,
                       std::vector<protocol::Operation> ops) {
    // Base revision 0 with force set: the model takes the save whatever draft it holds, and its
    // revision goes up by one.
    std::optional<protocol::NorleResponse> reply = model_->answer(protocol::NorleRequest{
        rq::SaveDraft{"main", device, 0, true, base, std::move(ops), json::Value()}});
    // A failed ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(reply && std::holds_alternative<rs::DraftSaved>(reply->v));
  }

  // Opens the workspace anew for each call, so what one carry knows of an earlier one comes from
  // the files under .norle, as between two runs of the program. An error fails the test and is
  // given back as NotCarried, so tests that expect an error call save_carried() themselves.
  CarriedOutcome carry(const fs::path& root, const std::string& device) {
    WorkspaceImpl ws = open_at(root);
    base::Result<CarriedOutcome> outcome = ws.save_carried(device);
    EXPECT_TRUE(outcome.ok()) << error_of(outcome);
    return outcome.ok() ? *outcome : Outcome{Outcome::NotCarried{}};
  }
  CarriedOutcome carry() { return carry(root_, "laptop"); }

  // The get_draft and save_draft requests sent, in order.
  std::vector<std::string> draft_requests() const {
    // Other requests, such as get_workstream, are dropped so that the order of the exchange can be
    // compared by itself.
    std::vector<std::string> types = requests_sent();
    std::erase_if(types,
                  [](const std::string& t) { return t != "get_draft" && t != "save_draft"; });
    return types;
  }

  fs::path record_path(const fs::path& root) const {
    return root / ".norle/carried/tester/main.json";
  }
  // The whole text of the record file, compared byte for byte, so the indentation and the missing
  // last newline count. An empty draft has the empty digest: record_text(2, "") is an exchange at
  // revision 2 that left no draft.
  static std::string record_text(std::uint64_t rev, const std::string& digest) {
    return "{\n  \"rev\": " + std::to_string(rev) + ",\n  \"digest\": \"" + digest + "\"\n}";
  }

  store::SharedState head_;
};

// Covers both conditions at the top of save_carried(): a backend that is not remote, then a remote
// one without the feature. A draft exists throughout, so there would be something to send.
TEST_F(CarriedDraftTest, NothingIsCarriedInLocalModeOrWithoutTheServerFeature) {
  write_text(root_ / ".norle/config.json", R"({"mode": "local"})");
  draft_with(kOurText);
  {
    WorkspaceImpl local = open_local();
    EXPECT_EQ(local.save_carried("laptop").value(), Outcome{Outcome::NotCarried{}});
  }

  test_support::ServerModeTest::be_server_checkout(root_);
  serve_carried({"other_feature"});
  EXPECT_EQ(carry(), Outcome{Outcome::NotCarried{}});
  // gtest evaluates the streamed part only on failure, when the list has a first element to show.
  EXPECT_TRUE(requests_sent().empty()) << requests_sent().front();
  EXPECT_FALSE(fs::exists(root_ / ".norle/carried"));
}

// With no record, the last exchange counts as revision 0 and the empty digest. That equals a
// server without a draft and a session without one, which is why the first carry is in step. Once
// a draft exists, its digest alone differs, and it is sent on revision 0.
TEST_F(CarriedDraftTest, AFirstSaveSendsTheDraftAndRecordsItsRevisionAndDigest) {
  serve_carried();
  // Nothing on either side: in step at revision 0, nothing written.
  EXPECT_EQ(carry(), (Outcome{Outcome::InStep{"main", 0}}));
  EXPECT_FALSE(fs::exists(root_ / ".norle/carried"));

  const protocol::Draft draft = draft_with(kOurText);
  EXPECT_EQ(carry(), (Outcome{Outcome::Saved{"main", 1}}));
  const std::string digest = server::carried_draft_digest(draft);
  // A draft with operations must not have the empty digest, or it would be taken for no draft at
  // all.
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_EQ(read_text(record_path(root_)), record_text(1, digest));
  const std::vector<rq::SaveDraft> saves = requests_of<rq::SaveDraft>();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].device, "laptop");
  EXPECT_EQ(saves[0].base_rev, 0u);
  EXPECT_FALSE(saves[0].force);
  EXPECT_EQ(saves[0].ops, draft.ops);

  // The same draft, and the same with only a new time stamp: in step.
  EXPECT_EQ(carry(), (Outcome{Outcome::InStep{"main", 1}}));
  protocol::Draft restamped = draft;
  // The time stamp is no part of the digest, so a draft saved again without a change in its
  // operations is not sent again.
  restamped.updated_at = base::Timestamp::from_unix(2000000000, 0);
  ASSERT_TRUE(store::save_draft(*repo_, "tester", "main", restamped).ok());
  EXPECT_EQ(carry(), (Outcome{Outcome::InStep{"main", 1}}));
  // Four carries ask for the server's draft once each, and the second of them also saves.
  EXPECT_THAT(draft_requests(),
              ElementsAre("get_draft", "get_draft", "save_draft", "get_draft", "get_draft"));
}

TEST_F(CarriedDraftTest, ACarryThatFindsNothingNewDecodesNoState) {
  serve_carried();
  draft_with(kOurText);
  ASSERT_EQ(carry(), (Outcome{Outcome::Saved{"main", 1}}));
  // Marks where the requests of the setup end, so that the ones of the carry below can be cut out.
  const std::size_t earlier = requests_sent().size();

  // As a follow step carries: both locks, with the server-mode prefetch,
  // then the exchange.
  store::RecentStates::global().clear();
  {
    WorkspaceImpl ws = open_checkout();
    ASSERT_TRUE(ws.acquire_locks().ok());
    EXPECT_EQ(ws.save_carried("laptop").value(), (Outcome{Outcome::InStep{"main", 1}}));
  }
  // The cache was emptied before the carry, so a state decoded on the way would be found in it
  // now. An exchange in step compares revisions and digests and has no need of a state.
  EXPECT_EQ(store::RecentStates::global().size(), 0u);
  const std::vector<std::string> sent = requests_sent();
  // The exchange itself adds get_draft; the requests before it belong to opening the workspace and
  // taking the locks.
  EXPECT_THAT(std::vector(sent.begin() + static_cast<std::ptrdiff_t>(earlier), sent.end()),
              ElementsAre("list_workstreams", "get_workstream", "list_promotions", "changes_since",
                          "get_draft"));
}

// Without a draft file the local digest is empty, while the record still holds the digest of the
// draft sent as revision 1. The server has not moved, so this counts as a change made here, and
// save_carried() creates an empty draft on the head to send.
TEST_F(CarriedDraftTest, ADraftDroppedHereReachesTheServerAsAnEmptyDraftOnTheHead) {
  serve_carried();
  draft_with(kOurText);
  ASSERT_EQ(carry(), (Outcome{Outcome::Saved{"main", 1}}));
  fs::remove(root_ / ".norle/drafts/tester/main.json");

  EXPECT_EQ(carry(), (Outcome{Outcome::Saved{"main", 2}}));
  const std::vector<rq::SaveDraft> saves = requests_of<rq::SaveDraft>();
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[1].base_rev, 1u);
  EXPECT_EQ(saves[1].base_head, head_->id);
  EXPECT_TRUE(saves[1].ops.empty());
  // The empty digest recorded here matches the missing draft, so a later carry with nothing
  // changed would be in step.
  EXPECT_EQ(read_text(record_path(root_)), record_text(2, ""));
}

TEST_F(CarriedDraftTest, TwoStaleAnswersGiveOneRetryThenAConflictWithTheServersDraft) {
  serve_carried();
  const protocol::Draft draft = draft_with(kOurText);
  // Built ahead and handed to the model from inside the callback below, where it stands for a save
  // by another device between two requests of this one.
  const protocol::NorleRequest theirs{
      rq::SaveDraft{"main", "desktop", 0, true, head_->id, ops_for(kTheirText), json::Value()}};
  // Shared between the callback and the test, which reads the count at the end.
  auto stale_answers = std::make_shared<std::atomic<int>>(0);
  force([stale_answers, theirs, model = model_](
            const protocol::NorleRequest& request) -> std::optional<protocol::NorleResponse> {
    // Returning nothing leaves the request to the model, so get_draft gets true answers.
    if (!std::holds_alternative<rq::SaveDraft>(request.v)) return std::nullopt;
    // The second time, another device has saved meanwhile.
    if (++*stale_answers == 2) model->answer(theirs);
    // save_carried() reads nothing from a stale answer. It asks for the draft again, so revision 0
    // and the missing draft given here do not show up in the conflict.
    return protocol::NorleResponse{rs::DraftStale{"main", 0, std::nullopt, std::nullopt}};
  });

  const CarriedOutcome outcome = carry();
  const auto* conflict = std::get_if<Outcome::Conflict>(&outcome.v);
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->workstream, "main");
  // Both saves of this checkout were answered before they reached the model, so the desktop's is
  // the one save it took.
  EXPECT_EQ(conflict->rev, 1u);
  const test_server::ModelWorkstream held = *model_->workstream("main");
  EXPECT_EQ(conflict->other, (OtherDevice{"desktop", held.draft->updated_at}));
  EXPECT_EQ(*stale_answers, 2);
  // The first round finds revision 0 on both sides and saves. After the stale answer the second
  // round finds the same and saves again. The last get_draft fetches what the conflict reports.
  EXPECT_THAT(draft_requests(),
              ElementsAre("get_draft", "save_draft", "get_draft", "save_draft", "get_draft"));
  // The record is written after an exchange that succeeded, and there was none.
  EXPECT_FALSE(fs::exists(record_path(root_)));
  EXPECT_EQ(stored_draft("tester"), draft);
}

// The server took a save whose record was never written, as a process
// killed between the answer and the record leaves it: the next exchange
// starts from the revision the server gave that save.
TEST_F(CarriedDraftTest, ASaveWhoseRecordWasNeverWrittenCountsAsTheExchangeItMade) {
  serve_carried();
  // A save, then the record put back as it was before.
  const auto save_losing_the_record = [&](const std::string& text) {
    // On the first call there is no record yet, and none is put back.
    const std::optional<std::string> record = fs::exists(record_path(root_))
                                                  ? std::optional(read_text(record_path(root_)))
                                                  : std::nullopt;
    draft_with(text);
    EXPECT_TRUE(std::holds_alternative<Outcome::Saved>(carry().v));
    // The .sending file stays behind. It holds the revision the save was sent on and the digest
    // sent, from which the next carry recognises its own save on the server.
    fs::remove(record_path(root_));
    if (record) write_text(record_path(root_), *record);
  };

  // Edited since: sent on the revision the server took.
  save_losing_the_record(kOurText);
  const protocol::Draft edited = draft_with(rust_functions({1, 21, 3}));
  // There is no record, so the last exchange is revision 0. The server is at 1 with the digest
  // that .sending holds for revision 0, so the exchange is moved to 1 first. The edit then differs
  // from it and goes out on base revision 1, giving 2.
  EXPECT_EQ(carry(), (Outcome{Outcome::Saved{"main", 2}}));
  EXPECT_EQ(requests_of<rq::SaveDraft>().back().base_rev, 1u);
  EXPECT_EQ(read_text(record_path(root_)), record_text(2, server::carried_draft_digest(edited)));

  // Unchanged since: in step at that revision.
  save_losing_the_record(rust_functions({1, 22, 3}));
  // The record says 2, the server 3, and .sending names the draft sent on 2. The exchange moves to
  // 3, where the local digest matches, so nothing is sent.
  EXPECT_EQ(carry(), (Outcome{Outcome::InStep{"main", 3}}));
  EXPECT_EQ(requests_of<rq::SaveDraft>().size(), 3u);

  // Another device saved over it before this one looked: both changed.
  save_losing_the_record(rust_functions({1, 23, 3}));
  saved_elsewhere("desktop", kTheirText);
  draft_with(rust_functions({1, 24, 3}));
  const CarriedOutcome outcome = carry();
  ASSERT_TRUE(std::holds_alternative<Outcome::Conflict>(outcome.v));
  // The lost save made revision 4 and the desktop's made 5. The digest on the server is the
  // desktop's and not the one in .sending, so the record stays at 3 and both sides count as
  // changed.
  EXPECT_EQ(std::get<Outcome::Conflict>(outcome.v).rev, 5u);
  EXPECT_EQ(requests_of<rq::SaveDraft>().size(), 4u);
}

TEST_F(CarriedDraftTest, DraftsChangedOnBothSidesConflictUntilTheyAgree) {
  serve_carried();
  draft_with(kOurText);
  ASSERT_EQ(carry(), (Outcome{Outcome::Saved{"main", 1}}));
  const std::string record = read_text(record_path(root_));
  saved_elsewhere("desktop", kTheirText);
  const protocol::Draft ours = draft_with(rust_functions({1, 21, 3}));
  // The time is the one the model gave the save, so it has to be read from there.
  const base::Timestamp their_time = model_->workstream("main")->draft->updated_at;

  const Outcome conflict{Outcome::Conflict{"main", OtherDevice{"desktop", their_time}, 2}};
  EXPECT_EQ(carry(), conflict);
  // A conflict writes no record, so the next carry compares with the same exchange and comes to
  // the same answer.
  EXPECT_EQ(carry(), conflict) << "found again, nothing having changed";
  EXPECT_EQ(requests_of<rq::SaveDraft>().size(), 1u);
  EXPECT_EQ(read_text(record_path(root_)), record);
  EXPECT_EQ(stored_draft("tester"), ours);

  // The same edit made here as there: in step at the server's revision.
  const protocol::Draft same = draft_with(kTheirText);
  // Equal digests are looked at before the question of who changed what. The record goes from
  // revision 1 to 2 without a save and without touching the files.
  EXPECT_EQ(carry(), (Outcome{Outcome::InStep{"main", 2}}));
  EXPECT_EQ(read_text(record_path(root_)), record_text(2, server::carried_draft_digest(same)));
  EXPECT_EQ(requests_of<rq::SaveDraft>().size(), 1u);
}

// With neither a draft nor a record, the local digest and the recorded one are both empty, so the
// change is the server's alone and its draft is taken.
TEST_F(CarriedDraftTest, AnUnchangedDraftTakesTheServersAndTheFilesOnDiskShowIt) {
  serve_carried();
  // Taking a draft rewrites files on disk and requires that they show this workstream, so the
  // checkout starts out showing the head.
  show_on_disk(root_, head_);
  saved_elsewhere("desktop", kTheirText);

  const CarriedOutcome outcome = carry();
  const auto* picked = std::get_if<Outcome::PickedUp>(&outcome.v);
  ASSERT_NE(picked, nullptr) << outcome.v.index();
  EXPECT_EQ(picked->workstream, "main");
  EXPECT_EQ(picked->device, "desktop");
  EXPECT_EQ(picked->rev, 1u);
  ASSERT_EQ(picked->changes.size(), 1u);
  // The desktop's edit changes the third function alone, and the report names it.
  EXPECT_EQ(picked->changes[0].name, "src/lib.rs::c");
  EXPECT_EQ(read_text(root_ / "src/lib.rs"), kTheirText);
  const std::optional<protocol::Draft> taken = stored_draft("tester");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->ops, ops_for(kTheirText));
  EXPECT_EQ(read_text(record_path(root_)), record_text(1, server::carried_draft_digest(*taken)));

  // The server's revision moves on without a draft: the draft empties and
  // the files on disk show the head again.
  force([](const protocol::NorleRequest& request) -> std::optional<protocol::NorleResponse> {
    // Forced because the model still holds the desktop's draft at revision 1. Other requests go
    // through to it.
    if (!std::holds_alternative<rq::GetDraft>(request.v)) return std::nullopt;
    return protocol::NorleResponse{rs::CarriedDraft{"main", 2, std::nullopt}};
  });
  // No device is named, as there is no draft to name one.
  EXPECT_EQ(carry(), (Outcome{Outcome::PickedUp{"main", "", {}, 2}}));
  // Taking an empty draft on the head leaves no stored draft, as if none had been made.
  EXPECT_EQ(stored_draft("tester"), std::nullopt);
  EXPECT_EQ(read_text(root_ / "src/lib.rs"), kHeadText);
  EXPECT_EQ(read_text(record_path(root_)), record_text(2, ""));
  EXPECT_TRUE(requests_of<rq::SaveDraft>().empty());
}

TEST_F(CarriedDraftTest, APickUpIsRefusedWhileTheFilesOnDiskShowAnotherWorkstream) {
  serve_carried();
  show_on_disk(root_, head_);
  // The marker names another workstream than the session's, while the files themselves still hold
  // the head's text.
  ASSERT_TRUE(store::save_disk_marker(
                  *repo_, store::DiskMarker{"feature", "other", test_support::hash_of('e')})
                  .ok());
  saved_elsewhere("desktop", kTheirText);

  WorkspaceImpl ws = open_checkout();
  // This check runs after the draft has passed its own and before write_draft(), so its message
  // arrives without the refusal text and nothing has been written.
  EXPECT_EQ(error_of(ws.save_carried("laptop")),
            "Files on disk show workstream 'feature' (rendered by 'other'), but you are on "
            "'main'. Run 'norle checkout main' first.");
  EXPECT_EQ(stored_draft("tester"), std::nullopt);
  EXPECT_FALSE(fs::exists(record_path(root_)));
  EXPECT_EQ(read_text(root_ / "src/lib.rs"), kHeadText);
}

// Every way a carried draft can fail to be taken is found before anything
// is written: the draft, the record and the files stay as they were, and
// the refusal does not change on the next call.
TEST_F(CarriedDraftTest, ADraftThatCannotBeTakenWholeIsRefusedBeforeAnythingIsWritten) {
  serve_carried();
  show_on_disk(root_, head_);
  // The file, the draft and the record agree after the first save. The local draft thus counts as
  // unchanged, and each draft from the desktop below goes down the path that would take it.
  write_text(root_ / "src/lib.rs", kOurText);
  draft_with(kOurText);
  ASSERT_EQ(carry(), (Outcome{Outcome::Saved{"main", 1}}));
  const fs::path outside = top_ / "outside";
  fs::create_directories(outside);
  // Gives the checkout a folder `out` that leads to a place outside it, for the case that creates
  // out/b.txt.
  fs::create_directory_symlink(outside, root_ / "out");
  const auto create = [](std::string path) {
    return protocol::Operation{protocol::Operation::FileCreate{std::move(path), "x\n", {}, {}}};
  };
  const auto remove = [](std::string path) {
    return protocol::Operation{protocol::Operation::FileDelete{std::move(path), {}}};
  };
  // `cause` is the start of the reason after the fixed lead; an empty one leaves the reason's
  // wording unchecked. Several cases put a good a.txt before the bad operation, so that a draft
  // taken up to the point of failure would leave that file behind.
  const struct {
    const char* name;
    protocol::Hash base;
    std::vector<protocol::Operation> ops;
    std::string cause;
  } cases[] = {
      {"a path out of the checkout",
       head_->id,
       {create("a.txt"), create("../escape.txt")},
       "refusing path '../escape.txt': '../escape.txt' escapes the repository ('..' is not "
       "allowed)"},
      {"a path with terminal controls",
       head_->id,
       {create("\x1b]0;title\x07\x1b[2J.txt")},
       "refusing path '\\u{1b}]0;title\\u{7}\\u{1b}[2J.txt': '\\u{1b}]0;title\\u{7}\\u{1b}[2J.txt' "
       "contains control characters"},
      {"a path not in normal form",
       head_->id,
       {create("src//b.rs")},
       "refusing path 'src//b.rs': not in normalized form"},
      {"a path in .git",
       head_->id,
       {create(".git/hooks/pre-commit")},
       "refusing path '.git/hooks/pre-commit': it is inside a .git directory"},
      {"a link out of the checkout",
       head_->id,
       {create("a.txt"), create("out/b.txt")},
       "refusing to write 'out/b.txt': " + (root_ / "out").string() +
           " is a symbolic link that leads outside the repository"},
      {"an operation that does not apply", head_->id, {create("a.txt"), remove("gone.rs")}, ""},
      {"a base unknown to the server", test_support::hash_of('f'), {create("a.txt")}, ""},
  };
  const std::string draft_file = read_text(root_ / ".norle/drafts/tester/main.json");
  const std::string record = read_text(record_path(root_));
  // Revision 1 is this checkout's save. Each case adds one more, so the seven cases are refused at
  // revisions 2 to 8.
  std::uint64_t rev = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    saved_elsewhere("desktop", c.base, c.ops);
    ++rev;
    // The second call must repeat the first: a refusal is not recorded as an exchange, so the same
    // draft is met and refused again.
    for (int call = 0; call < 2; ++call) {
      WorkspaceImpl ws = open_checkout();
      const std::string refused = error_of(ws.save_carried("laptop"));
      const std::string lead =
          "refused the draft of 'main' saved on desktop (revision " + std::to_string(rev) + "): ";
      EXPECT_TRUE(refused.starts_with(lead + c.cause)) << refused;
      EXPECT_TRUE(
          refused.ends_with(". Your draft and files stay as they were; keep yours with "
                            "'norle draft send --force'."))
          << refused;
      EXPECT_TRUE(ws.take_notices().empty());
    }
    EXPECT_EQ(read_text(root_ / ".norle/drafts/tester/main.json"), draft_file);
    EXPECT_EQ(read_text(record_path(root_)), record);
    EXPECT_EQ(read_text(root_ / "src/lib.rs"), kOurText);
    EXPECT_FALSE(fs::exists(root_ / "a.txt"));
    EXPECT_FALSE(fs::exists(root_ / ".git"));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(top_ / "escape.txt"));
  }
  // The one save is the laptop's first. A refusal sends nothing.
  EXPECT_EQ(requests_of<rq::SaveDraft>().size(), 1u);

  // A new edit here meets the refused draft as a conflict, whose message
  // says how to keep this one.
  draft_with(rust_functions({1, 21, 3}));
  const CarriedOutcome outcome = carry();
  // The new edit differs from the recorded digest, so both sides have changed. That is decided
  // before the server's draft is checked, which makes this a conflict and not another refusal.
  EXPECT_TRUE(std::holds_alternative<Outcome::Conflict>(outcome.v)) << outcome.v.index();
}

// Both checkouts use session `tester`, each with its own draft, record and files, so the files of
// one can be compared with those of the other at the same relative paths.
TEST_F(CarriedDraftTest, AnEditSavedOnOneDeviceIsPickedUpOnTheOtherByteForByte) {
  serve_carried();
  const fs::path desk = other_checkout("desk");
  show_on_disk(root_, head_);
  show_on_disk(desk, head_);
  write_text(root_ / "src/lib.rs", kOurText);
  draft_with(kOurText);

  ASSERT_EQ(carry(root_, "laptop"), (Outcome{Outcome::Saved{"main", 1}}));
  // The desk has neither a draft nor a record, so revision 1 is a change from the server alone.
  const CarriedOutcome outcome = carry(desk, "desk");
  const auto* picked = std::get_if<Outcome::PickedUp>(&outcome.v);
  ASSERT_NE(picked, nullptr) << outcome.v.index();
  EXPECT_EQ(picked->device, "laptop");
  EXPECT_EQ(picked->rev, 1u);

  EXPECT_EQ(read_text(desk / "src/lib.rs"), kOurText);
  // Comparing the whole file covers all that is stored of the draft and not just its operations.
  EXPECT_EQ(read_text(desk / ".norle/drafts/tester/main.json"),
            read_text(root_ / ".norle/drafts/tester/main.json"));
  EXPECT_EQ(read_text(record_path(desk)), read_text(record_path(root_)));
  // The saving side recorded revision 1 with its save and the other with its pick-up, so neither
  // has anything left to do.
  EXPECT_EQ(carry(root_, "laptop"), (Outcome{Outcome::InStep{"main", 1}}));
  EXPECT_EQ(carry(desk, "desk"), (Outcome{Outcome::InStep{"main", 1}}));
}

}  // namespace
}  // namespace norle::workspace
