// Drafts carried through the test server: the blobs sent ahead of a draft,
// the saved and stale answers, the rebuilt draft and its blobs, and the
// content digest.
#include "norle/server/carried_drafts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fetch_test_support.h"
#include "norle/base/ascii.h"
#include "norle/json/json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/objects/state_objects.h"
#include "norle/test_server/workstream_model.h"

namespace norle::server {
namespace {

using test_support::error_text;
using test_support::FetchTest;
namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Draft;
using protocol::Hash;
using protocol::NorleResponse;
using Ids = std::vector<Hash>;

// Whole seconds since the Unix epoch, with no fraction.
base::Timestamp at(std::int64_t seconds) { return base::Timestamp::from_unix(seconds, 0); }

// The content sits in the operation itself and no blob is named, so saving such a draft asks for
// no blob sizes.
protocol::Operation text_create(const std::string& path, const std::string& content) {
  return protocol::Operation{protocol::Operation::FileCreate{path, content, {}, {}}};
}

// The base is a label that gets hashed: "head" gives the same hash that serve_drafts sets as the
// head of "main". The time is fixed so that drafts built alike compare equal.
Draft draft_on(const std::string& base, std::vector<protocol::Operation> ops) {
  Draft draft;
  draft.base_head = protocol::hash_bytes(base);
  draft.ops = std::move(ops);
  draft.updated_at = at(1700000000);
  return draft;
}

json::Value parsed(std::string_view text) {
  base::Result<json::Value> value = json::from_text<json::Value>(text);
  // A parse error fails the test but does not stop it, so the return below falls back to a null
  // value instead of reading a failed result.
  EXPECT_TRUE(value) << value.error().to_string();
  return value ? std::move(*value) : json::Value();
}

// Fixture that runs a RemoteBackend against a server with a blob store and a workstream model
// behind it. Tests call serve_drafts first and then either save through the model or script the
// exact reply, and judge the outcome by the result and by the requests the server recorded.
class CarriedDraftsTest : public FetchTest {
 protected:
  // The fetch fallback, then a workstream model that keeps "main"'s drafts.
  RemoteBackend& serve_drafts(std::vector<std::string> features = {},
                              test_server::Script script = {}) {
    blobs_ = std::make_shared<test_server::BlobModel>(1048576);
    model_ = std::make_shared<test_server::WorkstreamModel>();
    model_->add_workstream("main", protocol::hash_bytes("head"));
    // Copied here because the list is moved into the server's options a few lines down.
    served_->features = features;
    test_server::TestServerOptions options;
    options.blobs = blobs_;
    options.features = std::move(features);
    options.script = std::move(script);
    // Captures its own shared pointers, so the server keeps its models even after a later call has
    // replaced the fixture's members. Requests that the fetch helper does not answer go on to the
    // workstream model.
    options.fallback = [served = served_, blobs = blobs_,
                        model = model_](const test_server::ReceivedRequest& r)
        -> std::optional<std::vector<test_server::Outgoing>> {
      if (auto fetched = test_support::answer_fetch(*served, *blobs, r.request)) return fetched;
      return test_server::answer_from(model)(r);
    };
    serve(std::move(options));
    // Replaces the backend of an earlier call, which is why tests that loop take the returned
    // reference anew each time. The connection is made after serve so that it reaches the new
    // server.
    backend_.emplace(repo_, connect());
    return *backend_;
  }

