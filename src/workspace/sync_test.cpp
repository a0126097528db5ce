// One sync step of a server-mode checkout against the test server: what
// counts as received, the synced record, the repository lock let go before
// the server-only requests, and the suggestion outcome notices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "norle/store/checkout/session_file.h"
#include "norle/store/objects/state_objects.h"
#include "server_mode_test_support.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;
using test_support::error_of;
using test_support::read_text;
using test_support::rust_functions;
using test_support::write_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Compared in full with the error of sync(), so a change to the wording has to be made here as
// well.
constexpr std::string_view kLocalMode =
    "This repository works in local mode: there is nothing to sync. Connect it to a server with "
    "'norle init --server <url>'.";

base::Timestamp at(std::int64_t seconds) { return base::Timestamp::from_unix(seconds, 0); }

// The two lists below are offset by one: changesets_[i] is the step from states_[i] to states_[i +
// 1], and its norled entry has seq i + 1. The tests compare with the ids kept in changesets_,
// because the change ids behind them are random and differ from run to run.
class SyncTest : public test_support::ServerModeTest {
 protected:
  // On the server, "main" goes from states_[0] through three norled
  // entries to states_[3], its head; the checkout's store holds the states
  // but no changeset.
  void SetUp() override {
    ServerModeTest::SetUp();
    // Only the second function differs between the states: it holds 2, 12, 22 and 32 for n = 0 to
    // 3. A file equal to rust_functions({1, 32, 3}) therefore shows the head.
    for (int n = 0; n <= 3; ++n) {
      states_.push_back(stored_state({{"src/lib.rs", rust_functions({1, 2 + 10 * n, 3})}}));
    }
    serve(states_[0]->id, {});
    // Starts at 1 because each entry needs a state before it. With n = 2, the operations are the
    // difference from states_[1] to states_[2], and the changeset lands in changesets_[1].
    for (std::size_t n = 1; n <= 3; ++n) {
      const store::SharedState& before = states_[n - 1];
      const store::SharedState& after = states_[n];
      protocol::Changeset changeset = protocol::Changeset::create(
          {.change_id = base::Uuid::new_v4(),
           .base_head = before->id,
           .author = "bo",
           .intent = "step " + std::to_string(n),
           .created_at = at(1700000000 + static_cast<std::int64_t>(n)),
           .ops = diff_file_maps(objects(), *before, contents_of(*after), {"src/lib.rs"}).value()});
      protocol::NorledEntry served;
      served.seq = n;
      served.workstream = "main";
      served.changeset = changeset.id;
      // Each entry's head_before is the head_after of the one before it, so the history is an
      // unbroken chain. The tests pick their starting points on that chain.
      served.head_before = before->id;
      served.head_after = after->id;
      served.author = "bo";
      served.actor = "bo";
      served.at = changeset.created_at;
      model_->add_state(after->id, *after);
      model_->add_change(protocol::NorledChange{served, changeset});
      changesets_.push_back(changeset.id);
    }
    // The loop adds only the states that a change leads to, so the starting state is added
    // separately.
    model_->add_state(states_[0]->id, *states_[0]);
  }

