// Workstreams synced from the test server: what is asked, what reaches the
// server cache and the local store, and the record handed back.
#include <gtest/gtest.h>

#include <array>

#include "norle/protocol/values/content_hash.h"
#include "norle/server/remote_backend.h"
#include "norle/store/objects/state_objects.h"
#include "workstream_sync_test_support.h"

namespace norle::server {
namespace {

using test_support::error_text;
using test_support::SyncTest;
namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using Types = std::vector<std::string>;
using Sinces = std::vector<std::optional<Hash>>;

// Reduces served changes to the entries the cache keeps, for comparison with WsCache::history.
std::vector<protocol::NorledEntry> entries_of(const std::vector<protocol::NorledChange>& changes) {
  std::vector<protocol::NorledEntry> out;
  for (const protocol::NorledChange& change : changes) out.push_back(change.entry);
  return out;
}

// Follows one full sync from an empty cache through the requests, the returned record, the stored
// objects and the cache file.
TEST_F(SyncTest, AFirstSyncBringsInHistoryChangesetsAndTheHeadState) {
  RemoteBackend& backend = serve_model();
  const std::vector<protocol::NorledChange> changes = grow("main", 3);
  const Hash head = changes.back().entry.head_after;

  base::Result<protocol::WorkstreamMeta> meta = backend.get_workstream("main");

  ASSERT_TRUE(meta) << meta.error().to_string();
  // Never cached: no prefetch batch, the requests one by one.
  const Types types = request_types();
  ASSERT_GE(types.size(), 3u);
  // Only the first two types and the last are pinned, because the requests for states and blobs
  // lie between them and their number is not this test's concern.
  EXPECT_EQ(Types(types.begin(), types.begin() + 2), (Types{"get_workstream", "changes_since"}));
  EXPECT_EQ(types.back(), "list_promotions");
  // A single page asked from the very start: three entries fit in one page of 500.
  EXPECT_EQ(sinces_asked(), Sinces{std::nullopt});

  EXPECT_EQ(meta->slug, "main");
  EXPECT_EQ(meta->head, head);
  EXPECT_EQ(meta->created_by, "ada");
  ASSERT_EQ(meta->history.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(meta->history[i].changeset, changes[i].entry.changeset);
    // These entries were norled as submitted, so both ids agree; the promotions test covers an
    // entry where they differ.
    EXPECT_EQ(meta->history[i].sealed, changes[i].entry.changeset);
    EXPECT_EQ(meta->history[i].state_before, changes[i].entry.head_before);
    EXPECT_EQ(meta->history[i].state_after, changes[i].entry.head_after);
    EXPECT_TRUE(store::load_changeset(*repo_, changes[i].entry.changeset));
  }
  // The id: BLAKE3("workstream:main"), first 16 bytes, version 4.
  std::array<std::uint8_t, 16> id;
  const Hash digest = protocol::hash_bytes(std::string_view("workstream:main"));
  std::copy_n(digest.bytes.begin(), 16, id.begin());
  // The high four bits become the version, 0100: 0xAB turns into 0x4B.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  // The top two bits become the variant, 10: 0xFF turns into 0xBF.
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  EXPECT_EQ(meta->id, base::Uuid(id));

  EXPECT_TRUE(store::has_state(*repo_, head));
  const protocol::WsCache cache = cache_of("main");
  EXPECT_EQ(cache.synced_head, head);
  EXPECT_EQ(cache.history, entries_of(changes));
  EXPECT_EQ(cache.info, info_of("main"));
  // A full history begins at the start, so no base is recorded.
  EXPECT_FALSE(cache.base);

  // Synced once in this object.
  const std::size_t seen = requests_seen();
  base::Result<protocol::WorkstreamMeta> again = backend.get_workstream("main");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *meta);
  // The second call is answered from the metas kept in memory, without even a get_workstream.
  EXPECT_EQ(requests_seen(), seen);
}

// With the cached head equal to the server's, only the description and the promotions are renewed,
// whether the caller passes the info or not.
TEST_F(SyncTest, AnUpToDateCacheAsksNoHistoryAndFetchesNoState) {
  serve_model();
  grow("main", 2);
  ASSERT_TRUE(backend_->get_workstream("main"));
  const std::size_t pages = requests_of<rq::GetStatePage>().size();
  // The record on disk carries an older description; the sync rewrites it.
  protocol::WsCache stale = cache_of("main");
  // synced_head stays current, so the changed description alone can't cause a history request; it
  // shows whether the record is rewritten.
  stale.info->created_by = "someone else";
  write_cache("main", stale);

  struct Case {
    const char* name;
    bool info_given;
    Types sent;
  };
  const Case cases[] = {
      // The sync's own get_workstream, list_promotions and first page come
      // from the batch.
      {"asked", false, {"list_workstreams", "get_workstream", "list_promotions", "changes_since"}},
      {"info given", true, {"list_promotions"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh backend on the same repo: the cache file survives, but nothing counts as synced in
    // memory, so the early return can't hide the requests.
    RemoteBackend& backend = reopen();
    const std::size_t from = requests_seen();
    const protocol::WorkstreamInfo info = info_of("main");
    base::Result<protocol::WorkstreamMeta> meta =
        c.info_given ? backend.sync_workstream("main", &info) : backend.get_workstream("main");
    ASSERT_TRUE(meta) << meta.error().to_string();
    // Passing the info skips the prefetch and get_workstream, which leaves one request. Otherwise
    // the batch sends its four, and its changes_since goes unused because the heads agree.
    EXPECT_EQ(types_since(from), c.sent);
    EXPECT_EQ(meta->history.size(), 2u);
    EXPECT_EQ(cache_of("main").info, info);
  }
  EXPECT_EQ(requests_of<rq::ChangesSince>().size(), 2u);  // the first sync and one batch
  EXPECT_EQ(requests_of<rq::GetStatePage>().size(), pages);
}

// 501 entries are one more than a page holds, so the first page ends at index 499 and the second
// brings the last entry.
TEST_F(SyncTest, HistoryIsPagedFromTheLastEntrysHeadUntilAShortOrEmptyPage) {
  RemoteBackend& backend = serve_model();
  const std::vector<protocol::NorledChange> changes = grow("main", 501);

  base::Result<protocol::WorkstreamMeta> meta = backend.get_workstream("main");

  ASSERT_TRUE(meta) << meta.error().to_string();
  EXPECT_EQ(sinces_asked(), (Sinces{std::nullopt, changes[499].entry.head_after}));
  EXPECT_EQ(meta->history.size(), 501u);
  EXPECT_EQ(cache_of("main").history, entries_of(changes));

  // Two more on the server: the next sync asks from the cached end and an
  // empty page ends the loop although it says there is more.
  const std::vector<protocol::NorledChange> later = grow("main", 2);
  // One of the two new entries, with more set, forces another request; the empty page after it
  // also has more set.
  script("changes_since", {rs::Changes{"main", later.back().entry.head_after, {later[0]}, true}});
  script("changes_since", {rs::Changes{"main", later.back().entry.head_after, {}, true}});
  const std::size_t before = requests_of<rq::ChangesSince>().size();
  RemoteBackend& next = reopen();
  const protocol::WorkstreamInfo info = info_of("main");
  // The info is passed so that no prefetch batch goes out and takes one of the scripted pages
  // before the sync asks for it.
  base::Result<protocol::WorkstreamMeta> synced = next.sync_workstream("main", &info);
  ASSERT_TRUE(synced) << synced.error().to_string();
  const Sinces sinces = sinces_asked();
  // Only the requests after the first sync count: one from the head of entry 501, then one from
  // the head of the entry just received.
  EXPECT_EQ(Sinces(sinces.begin() + static_cast<std::ptrdiff_t>(before), sinces.end()),
            (Sinces{changes.back().entry.head_after, later[0].entry.head_after}));
  // 501 cached and one taken in; later[1] was never served, although info.head already points past
  // it.
  EXPECT_EQ(synced->history.size(), 502u);
  // The head state was not reached by the history taken in: fetched whole.
  EXPECT_TRUE(store::has_state(*repo_, info.head));
}

// A cached head the server refuses leads to a rebuild from the start in a full cache and to a
// restart at the present head in a shallow one.
TEST_F(SyncTest, AHeadTheServerNoLongerKnowsRebuildsTheCachedHistory) {
  serve_model();
  // The full round has to come first, since make_shallow marks the whole repo and would turn it
  // into a shallow one. Each round has its own workstream.
  for (const bool shallow : {false, true}) {
    const std::string ws = shallow ? "shallow" : "full";
    SCOPED_TRACE(ws);
    const std::vector<protocol::NorledChange> changes = grow(ws, 3);
    if (shallow) make_shallow();
    // A cache from a history the server has since rewritten.
    protocol::NorledEntry gone = changes[0].entry;
    // A hash that belongs to no head on the server, so changes_since from it is refused as not
    // found.
    gone.head_after = protocol::hash_bytes(std::string_view("a head of the old history"));
    // The synced head differs from the server's, so the sync asks for history and begins at the
    // single cached entry's head_after.
    write_cache(ws, protocol::WsCache{std::nullopt, gone.head_after, {gone}, std::nullopt});
    const std::size_t asked_before = requests_of<rq::ChangesSince>().size();

    const protocol::WorkstreamInfo info = info_of(ws);
    base::Result<protocol::WorkstreamMeta> meta = reopen().sync_workstream(ws, &info);

    ASSERT_TRUE(meta) << meta.error().to_string();
    const Sinces all = sinces_asked();
    const Sinces sinces(all.begin() + static_cast<std::ptrdiff_t>(asked_before), all.end());
    const protocol::WsCache cache = cache_of(ws);
    EXPECT_EQ(cache.synced_head, info.head);
    // Holds for the shallow round too: a restart still fetches the head state, unlike the first
    // sync of an empty shallow cache.
    EXPECT_TRUE(store::has_state(*repo_, info.head));
    if (shallow) {
      // One refused request and no second one: the shallow restart takes its base from the info
      // already at hand.
      EXPECT_EQ(sinces, Sinces{gone.head_after});
      EXPECT_TRUE(cache.history.empty());
      EXPECT_EQ(cache.base, info.head);
      EXPECT_TRUE(meta->history.empty());
    } else {
      // The refused head, then nullopt for the rebuild; all three entries arrive in that one page.
      EXPECT_EQ(sinces, (Sinces{gone.head_after, std::nullopt}));
      EXPECT_EQ(cache.history, entries_of(changes));
      EXPECT_EQ(meta->history.size(), 3u);
    }
  }
}

// A second refusal within the same sync has to reach the caller, or a server that keeps refusing
// its own heads would be asked without end.
TEST_F(SyncTest, TheHistoryIsRebuiltOnceInASync) {
  serve_model();
  const std::vector<protocol::NorledChange> changes = grow("main", 2);
  protocol::NorledEntry gone = changes[0].entry;
  gone.head_after = protocol::hash_bytes(std::string_view("a head of the old history"));
  write_cache("main", protocol::WsCache{std::nullopt, gone.head_after, {gone}, std::nullopt});
  // The server refuses the head it has just sent as well.
  script("changes_since", test_support::error_reply("no such head"));
  // The rebuild gets one entry with more set, which makes the sync ask again from that entry's
  // head, the one refused next.
  script("changes_since",
         {rs::Changes{"main", changes.back().entry.head_after, {changes[0]}, true}});
  script("changes_since", test_support::error_reply("no such head either"));

  const protocol::WorkstreamInfo info = info_of("main");
  EXPECT_EQ(error_text(backend_->sync_workstream("main", &info)),
            "the Norle server refused: no such head either");
  // The old head, the start, and the head just served; no fourth request follows the second
  // refusal.
  EXPECT_EQ(sinces_asked(), (Sinces{gone.head_after, std::nullopt, changes[0].entry.head_after}));
  // The rebuild cleared the history in memory only. The record is not stored on failure, so the
  // old entry is still on disk.
  EXPECT_EQ(cache_of("main").history, std::vector{gone});
}

TEST_F(SyncTest, AShallowCacheStartsAtThePresentHeadWithoutHistory) {
  serve_model();
  grow("main", 3);
  make_shallow();

  base::Result<protocol::WorkstreamMeta> meta = backend_->get_workstream("main");

  ASSERT_TRUE(meta) << meta.error().to_string();
  // No changes_since and no state request: the empty shallow cache adopts the head it was told. No
  // batch either, as nothing was cached for a prefetch to start from.
  EXPECT_EQ(request_types(), (Types{"get_workstream", "list_promotions"}));
  EXPECT_TRUE(meta->history.empty());
  const protocol::WsCache cache = cache_of("main");
  EXPECT_EQ(cache.base, meta->head);
  EXPECT_EQ(cache.synced_head, meta->head);
  // The state at the base is not fetched by the sync, so a recorded synced_head does not mean that
  // the state is present locally.
  EXPECT_FALSE(store::has_state(*repo_, meta->head));
}

// The names are asked child first, because a parent is known only from its child's reply, yet the
// parent's sync completes before the child's goes on.
TEST_F(SyncTest, TheParentIsSyncedFirstAndACycleOfParentsEnds) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> parents;  // child, parent
    std::vector<std::string> synced;                           // in the order asked
  };
  const Case cases[] = {
      {"a", {{"dev", "main"}}, {"dev", "main"}},
      {"b", {{"dev", "dev"}}, {"dev"}},  // itself
      {"c", {{"dev", "main"}, {"main", "dev"}}, {"dev", "main"}},
      {"d", {{"dev", "main"}, {"main", "root"}, {"root", "dev"}}, {"dev", "main", "root"}},
  };
  serve_model();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name prefixes the workstreams, so the parents set in one case can't leak into the
    // next on the shared server.
    const std::string prefix = std::string(c.name) + "/";
    for (const auto& [child, parent] : c.parents) {
      grow(prefix + child, 1);
      grow(prefix + parent, 1, 7);
      model_->set_parent(prefix + child, prefix + parent);
    }
    RemoteBackend& backend = reopen();
    const std::size_t before = requests_of<rq::GetWorkstream>().size();

    base::Result<protocol::WorkstreamMeta> meta = backend.get_workstream(prefix + "dev");

    ASSERT_TRUE(meta) << meta.error().to_string();
    const std::vector<rq::GetWorkstream> gets = requests_of<rq::GetWorkstream>();
    std::vector<std::string> asked;
    for (std::size_t i = before; i < gets.size(); ++i) asked.push_back(gets[i].workstream);
    std::vector<std::string> expected;
    for (const std::string& ws : c.synced) expected.push_back(prefix + ws);
    // In case d, root's parent dev is already under way, so the walk stops after three requests
    // instead of returning to dev.
    EXPECT_EQ(asked, expected);
    // Each is now known to this object.
    const std::size_t seen = requests_seen();
    for (const std::string& ws : expected) EXPECT_TRUE(backend.get_workstream(ws));
    EXPECT_EQ(requests_seen(), seen);
  }
}

