// States fetched from the test server page by page, and a synced
// workstream's head brought in by replaying its history.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "fetch_test_support.h"
#include "norle/engine/apply.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/server/remote_backend.h"

namespace norle::server {
namespace {

using test_support::error_text;
using test_support::FetchTest;
using test_support::pattern_bytes;
namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using protocol::short_hash;
using protocol::StateFiles;
using protocol::WorkstreamState;

// Builds on the shared server fixture with scripted pages and a generated history. states_ and
// created_ are refilled by each make_history call, so indices into them refer to the latest
// history.
class StateFetchTest : public FetchTest {
 protected:
  static rs::StatePage page(StateFiles files, std::optional<std::string> next) {
    rs::StatePage out;
    out.files = std::move(files);
    out.next = std::move(next);
    return out;
  }
  // The cursors of the page requests in the order they were sent; nullopt stands for a request for
  // the first page.
  std::vector<std::optional<std::string>> afters_sent() const {
    std::vector<std::optional<std::string>> out;
    for (const rq::GetStatePage& ask : requests_of<rq::GetStatePage>()) out.push_back(ask.after);
    return out;
  }

  // A history of `count` entries, each creating one binary file whose blob
  // the server holds; states_[i] is the state before entry i, and the last
  // one the head. The changesets are stored here, the states only served.
  // Another seed makes other states.
  std::vector<protocol::NorledEntry> make_history(std::size_t count, std::uint32_t seed = 1) {
    // Kept apart from the repo's own objects, so apply_ops can build the states here while their
    // blobs are still missing locally and have to be fetched by the code under test.
    const store::FsStore server_store(root_ / "server-objects");
    // Starts with the empty state, so `count` entries give count + 1 states: ten entries fill
    // states_[0] to states_[10]. The empty one is not passed to serve_state.
    states_ = {std::make_shared<const WorkstreamState>(WorkstreamState::from_files({}))};
    created_.clear();
    std::vector<protocol::NorledEntry> history;
    for (std::size_t n = 0; n < count; ++n) {
      // Each entry gets its own pattern, so no two files of a history share a blob and a request
      // for a blob can be traced to its entry.
      const std::string bytes = pattern_bytes(256, seed + static_cast<std::uint32_t>(n));
      const Hash blob = blobs_->add_blob(bytes);
      created_.push_back(blob);
      EXPECT_TRUE(engine::put_blob(server_store, bytes));
      const protocol::Changeset changeset = protocol::Changeset::create(
          {.intent = "add " + std::to_string(n),
           .ops = {create_naming("f" + std::to_string(n) + ".bin", blob)}});
      EXPECT_TRUE(store::store_changeset(*repo_, changeset));
      base::Result<WorkstreamState> next =
          engine::apply_ops(*states_.back(), changeset.ops, server_store);
      EXPECT_TRUE(next) << next.error().to_string();
      protocol::NorledEntry entry;
      entry.seq = n + 1;
      entry.workstream = "w";
      entry.changeset = changeset.id;
      // states_ still ends with the state before this entry, because the new one is pushed further
      // down. Pushing it earlier would make head_before equal head_after.
      entry.head_before = states_.back()->id;
      entry.head_after = next->id;
      history.push_back(std::move(entry));
      states_.push_back(std::make_shared<const WorkstreamState>(std::move(*next)));
      serve_state(*states_.back());
    }
    return history;
  }
  void store_locally(const store::SharedState& state) {
    ASSERT_TRUE(store::store_state(*repo_, state));
  }
  // Which of states_ the local store has.
  std::vector<bool> stored_states() const {
    std::vector<bool> out;
    for (const store::SharedState& state : states_)
      out.push_back(store::has_state(*repo_, state->id));
    return out;
  }