  // Opens the checkout anew on each call, so a second sync knows only what the first one left in
  // files or on the server. The lock checks run before the outcome is returned and so cover failed
  // syncs too: the repository lock must be gone, while the session lock is still held.
  base::Result<SyncOutcome> sync_once() {
    WorkspaceImpl ws = open_checkout();
    NORLE_TRY(ws.acquire_locks());
    base::Result<SyncOutcome> outcome = ws.sync();
    EXPECT_FALSE(ws.holds_shared_lock());
    EXPECT_TRUE(ws.holds_session_lock());
    return outcome;
  }
  static std::vector<Hash> changesets_of(const std::vector<ReceivedEntry>& entries) {
    std::vector<Hash> ids;
    for (const auto& [entry, changeset] : entries) {
      // Also checks the pairing: the entry and the changeset received with it must name the same
      // id.
      EXPECT_EQ(entry.changeset, changeset.id);
      ids.push_back(changeset.id);
    }
    return ids;
  }
  fs::path synced_path() const { return root_ / ".norle/server/synced-tester.json"; }
  // Puts an earlier sync's record in place by hand, with `head` as the last synced head of "main".
  // It replaces whatever record was there.
  void save_synced(const Hash& head) const {
    write_text(synced_path(), "{\"main\": \"" + head.to_hex() + "\"}");
  }
  // The requests the lock log saw sent while the repository lock was held.
  std::vector<std::string> requests_under_lock() const {
    std::vector<std::string> requests;
    // If the log doesn't exist, the stream fails to open, the loop body doesn't run and the result
    // is empty. An empty list is thus no proof that anything was logged.
    std::ifstream in(lock_log());
    for (std::string line; std::getline(in, line);) {
      base::Result<json::Value> event = json::parse_value(line, json::TextReader::Input::Text);
      // Lines that are not a JSON object are passed over, and so are objects without a "request"
      // key.
      if (!event.ok() || event->kind() != json::Value::Kind::Object) continue;
      if (const json::Value* request = event->as_object().find("request")) {
        requests.emplace_back(request->as_string());
      }
    }
    return requests;
  }

  std::vector<store::SharedState> states_;
  std::vector<Hash> changesets_;
};

// The configuration is rewritten before the checkout is opened. The refusal must come before any
// side effect: no request is sent and no server directory is created.
TEST_F(SyncTest, LocalModeHasNothingToSyncAndSendsNothing) {
  write_text(root_ / ".norle/config.json", R"({"mode": "local"})");
  WorkspaceImpl ws = open_local();
  ASSERT_TRUE(ws.acquire_locks().ok());
  EXPECT_EQ(error_of(ws.sync()), kLocalMode);
  EXPECT_TRUE(server_->recording().requests.empty());
  EXPECT_FALSE(fs::exists(root_ / ".norle/server"));
}

// The disk shows states_[1] and there is no synced record, so the rendered head alone sets the
// starting point. The entries with seq 2 and 3 follow it, which are changesets_[1] and
// changesets_[2].
TEST_F(SyncTest, EntriesAfterTheRenderedHeadAreReceivedAndTheHeadRecordedAsSynced) {
  show_on_disk(root_, states_[1]);
  // Starts the log afresh, so that requests_under_lock() reports on this sync and not on the
  // preparation.
  remove_lock_log();

  const base::Result<SyncOutcome> outcome = sync_once();
  ASSERT_TRUE(outcome.ok()) << error_of(outcome);
  EXPECT_EQ(outcome->workstream, "main");
  EXPECT_EQ(outcome->head, states_[3]->id);
  EXPECT_THAT(changesets_of(outcome->received), ElementsAre(changesets_[1], changesets_[2]));
  EXPECT_THAT(outcome->already_rendered, IsEmpty());
  EXPECT_THAT(outcome->render.written, ElementsAre("src/lib.rs"));
  EXPECT_EQ(read_text(root_ / "src/lib.rs"), rust_functions({1, 32, 3}));
  EXPECT_EQ(read_text(synced_path()), "{\n  \"main\": \"" + states_[3]->id.to_hex() + "\"\n}");

  // The suggestion listing goes out after the repository lock was let go.
  EXPECT_EQ(requests_sent().back(), "list_suggestions");
  // The lock log spells request names differently from requests_sent(): ListSuggestions here,
  // list_suggestions above. With the other spelling this check would pass without testing
  // anything.
  for (const std::string& request : requests_under_lock()) {
    EXPECT_NE(request, "ListSuggestions");
  }
  // The loop above also passes on an empty list, so this asks for positive evidence that the
  // shared lock was released.
  EXPECT_THAT(released_locks(), ::testing::Contains("shared"));
}