  // `count` distinct blobs in the checkout's store, ascending.
  Ids local_blobs(std::size_t count) {
    Ids ids;
    for (std::size_t n = 0; n < count; ++n) ids.push_back(stored_blob("blob " + std::to_string(n)));
    // Sorted by hash, which is the order in which draft_blobs asks. As a result ids[n] is in
    // general not the blob with the text "blob n".
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static std::vector<protocol::Operation> creates_of(const Ids& ids) {
    std::vector<protocol::Operation> ops;
    // The path contains the id, so distinct blobs get distinct paths.
    for (const Hash& id : ids) ops.push_back(create_naming("f-" + id.to_hex(), id));
    return ops;
  }

  static test_server::Script carried_reply(std::uint64_t rev,
                                           std::optional<protocol::CarriedDraft> draft) {
    test_server::Script script;
    // Scripts a single answer, so each test or loop pass asks for the draft once per server.
    script.exchanges.push_back(
        {"get_draft", {test_server::reply(NorleResponse{rs::CarriedDraft{"main", rev, draft}})}});
    return script;
  }

  std::shared_ptr<test_server::WorkstreamModel> model_;
};

TEST(CarriedDraftDigest, EmptyDraftsDigestToNothingAndUpdatedAtTakesNoPart) {
  const Draft one_op = draft_on("base", {text_create("a.txt", "a\n")});
  const std::string digest = carried_draft_digest(one_op);
  // The digest is a hash in hex: 64 lower-case digits.
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_TRUE(std::all_of(digest.begin(), digest.end(), base::is_lower_hex_digit)) << digest;

  enum class Expect { Empty, SameAsOneOp, Other };
  struct Case {
    const char* name;
    Draft draft;
    Expect expect;
  };
  // Has a seen entry but no operations, groups or reverts, so it still counts as empty.
  Draft seen_only = draft_on("other base", {});
  seen_only.seen["f"] = protocol::SeenVersion{protocol::hash_bytes("w"), protocol::hash_bytes("b")};
  Draft later = one_op;
  later.updated_at = at(1800000000);
  // A group by itself is enough to make a draft count as non-empty, even without operations.
  Draft groups_only = draft_on("other base", {});
  groups_only.groups.push_back(base::Uuid::new_v4());
  // The rows pair up: base_head and seen do not matter for an empty draft, but with an operation
  // present a different base gives a different digest. A changed updated_at does not.
  const Case cases[] = {
      {"empty", draft_on("base", {}), Expect::Empty},
      {"empty on another base, with seen", seen_only, Expect::Empty},
      {"only updated_at changed", later, Expect::SameAsOneOp},
      {"another operation", draft_on("base", {text_create("a.txt", "b\n")}), Expect::Other},
      {"another base", draft_on("other base", one_op.ops), Expect::Other},
      {"groups alone", groups_only, Expect::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = carried_draft_digest(c.draft);
    switch (c.expect) {
      case Expect::Empty:
        EXPECT_EQ(got, "");
        break;
      case Expect::SameAsOneOp:
        EXPECT_EQ(got, digest);
        break;
      case Expect::Other:
        // The length check rules out an empty result, which would also differ from the digest.
        EXPECT_EQ(got.size(), 64u);
        EXPECT_NE(got, digest);
        break;
    }
  }
}

TEST_F(CarriedDraftsTest, MissingBlobsAreAskedFiveHundredAtATimeAndUploadedBeforeTheDraft) {
  RemoteBackend& backend = serve_drafts();
  // Enough for two full requests of 500 and a last one of 200, so both a full and a partial chunk
  // are covered.
  const Ids ids = local_blobs(1200);
  std::vector<protocol::Operation> ops = creates_of(ids);
  // Names a blob a second time, then reverses the order. The requests below match the sorted ids
  // just if duplicates are dropped and the ids sorted; otherwise there would be 1201 of them, in
  // another order.
  ops.push_back(create_naming("again", ids[3]));
  std::reverse(ops.begin(), ops.end());
  const Draft draft = draft_on("head", ops);

  base::Result<DraftSaveReply> saved = backend.save_draft("main", "laptop", 0, false, draft);

  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(std::get<rs::DraftSaved>(*saved), (rs::DraftSaved{"main", 1}));
  const std::vector<rq::BlobSizes> asked = requests_of<rq::BlobSizes>();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].ids, Ids(ids.begin(), ids.begin() + 500));
  EXPECT_EQ(asked[1].ids, Ids(ids.begin() + 500, ids.begin() + 1000));
  EXPECT_EQ(asked[2].ids, Ids(ids.begin() + 1000, ids.end()));
  for (const Hash& id : ids) ASSERT_TRUE(blobs_->blob(id).has_value()) << id.to_hex();
  const std::vector<std::string> types = request_types();
  // The draft is the last request and was sent once, so all the uploads came before it.
  EXPECT_EQ(types.back(), "save_draft");
  EXPECT_EQ(std::count(types.begin(), types.end(), "save_draft"), 1);
  // The blobs are a few bytes each, so at least some of them take the route of small texts handed
  // back by the upload.
  EXPECT_FALSE(requests_of<rq::PutBlobs>().empty());
}

TEST_F(CarriedDraftsTest, BlobsTheServerHoldsAreNotSentAgain) {
  RemoteBackend& backend = serve_drafts();
  const Ids ids = local_blobs(3);
  // The server gets the same contents and so the same ids; the order of adding them does not
  // matter.
  for (std::size_t n = 0; n < 3; ++n) blobs_->add_blob("blob " + std::to_string(n));

  base::Result<DraftSaveReply> saved =
      backend.save_draft("main", "laptop", 0, false, draft_on("head", creates_of(ids)));

  ASSERT_TRUE(saved) << saved.error().to_string();
  // One question about sizes and then the draft: with nothing missing, the upload is skipped
  // altogether.
  EXPECT_EQ(request_types(), (std::vector<std::string>{"blob_sizes", "save_draft"}));
}

TEST_F(CarriedDraftsTest, ABlobMissingEverywhereStopsTheDraftBeforeItIsSent) {
  RemoteBackend& backend = serve_drafts();
  // Hashed but stored on neither side. The server reports it missing, and the upload then fails
  // because the checkout has no content to send.
  const Hash nowhere = protocol::hash_bytes("nowhere");

  base::Result<DraftSaveReply> saved = backend.save_draft(
      "main", "laptop", 0, false, draft_on("head", {create_naming("x.bin", nowhere)}));

  EXPECT_EQ(error_text(saved), "blob " + large_blobs::short_blob_id(nowhere) + " missing locally");
  // Shows that the error came before the save, so the server's draft is left as it was.
  EXPECT_TRUE(requests_of<rq::SaveDraft>().empty());
}

TEST_F(CarriedDraftsTest, TheRequestCarriesTheRestOfTheDraftAsMetaAndStaleComesBackAsItCame) {
  RemoteBackend& backend = serve_drafts();
  Draft draft = draft_on("head", {text_create("a.txt", "a\n")});
  // Groups have no field of their own in the request, so this one can reach the server just
  // through meta.
  draft.groups.push_back(base::Uuid::new_v4());

  // Base revision 0 fits a workstream that has no draft yet, and the first save makes revision 1.
  base::Result<DraftSaveReply> first = backend.save_draft("main", "laptop", 0, false, draft);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(std::get<rs::DraftSaved>(*first).rev, 1u);

  const std::vector<rq::SaveDraft> sent = requests_of<rq::SaveDraft>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].workstream, "main");
  EXPECT_EQ(sent[0].device, "laptop");
  EXPECT_EQ(sent[0].base_head, draft.base_head);
  EXPECT_EQ(sent[0].ops, draft.ops);
  json::Value meta = json::to_value(draft);
  meta.as_object().erase("base_head");
  meta.as_object().erase("ops");
  EXPECT_EQ(sent[0].meta, meta);
  // Checked directly as well, so the test does not rest on the expected meta having been built in
  // the same way as the one sent.
  EXPECT_EQ(sent[0].meta.as_object().find("base_head"), nullptr);
  ASSERT_NE(sent[0].meta.as_object().find("groups"), nullptr);