// Covers the matching by either id, the removal of repeated targets and a promotion that fits no
// entry.
TEST_F(SyncTest, PromotionsMarkTheEntryOfTheirChangesetOnce) {
  serve_model();
  std::vector<protocol::NorledChange> changes = grow("main", 2);
  const Hash submitted = protocol::hash_bytes(std::string_view("as submitted"));
  const Hash unknown = protocol::hash_bytes(std::string_view("promoted from elsewhere"));
  model_->add_promotion({"main", "dev", changes[0].entry.changeset, Hash{}});
  // The same promotion again; it must not list dev twice.
  model_->add_promotion({"main", "dev", changes[0].entry.changeset, Hash{}});
  model_->add_promotion({"main", "prod", changes[0].entry.changeset, Hash{}});
  // Names the second entry by its submitted id, which the scripted page below gives it.
  model_->add_promotion({"main", "dev", submitted, Hash{}});
  // Fits neither entry, so it must leave no mark.
  model_->add_promotion({"main", "dev", unknown, Hash{}});
  // The second entry was norled from another changeset than submitted.
  script("changes_since", [&] {
    rs::Changes page{"main", changes.back().entry.head_after, changes, false};
    page.changes[1].entry.submitted = submitted;
    return protocol::NorleResponse{page};
  }());

  base::Result<protocol::WorkstreamMeta> meta = backend_->get_workstream("main");

  ASSERT_TRUE(meta) << meta.error().to_string();
  ASSERT_EQ(meta->history.size(), 2u);
  // The repeated dev is dropped, and the targets keep the order in which the promotions were
  // listed.
  EXPECT_EQ(meta->history[0].promoted_to, (std::vector<std::string>{"dev", "prod"}));
  EXPECT_EQ(meta->history[1].sealed, submitted);
  EXPECT_EQ(meta->history[1].promoted_to, (std::vector<std::string>{"dev"}));
  const std::vector<rq::ListPromotions> asked = requests_of<rq::ListPromotions>();
  ASSERT_EQ(asked.size(), 1u);
  // One request with no target filter serves the whole history, rather than one for each entry or
  // target.
  EXPECT_EQ(asked[0], (rq::ListPromotions{"main", std::nullopt}));
}