// Entries after the rendered head are received. Entries after the synced head that the disk
// already shows are reported apart, as already rendered.
TEST_F(SyncTest, TheSyncedAndTheRenderedHeadsDecideWhatIsReceived) {
  struct Case {
    const char* name;
    std::size_t rendered;  // index of the state on disk; 9: a head not in the history
    std::optional<std::size_t> synced;
    std::vector<std::size_t> received;
    std::vector<std::size_t> already_rendered;
  };
  // In the second case the record stands at states_[1] and the disk at states_[2]: changesets_[1]
  // lies between them and is already rendered, while changesets_[2] is new. In the third the
  // record is ahead of the disk, yet both entries after states_[1] are received, because the disk
  // still lacks them. In the last no starting point can be found in the history, so all three
  // entries count.
  const Case cases[] = {
      {"disk at the head", 3, std::nullopt, {}, {}},
      {"synced older than the disk", 2, 1, {2}, {1}},
      {"synced newer than the disk", 1, 3, {1, 2}, {}},
      {"disk at a head the history lacks", 9, std::nullopt, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rendering: no record of files held from the step before.
    fs::remove(synced_path());
    fs::remove(root_ / ".norle/cache/disk-index.json");
    if (c.rendered == 9) {
      show_on_disk(root_, states_[0]);
      // Overwrites the session that show_on_disk left, so it has to come second. The state stays
      // states_[0], but the head it is said to come from is one the server doesn't have.
      ASSERT_TRUE(
          store::save_active_session(store::SessionKey{root_, std::nullopt},
                                     store::ActiveSession{"main", std::nullopt, states_[0]->id,
                                                          test_support::hash_of('9')})
              .ok());
    } else {
      show_on_disk(root_, states_[c.rendered]);
    }
    if (c.synced) save_synced(states_[*c.synced]->id);

    const base::Result<SyncOutcome> outcome = sync_once();
    ASSERT_TRUE(outcome.ok()) << error_of(outcome);
    std::vector<Hash> received;
    for (std::size_t n : c.received) received.push_back(changesets_[n]);
    std::vector<Hash> already;
    for (std::size_t n : c.already_rendered) already.push_back(changesets_[n]);
    EXPECT_EQ(changesets_of(outcome->received), received);
    EXPECT_EQ(changesets_of(outcome->already_rendered), already);
    // Whatever the starting point, the disk ends at the head. The next case therefore has to show
    // its own state again before it syncs.
    EXPECT_EQ(read_text(root_ / "src/lib.rs"), rust_functions({1, 32, 3}));
  }
}

// The notices shorten both ids to eight characters: "owner-0000-1" appears as "owner-00", and a
// suggestion id as its first group of digits.
protocol::SuggestionRecord suggestion_of(const std::string& uuid, protocol::SuggestionState state,
                                         std::vector<protocol::Operation> ops) {
  protocol::SuggestionRecord record;
  record.suggestion.id = base::Uuid::parse(uuid).value();
  record.suggestion.workstream = "main";
  record.suggestion.author = "ada";
  record.suggestion.owner = "owner-0000-1";
  record.suggestion.ops = std::move(ops);
  record.suggestion.state = std::move(state);
  return record;
}

// The states recorded in the file are compared with those the server lists. A difference gives one
// note and is written back, so the second sync has nothing left to tell.
TEST_F(SyncTest, ChangedSuggestionStatesAreToldOnceAndKept) {
  show_on_disk(root_, states_[3]);
  using State = protocol::SuggestionState;
  // The two states differ only in the second function, which is why the notes name src/lib.rs::b.
  const std::vector<protocol::Operation> ops =
      diff_file_maps(objects(), *states_[0], contents_of(*states_[1]), {"src/lib.rs"}).value();
  const std::string accepted = "11111111-0000-4000-8000-000000000001";
  const std::string rejected = "22222222-0000-4000-8000-000000000002";
  const std::string stale = "33333333-0000-4000-8000-000000000003";
  const std::string again = "44444444-0000-4000-8000-000000000004";
  const std::string same = "55555555-0000-4000-8000-000000000005";
  const std::string unlisted = "66666666-0000-4000-8000-000000000006";
  const std::string unknown = "77777777-0000-4000-8000-000000000007";
  protocol::SuggestionRecord taken = suggestion_of(accepted, State{State::Accepted{}}, ops);
  taken.norled = changesets_[2];
  list_suggestions({taken, suggestion_of(rejected, State{State::Rejected{"not now"}}, ops),
                    suggestion_of(stale, State{State::Stale{}}, ops),
                    suggestion_of(again, State{State::Pending{}}, ops),
                    suggestion_of(same, State{State::Pending{}}, ops),
                    suggestion_of(unknown, State{State::Accepted{}}, ops)});
  name_users({{"owner-0000-1", "Bo"}});
  const fs::path states = root_ / ".norle/server/suggestions-tester.json";
  // Each id covers one case. `rejected` keeps its kind of state but gets a new reason, which
  // counts as a change; `again` goes back from accepted to pending; `same` doesn't change.
  // `unlisted` is recorded but not listed by the server, and `unknown` is listed but not recorded.
  write_text(states, "{\"" + accepted + "\": \"pending\", \"" + rejected +
                         "\": \"rejected (too big)\", \"" + stale + "\": \"pending\", \"" + again +
                         "\": \"accepted\", \"" + same + "\": \"pending\", \"" + unlisted +
                         "\": \"pending\"}");

  const base::Result<SyncOutcome> outcome = sync_once();
  ASSERT_TRUE(outcome.ok()) << error_of(outcome);
  const std::string bo = "Bo (owner-00)";
  EXPECT_THAT(
      outcome->notes,
      ElementsAre(
          "Your suggestion 11111111 to " + bo + " on src/lib.rs::b was accepted and norled as " +
              changesets_[2].to_hex().substr(0, 10) + ": it is part of the workstream now.",
          "Your suggestion 22222222 to " + bo +
              " on src/lib.rs::b was rejected: not now\n  Your edit stays in your draft. Drop it "
              "with 'norle draft drop src/lib.rs::b', or edit it and stitch again (or 'norle "
              "suggestions resubmit 22222222').",
          "Your suggestion 33333333 to " + bo + " on src/lib.rs::b is stale: " + bo +
              " changed it since.\n  'norle suggestions resubmit 33333333' carries your edit "
              "forward onto the new version and resubmits it.",
          "Your suggestion 44444444 to " + bo + " on src/lib.rs::b is pending again."));
  // The file holds the full wording of a state, including the reason for a rejection, so a new
  // reason can be noticed. `unlisted` keeps its old entry, and `unknown` is neither added here nor
  // mentioned in the notes.
  EXPECT_EQ(read_text(states), "{\n  \"" + accepted + "\": \"accepted\",\n  \"" + rejected +
                                   "\": \"rejected (not now)\",\n  \"" + stale +
                                   "\": \"stale (the symbol changed; carry it forward and stitch "
                                   "again)\",\n  \"" +
                                   again + "\": \"pending\",\n  \"" + same +
                                   "\": \"pending\",\n  \"" + unlisted + "\": \"pending\"\n}");

  // Nothing changed since: no notes, and the clashing pending ones listed.
  protocol::SuggestionRecord clash = suggestion_of(same, State{State::Pending{}}, ops);
  // The suggestion is still pending, so the clash is no change of state and gives no note. It
  // shows up in `clashing` instead, while `again`, pending without a clash, does not.
  clash.clash = protocol::ClashNote{};
  list_suggestions({taken, clash, suggestion_of(again, State{State::Pending{}}, ops)});
  const base::Result<SyncOutcome> next = sync_once();
  ASSERT_TRUE(next.ok()) << error_of(next);
  EXPECT_THAT(next->notes, IsEmpty());
  ASSERT_EQ(next->clashing.size(), 1u);
  EXPECT_EQ(next->clashing[0].suggestion.id.to_string(), same);
}

// Calls the notice step directly, without locks or a sync around it. With no recorded suggestion
// there is nothing to compare, so the step must end before it sends a request or creates the file.
TEST_F(SyncTest, WithoutASuggestionsFileNothingIsAskedOrWritten) {
  show_on_disk(root_, states_[3]);
  WorkspaceImpl ws = open_checkout();
  const base::Result<std::vector<std::string>> notes = ws.suggestion_outcome_notices();
  ASSERT_TRUE(notes.ok()) << error_of(notes);
  EXPECT_THAT(*notes, IsEmpty());
  EXPECT_THAT(requests_sent(), IsEmpty());
  EXPECT_FALSE(fs::exists(root_ / ".norle/server/suggestions-tester.json"));
}

}  // namespace
}  // namespace norle::workspace