  // The server holds revision 1 now: a save from revision 0 is stale unless
  // forced.
  base::Result<DraftSaveReply> stale = backend.save_draft("main", "desktop", 0, false, draft);
  ASSERT_TRUE(stale) << stale.error().to_string();
  const auto* refused = std::get_if<rs::DraftStale>(&*stale);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->rev, 1u);
  // The refusal describes the draft the server holds, so it names laptop, which saved it, and not
  // desktop, which asked.
  EXPECT_EQ(refused->device, "laptop");
  EXPECT_EQ(refused->updated_at, model_->workstream("main")->draft->updated_at);

  base::Result<DraftSaveReply> forced = backend.save_draft("main", "desktop", 0, true, draft);
  ASSERT_TRUE(forced) << forced.error().to_string();
  // Forcing skips the check of the base revision but still counts on from the stored one, so 1
  // becomes 2 although the request said 0.
  EXPECT_EQ(std::get<rs::DraftSaved>(*forced).rev, 2u);
  EXPECT_TRUE(requests_of<rq::SaveDraft>().back().force);
}

TEST_F(CarriedDraftsTest, AnErrorReplyIsReturnedAndAnyOtherReplyIsUnexpected) {
  test_server::Script script;
  // The two save_draft exchanges are used in order, one for each call below. The draft has no
  // operations, so no blob question comes in between.
  script.exchanges.push_back(
      {"save_draft", {test_server::reply(test_support::error_reply("no drafts here"))}});
  script.exchanges.push_back({"save_draft", {test_server::reply(NorleResponse{rs::Stored{}})}});
  script.exchanges.push_back(
      {"get_draft", {test_server::reply(NorleResponse{rs::DraftSaved{"main", 3}})}});
  RemoteBackend& backend = serve_drafts({}, std::move(script));
  const Draft draft = draft_on("head", {});

  // Searched for as a part of the text, since the server's message may be wrapped in more words.
  EXPECT_NE(
      error_text(backend.save_draft("main", "laptop", 0, false, draft)).find("no drafts here"),
      std::string::npos);
  // Stored is a valid reply to another request. The error quotes it as JSON, which shows a
  // maintainer what came back.
  EXPECT_EQ(error_text(backend.save_draft("main", "laptop", 0, false, draft)),
            R"(unexpected reply from the Norle server: {"type":"stored","ids":[]})");
  EXPECT_EQ(
      error_text(backend.get_draft("main")),
      R"(unexpected reply from the Norle server: {"type":"draft_saved","workstream":"main","rev":3})");
}