TEST_F(SyncTest, APageThatDoesNotMoveOnEndsTheSyncWithoutWritingTheCache) {
  serve_model();
  const std::vector<protocol::NorledChange> changes = grow("main", 2);
  // Holds one of the two entries with more set, so the sync goes on from the head of changes[0].
  const rs::Changes first{"main", changes.back().entry.head_after, {changes[0]}, true};
  script("changes_since", {first});
  script("changes_since", {first});  // again, as if the since were not read

  EXPECT_EQ(error_text(backend_->get_workstream("main")),
            "the Norle server repeated a history page of 'main'");
  // The second page leaves since at the same head, and the repeat is caught before a third request
  // is sent.
  EXPECT_EQ(sinces_asked(), (Sinces{std::nullopt, changes[0].entry.head_after}));
  EXPECT_FALSE(std::filesystem::exists(server_cache_workstream_path(*repo_, "main")));
  // The changeset taken in stays stored.
  EXPECT_TRUE(store::load_changeset(*repo_, changes[0].entry.changeset));
}

// Each case fails at a different request of the sync; in none may the workstream count as synced
// afterwards.
TEST_F(SyncTest, FailuresOfTheRequestsEndTheSyncAndKeepNothing) {
  struct Case {
    const char* ws;
    std::string type;  // of the request answered by `reply`; none: not on the server
    protocol::NorleResponse reply;
    std::string text;  // none: the unexpected-reply text of `reply`
  };
  protocol::ServerError refused;
  refused.code = protocol::ErrorCode::Unavailable;
  refused.message = "busy";
  const Case cases[] = {
      {"nowhere", "", {}, ""},
      {"odd-info", "get_workstream", {rs::Ok{}}, ""},
      {"refused", "changes_since", {refused}, "the Norle server refused: busy"},
      {"lost", "changes_since", test_support::error_reply("nothing"),
       "the Norle server refused: nothing"},
      {"odd-history", "changes_since", {rs::Ok{}}, ""},
      {"odd-promotions", "list_promotions", {rs::Ok{}}, ""},
  };
  serve_model();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ws);
    std::string expected = c.text;
    if (c.type.empty()) {
      expected = std::string("Workstream '") + c.ws +
                 "' not found on the Norle server. List workstreams with 'norle workstream "
                 "list'.";
    } else {
      grow(c.ws, 1);
      script(c.type, c.reply);
      // The expected text is built from the same scripted reply, so the test does not fix the
      // wording of an unexpected-reply error.
      if (expected.empty()) expected = unexpected_reply_error(c.reply).to_string();
    }
    // A new backend for each case, so nothing held in memory by an earlier one affects its
    // requests.
    RemoteBackend& backend = reopen();
    EXPECT_EQ(error_text(backend.get_workstream(c.ws)), expected);
    // The record is written before the promotions are asked.
    EXPECT_EQ(std::filesystem::exists(server_cache_workstream_path(*repo_, c.ws)),
              c.type == "list_promotions");
    // Nothing kept: the next call asks again.
    const std::size_t seen = requests_seen();
    (void)backend.get_workstream(c.ws);
    // A failed sync puts nothing in metas_, so the second call can't return early.
    EXPECT_GT(requests_seen(), seen);
  }
}