  std::vector<store::SharedState> states_;
  std::vector<Hash> created_;  // the blob each entry's file holds
};

// Key "b" is in pages one and two and "c" in pages two and three, each first with blob v1 and then
// with v2. The merge must end with v2 for both.
TEST_F(StateFetchTest, PagesAreGatheredALaterPageReplacingAKeysFile) {
  RemoteBackend& backend = serve_fetches();
  const Hash v1 = stored_blob("one"), v2 = stored_blob("two");
  const StateFiles whole = {{"a", opaque_file("a")},
                            {"b", binary_file("b", v2)},
                            {"c", binary_file("c", v2)},
                            {"d", opaque_file("d")}};
  // The id is computed from the merged result, so keeping an earlier page's file would also fail
  // the check of the state against its id.
  const Hash id = WorkstreamState::compute_id(whole);
  script_page({page({{"a", opaque_file("a")}, {"b", binary_file("b", v1)}}, "b")});
  script_page({page({{"b", binary_file("b", v2)}, {"c", binary_file("c", v1)}}, "c")});
  script_page({page({{"c", binary_file("c", v2)}, {"d", opaque_file("d")}}, std::nullopt)});

  base::Result<store::SharedState> fetched = backend.fetch_state(id);

  ASSERT_TRUE(fetched) << fetched.error().to_string();
  EXPECT_TRUE(protocol::same_files((*fetched)->files, whole));
  EXPECT_EQ(afters_sent(), (std::vector<std::optional<std::string>>{std::nullopt, "b", "c"}));
  for (const rq::GetStatePage& ask : requests_of<rq::GetStatePage>()) {
    EXPECT_EQ(ask.head, id);
    // 8388608 is 8 * 1024 * 1024, the page size that fetch_state_files asks for with
    // kStatePageBytes.
    EXPECT_EQ(ask.max_bytes, 8388608u);
  }
  // Both blobs were here: nothing more was asked.
  EXPECT_EQ(request_types().size(), 3u);
  // Loading from the repo shows that the state was stored, not merely returned.
  base::Result<store::SharedState> loaded = store::load_state(*repo_, id);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(**loaded, **fetched);
}

// The cursor check must fire on the reply that repeats, neither sooner nor later, so the number of
// page requests equals the number of scripted cursors: two for "b", "b" and three for "b", "d",
// "b".
TEST_F(StateFetchTest, ACursorAlreadySentFailsInsteadOfPagingForever) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> nexts;
  };
  const Case cases[] = {{"the same cursor again", {"b", "b"}},
                        {"back to an earlier cursor", {"b", "d", "b"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteBackend& backend = serve_fetches();
    // No scripted page hashes to this id. That does not matter, because the repeated cursor ends
    // the fetch before the files are checked.
    const Hash id = protocol::hash_bytes(std::string_view("some state"));
    for (const auto& next : c.nexts) script_page({page({{"a", opaque_file("a")}}, next)});

    EXPECT_EQ(error_text(backend.fetch_state(id)),
              "the Norle server repeated a state page of " + short_hash(id));
    EXPECT_EQ(requests_of<rq::GetStatePage>().size(), c.nexts.size());
    EXPECT_FALSE(store::has_state(*repo_, id));
  }
}

TEST_F(StateFetchTest, AStateThatFailsItsChecksIsNotStored) {
  struct Case {
    StateFiles files;
    std::string text;  // after "the Norle server sent "
  };
  const StateFiles good = {{"a", opaque_file("a")}};
  // All cases ask for the id of `good`, and none of them serves its files. The unsafe paths and
  // the wrong key are still expected to be reported as such, so those checks must come before the
  // comparison of ids.
  const Hash id = WorkstreamState::compute_id(good);
  const StateFiles other = {{"b", opaque_file("b")}};
  const Case cases[] = {
      {{{".git/config", opaque_file(".git/config")}},
       "state " + short_hash(id) +
           " with an unsafe path: refusing path '.git/config': it is inside a .git directory"},
      {{{".norle/server/users.json", opaque_file(".norle/server/users.json")}},
       "state " + short_hash(id) +
           " with an unsafe path: refusing path '.norle/server/users.json': it is inside Norle's "
           "own "
           ".norle/ directory"},
      {{{"a", opaque_file("b")}},
       "an invalid state " + short_hash(id) + ": file 'b' is stored under key 'a'"},
      {other, "state " + short_hash(WorkstreamState::compute_id(other)) + " for " + short_hash(id)},
  };
  RemoteBackend& backend = serve_fetches();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    script_page({page(c.files, std::nullopt)});
    EXPECT_EQ(error_text(backend.fetch_state(id)), "the Norle server sent " + c.text);
    EXPECT_FALSE(store::has_state(*repo_, id));
  }
  // fetch_state checks the files before it downloads blobs, so a refused state costs no object
  // request.
  EXPECT_TRUE(requests_of<rq::GetObjects>().empty());
}

// `lacking` is `complete` plus one file whose blob the server does not have. The first must fail
// and stay unstored, and the second must succeed although one of its files is withheld.
TEST_F(StateFetchTest, AStateIsStoredOnlyOnceItsBlobsAre) {
  RemoteBackend& backend = serve_fetches();
  const Hash served = blobs_->add_blob("served");
  const Hash absent = protocol::hash_bytes(std::string_view("absent"));
  const Hash withheld_blob = protocol::hash_bytes(std::string_view("purged"));
  // Copies the file state so that its withheld mark can be set before it goes into the map.
  protocol::FileState withheld = *binary_file("w", withheld_blob);
  withheld.withheld = protocol::Withheld{withheld_blob, base::Uuid{}};
  StateFiles files = {{"s", binary_file("s", served)},
                      {"w", std::make_shared<const protocol::FileState>(withheld)}};
  // Taken before "x" is added to `files`; the same map then makes the lacking state.
  const WorkstreamState complete = WorkstreamState::from_files(files);
  files.emplace("x", binary_file("x", absent));
  const WorkstreamState lacking = WorkstreamState::from_files(files);
  serve_state(complete);
  serve_state(lacking);

  EXPECT_EQ(error_text(backend.fetch_state(lacking.id)),
            "the Norle server is missing blob " + short_hash(absent));
  EXPECT_FALSE(store::has_state(*repo_, lacking.id));

  base::Result<store::SharedState> fetched = backend.fetch_state(complete.id);
  ASSERT_TRUE(fetched) << fetched.error().to_string();
  EXPECT_TRUE(store::has_state(*repo_, complete.id));
  EXPECT_EQ(local_blob(served), "served");
  // The withheld file's blob is never asked for.
  for (const std::vector<Hash>& asked : objects_asked()) {
    // A withheld file still names its blob, so blobs_missing_for_state has to leave it out; asking
    // for it would fail the fetch of a state that is otherwise complete.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), withheld_blob), 0);
  }
}

// The two scripted replies are used up in order by the two fetches: first a server error, then a
// reply of a kind that does not answer a page request.
TEST_F(StateFetchTest, ErrorAndUnexpectedPageRepliesEndTheFetch) {
  RemoteBackend& backend = serve_fetches();
  const Hash id = protocol::hash_bytes(std::string_view("a state"));
  script_page(test_support::error_reply("no such state"));
  script_page({rs::Stored{}});
  EXPECT_EQ(error_text(backend.fetch_state(id)), "the Norle server refused: no such state");
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // description of the reply open.
  EXPECT_EQ(
      error_text(backend.fetch_state(id)).rfind("unexpected reply from the Norle server: ", 0), 0u);
}

TEST_F(StateFetchTest, AStoredHeadAsksNothingAndNoStoredStateFetchesTheHeadWhole) {
  RemoteBackend& backend = serve_fetches();
  const std::vector<protocol::NorledEntry> history = make_history(3);
  // states_[2] serves as the head here, so the call returns at its first check although the
  // history goes on to states_[3].
  store_locally(states_[2]);
  EXPECT_TRUE(backend.fetch_states_and_blobs(states_[2]->id, history));
  EXPECT_TRUE(server_->recording().requests.empty());

  // Neither the head nor any state the history starts from.
  const std::vector<protocol::NorledEntry> none;
  // An empty history offers no starting point, so the search ends at rend and the head is fetched
  // by pages.
  base::Status fetched = backend.fetch_states_and_blobs(states_[3]->id, none);
  ASSERT_TRUE(fetched) << fetched.error().to_string();
  EXPECT_TRUE(store::has_state(*repo_, states_[3]->id));
  EXPECT_FALSE(requests_of<rq::GetStatePage>().empty());
}

// States 1 and 4 are both possible starting points. Starting from 4 leaves states 2 and 3 unstored
// and replays the entries at indices 4 to 9, which make states 5 to 10.
TEST_F(StateFetchTest, TheHistoryIsReplayedFromTheNewestStoredState) {
  RemoteBackend& backend = serve_fetches();
  const std::vector<protocol::NorledEntry> history = make_history(10);
  store_locally(states_[1]);
  store_locally(states_[4]);  // the fifth entry's head_before

  base::Status fetched = backend.fetch_states_and_blobs(states_[10]->id, history);

  ASSERT_TRUE(fetched) << fetched.error().to_string();
  EXPECT_EQ(stored_states(), (std::vector<bool>{false, true, false, false, true, true, true, true,
                                                true, true, true}));
  // No page request means that the head came from the replay and not from the fallback, which
  // would also have left it stored.
  EXPECT_TRUE(requests_of<rq::GetStatePage>().empty());
  // Only the blobs of the files that entries five to ten created.
  std::vector<std::vector<Hash>> expected;
  // replay_entry fetches the blobs of one changeset at a time, so six separate requests are
  // expected, each for one blob and in history order.
  for (std::size_t n = 4; n < 10; ++n) expected.push_back({created_[n]});
  EXPECT_EQ(objects_asked(), expected);
}

// Each case breaks the replay after it has started from state 4, and the call must still succeed
// by fetching the head whole.
TEST_F(StateFetchTest, AFailedReplayFallsBackToTheWholeHead) {
  struct Case {
    const char* name;
    std::function<void(std::vector<protocol::NorledEntry>&)> spoil;
  };
  // The first two cases spoil index 6, the step from state 6 to state 7: one takes away its
  // changeset, the other claims state 9 as its result. The third drops the last entry, so the
  // replay runs cleanly to state 9 and the final comparison with the head triggers the fallback.
  const Case cases[] = {
      {"a changeset not stored",
       [](auto& history) {
         history[6].changeset = protocol::hash_bytes(std::string_view("gone"));
       }},
      {"another state than the entry's",
       [](auto& history) { history[6].head_after = history[8].head_after; }},
      {"a history that ends short of the head", [](auto& history) { history.pop_back(); }},
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteBackend& backend = serve_fetches();
    // The seeds are 101, 201 and 301, and a history uses ten of them in a row, so the ranges do
    // not overlap. States stored by one case therefore do not shorten the replay of the next.
    std::vector<protocol::NorledEntry> history = make_history(10, seed += 100);
    store_locally(states_[4]);
    c.spoil(history);

    base::Status fetched = backend.fetch_states_and_blobs(states_[10]->id, history);

    ASSERT_TRUE(fetched) << fetched.error().to_string();
    EXPECT_TRUE(store::has_state(*repo_, states_[10]->id));
    // What the replay stored before it failed stays.
    EXPECT_TRUE(store::has_state(*repo_, states_[6]->id));
    // Page requests show that the fallback ran, since a replay sends none.
    EXPECT_FALSE(requests_of<rq::GetStatePage>().empty());
  }
}

}  // namespace
}  // namespace norle::server