TEST_F(CarriedDraftsTest, ADraftSavedOnOneDeviceIsRebuiltWholeOnAnother) {
  RemoteBackend& backend = serve_drafts();
  const Ids ids = local_blobs(2);
  Draft draft = draft_on("head", creates_of(ids));
  // Groups, reverts and seen entries travel in meta, while the operations have their own field.
  // Filling all of them makes the comparison at the end cover both routes.
  draft.groups.push_back(base::Uuid::new_v4());
  draft.reverts.push_back(protocol::hash_bytes("changeset"));
  draft.seen["sym"] = protocol::SeenVersion{protocol::hash_bytes("w"), protocol::hash_bytes("b")};
  ASSERT_TRUE(backend.save_draft("main", "laptop", 0, false, draft));

  base::Result<ServerDraft> got = backend.get_draft("main");

  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->rev, 1u);
  ASSERT_TRUE(got->fetched.has_value());
  EXPECT_EQ(got->fetched->rev, 1u);
  EXPECT_EQ(got->fetched->carried, *model_->workstream("main")->draft);
  // The draft's own updated_at rides in meta and wins over the server's.
  EXPECT_EQ(got->fetched->draft, draft);
  // Equal digests after the round trip mean that a device can compare drafts by digest without
  // looking at who saved them.
  EXPECT_EQ(carried_draft_digest(got->fetched->draft), carried_draft_digest(draft));
}