// Follows the batch from its building through its single sending and its use by the sync to its
// renewal after forget_cached.
TEST_F(SyncTest, ThePrefetchBatchGoesOnceUntilTheCachesAreForgotten) {
  serve_model();
  grow("main", 1);
  grow("dev", 1, 5);
  model_->set_parent("dev", "main");
  // Caches dev and its parent main, which gives the later chain two links with a synced head each.
  ASSERT_TRUE(backend_->get_workstream("dev"));
  const Hash dev_head = info_of("dev").head;
  const Hash main_head = info_of("main").head;

  RemoteBackend& backend = reopen();
  // The chain from the cache alone, the workstream first.
  const std::vector<protocol::NorleRequest> chain = backend.fetch_history_chain("dev", true);
  // Three requests for each link. The heads serve as since because the cached histories end there,
  // so the batch would bring only what is newer.
  EXPECT_EQ(chain, (std::vector<protocol::NorleRequest>{
                       {rq::GetWorkstream{"dev"}},
                       {rq::ListPromotions{"dev", std::nullopt}},
                       {rq::ChangesSince{"dev", dev_head, 500}},
                       {rq::GetWorkstream{"main"}},
                       {rq::ListPromotions{"main", std::nullopt}},
                       {rq::ChangesSince{"main", main_head, 500}},
                   }));
  // Built by the same rule as the chain's entry, so a request made on its own can match the
  // prefetched one.
  EXPECT_EQ(backend.next_changes_request("dev"), chain[2]);

  const std::size_t from = requests_seen();
  backend.prefetch_workstream("dev");
  // Sends nothing: the name is already marked as prefetched.
  backend.prefetch_workstream("dev");
  // One list_workstreams for the batch, then three requests each for dev and main: 1 + 2 * 3 = 7.
  EXPECT_EQ(types_since(from),
            (Types{"list_workstreams", "get_workstream", "list_promotions", "changes_since",
                   "get_workstream", "list_promotions", "changes_since"}));
  // The sync is answered from the batch.
  const std::size_t batched = requests_seen();
  ASSERT_TRUE(backend.get_workstream("dev"));
  // Covers the parent too: the requests for main that dev's sync makes add nothing to the count.
  EXPECT_EQ(requests_seen(), batched);
  // Synced names drop out of the chain.
  EXPECT_TRUE(backend.fetch_history_chain("dev", true).empty());
  // Without skipping, both synced links stay in the chain: 2 * 3 = 6.
  EXPECT_EQ(backend.fetch_history_chain("dev", false).size(), 6u);

  // The synced names have to be forgotten along with the prefetch marks: if main still counted as
  // synced, its chain would be empty and no batch would go out.
  backend.forget_cached();
  backend.prefetch_workstream("main");
  // main has no parent, so its batch is 1 + 3 = 4 requests. Counting from batched also shows that
  // building the chains above sent nothing.
  EXPECT_EQ(types_since(batched),
            (Types{"list_workstreams", "get_workstream", "list_promotions", "changes_since"}));
}

}  // namespace
}  // namespace norle::server