TEST_F(CarriedDraftsTest, TheDraftIsRebuiltFromMetaAndTheCarriedFields) {
  struct Case {
    const char* name;
    const char* meta;
    std::int64_t updated_at;  // expected
    std::size_t groups;       // expected
  };
  // The first row's date is 1577836800 in Unix seconds; the others expect the carried 1600000000.
  // The array row holds the word "groups" but is no object, so it yields no group. The last row's
  // base_head and operation would not parse, so it passes just because the carried ones replace
  // them before parsing.
  const Case cases[] = {
      {"meta's updated_at is kept", R"({"updated_at":"2020-01-01T00:00:00Z"})", 1577836800, 0},
      {"else the carried one", R"({"groups":["6f1e2a7c-1b3d-4e5f-8a9b-0c1d2e3f4a5b"]})", 1600000000,
       1},
      {"meta not an object", R"(["groups"])", 1600000000, 0},
      {"null meta", "null", 1600000000, 0},
      {"carried base_head and ops win over meta's",
       R"({"base_head":"00","ops":[{"type":"nonsense"}]})", 1600000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const protocol::CarriedDraft carried{"laptop",
                                         at(1600000000),
                                         protocol::hash_bytes("head"),
                                         {text_create("a.txt", "a\n")},
                                         parsed(c.meta)};
    // The script holds one get_draft answer, so each case gets its own server.
    RemoteBackend& backend = serve_drafts({}, carried_reply(4, carried));

    base::Result<ServerDraft> got = backend.get_draft("main");

    ASSERT_TRUE(got) << got.error().to_string();
    ASSERT_TRUE(got->fetched.has_value());
    // The record is handed out as it came, with meta unchanged, next to the draft rebuilt from it.
    EXPECT_EQ(got->fetched->carried, carried);
    const Draft& draft = got->fetched->draft;
    EXPECT_EQ(draft.base_head, carried.base_head);
    EXPECT_EQ(draft.ops, carried.ops);
    EXPECT_EQ(draft.updated_at, at(c.updated_at));
    EXPECT_EQ(draft.groups.size(), c.groups);
  }
}

TEST_F(CarriedDraftsTest, AnUnreadableDraftFailsAndNothingIsFetched) {
  // Named by the draft but absent from the checkout, so a fetch would have to ask the server for
  // it and would show up in the request list.
  const Hash remote_blob = protocol::hash_bytes("remote only");
  const protocol::CarriedDraft carried{"laptop",
                                       at(1600000000),
                                       protocol::hash_bytes("head"),
                                       {create_naming("x.bin", remote_blob)},
                                       parsed(R"({"groups":"not a list"})")};
  RemoteBackend& backend = serve_drafts({}, carried_reply(2, carried));

  base::Result<ServerDraft> got = backend.get_draft("main");

  const std::string prefix = "the carried draft in 'main' does not parse: ";
  EXPECT_EQ(error_text(got).substr(0, prefix.size()), prefix) << error_text(got);
  // The wording of the parse error is left open, but something must follow the prefix to say what
  // went wrong.
  EXPECT_GT(error_text(got).size(), prefix.size());
  // A single request proves that parsing comes before fetching.
  EXPECT_EQ(request_types(), std::vector<std::string>{"get_draft"});
}

TEST_F(CarriedDraftsTest, NoDraftKeepsTheServersRevisionAndAsksNothingMore) {
  RemoteBackend& backend = serve_drafts({}, carried_reply(7, std::nullopt));

  base::Result<ServerDraft> got = backend.get_draft("main");

  ASSERT_TRUE(got) << got.error().to_string();
  // The revision comes from the reply itself and not from a draft, so it must survive when there
  // is none.
  EXPECT_EQ(got->rev, 7u);
  EXPECT_FALSE(got->fetched.has_value());
  EXPECT_EQ(request_types(), std::vector<std::string>{"get_draft"});
}

TEST_F(CarriedDraftsTest, TheBlobsTheDraftNeedsAreFetched) {
  const Hash here = stored_blob("here already");
  const Hash remote = protocol::hash_bytes("remote only");
  const protocol::CarriedDraft carried{
      "laptop",
      at(1600000000),
      protocol::hash_bytes("head"),
      {create_naming("here.bin", here), create_naming("remote.bin", remote)},
      json::Value()};
  RemoteBackend& backend = serve_drafts({}, carried_reply(3, carried));
  // Added after serve_drafts, which replaces the blob store. Since ids are content hashes, the
  // returned id must be the one the draft already names.
  ASSERT_EQ(blobs_->add_blob("remote only"), remote);

  base::Result<ServerDraft> got = backend.get_draft("main");

  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(local_blob(remote), "remote only");
  // One request with one id: the blob that was already in the checkout is not asked for again.
  EXPECT_EQ(objects_asked(), std::vector<Ids>{{remote}});
}

TEST_F(CarriedDraftsTest, TheFeatureIsOfferedOnlyWhenTheServerListsIt) {
  // Covers the feature among others, a list without it, and a server that lists nothing; another
  // feature such as blob_pieces does not stand in for it.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"blob_pieces", "carried_drafts"}, true}, {{"blob_pieces"}, false}, {{}, false}};
  for (const auto& [features, offered] : cases) {
    SCOPED_TRACE(features.size());
    EXPECT_EQ(serve_drafts(features).supports_carried_drafts(), offered);
  }
}

}  // namespace
}  // namespace norle::server
