// Blobs brought from the test server into the checkout's object store.
#include "norle/server/blob_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fetch_test_support.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::server {
namespace {

using test_support::error_text;
using test_support::FetchTest;
using test_support::pattern_bytes;
namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using protocol::short_hash;
using Ids = std::vector<Hash>;

constexpr std::uint64_t kMiB = 1048576;

// Adds helpers for blobs that the test server holds and the checkout may lack, and for scripting
// get_objects replies.
class BlobFetchTest : public FetchTest {
 protected:
  // Ids of `count` small blobs the server holds, ascending.
  Ids served_blobs(std::size_t count) {
    // The number in each text keeps the ids distinct. Sorting matches the order in which
    // blobs_missing_for_ops yields ids, so tests can compare requests with slices of the result.
    Ids ids;
    for (std::size_t n = 0; n < count; ++n)
      ids.push_back(blobs_->add_blob("blob " + std::to_string(n)));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // False as soon as one of the ids is absent from the checkout's store.
  bool all_local(const Ids& ids) const {
    return store::missing_blobs(*repo_, std::set<Hash>(ids.begin(), ids.end())).empty();
  }
  // Builds a reply that delivers `sent` and defers `deferred`. The model must hold every id in
  // `sent`, because its text is read from there.
  static rs::Objects objects_reply(const test_server::BlobModel& blobs, const Ids& sent,
                                   const Ids& deferred) {
    rs::Objects reply;
    for (const Hash& id : sent) reply.blobs[id] = base::base64_encode(*blobs.blob(id));
    reply.deferred = deferred;
    return reply;
  }
};

TEST_F(BlobFetchTest, NothingIsAskedWhenNoBlobIsMissing) {
  RemoteBackend& backend = serve_fetches({"blob_pieces"});
  // Already in the checkout's store, so fetch_blobs filters it out; the other two operations name
  // no blob.
  const Hash stored = stored_blob("here already");
  const protocol::Operation ops[] = {
      create_naming("a.bin", stored),
      protocol::Operation{protocol::Operation::FileCreate{"t.txt", "text\n", {}, {}}},
      protocol::Operation{protocol::Operation::FileDelete{"old.txt", {}}}};
  EXPECT_TRUE(backend.fetch_blobs(ops));
  // An empty list returns before the object store is opened.
  EXPECT_TRUE(backend.download_blobs({}));
  // The streamed front() is evaluated only when the expectation fails, and then the list has an
  // element.
  EXPECT_TRUE(request_types().empty()) << request_types().front();
}

TEST_F(BlobFetchTest, WithoutPiecesEveryBlobComesByGetObjectsFiveHundredAtATime) {
  RemoteBackend& backend = serve_fetches();
  // 1201 ids make requests of 500, 500 and 201.
  const Ids ids = served_blobs(1201);
  std::vector<protocol::Operation> ops;
  // Named twice and out of order: asked once each, ascending.
  for (const Hash& id : ids) ops.push_back(create_naming("f-" + id.to_hex(), id));
  ops.push_back(create_naming("again", ids[7]));
  std::reverse(ops.begin(), ops.end());

  base::Status fetched = backend.fetch_blobs(ops);

  ASSERT_TRUE(fetched) << fetched.error().to_string();
  const std::vector<Ids> asked = objects_asked();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], Ids(ids.begin(), ids.begin() + 500));
  EXPECT_EQ(asked[1], Ids(ids.begin() + 500, ids.begin() + 1000));
  EXPECT_EQ(asked[2], Ids(ids.begin() + 1000, ids.end()));
  // Sizes serve just to pick blobs for the piece download, so they are not asked for without the
  // feature.
  EXPECT_TRUE(requests_of<rq::BlobSizes>().empty());
  EXPECT_TRUE(all_local(ids));
}

TEST_F(BlobFetchTest, WithPiecesBlobsFromFourMebibytesComeInPiecesFirst) {
  serve_fetches({"blob_pieces"});
  // One blob exactly at kPieceDownloadBytes and one a byte below it, to pin the comparison down on
  // both sides.
  const std::string large = pattern_bytes(4 * kMiB, 1);
  const std::string just_under = pattern_bytes(4 * kMiB - 1, 2);
  const Hash large_id = blobs_->add_blob(large);
  const Hash under_id = blobs_->add_blob(just_under);
  const Hash small_id = blobs_->add_blob("small");
  Ids ids = {large_id, under_id, small_id};
  std::sort(ids.begin(), ids.end());

  base::Status fetched = backend_->download_blobs(ids);

  ASSERT_TRUE(fetched) << fetched.error().to_string();
  EXPECT_EQ(local_blob(large_id), large);
  EXPECT_EQ(local_blob(under_id), just_under);
  EXPECT_EQ(local_blob(small_id), "small");
  ASSERT_EQ(requests_of<rq::BlobSizes>().size(), 1u);
  // Sizes are asked for every id, small ones included, since the client cannot know beforehand
  // which are large.
  EXPECT_EQ(requests_of<rq::BlobSizes>()[0].ids, ids);
  for (const rq::ReadBlob& read : requests_of<rq::ReadBlob>()) EXPECT_EQ(read.blob, large_id);
  Ids by_objects = {under_id, small_id};
  std::sort(by_objects.begin(), by_objects.end());
  EXPECT_EQ(objects_asked(), std::vector<Ids>{by_objects});
  // Sizes, then every piece, then the rest.
  const std::vector<std::string> types = request_types();
  // Guards front() and back() below, and requires at least one read_blob between them.
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), "blob_sizes");
  EXPECT_EQ(types.back(), "get_objects");
  // Everything but the first and last request is a read_blob, so no get_objects slips in between
  // the pieces.
  EXPECT_EQ(std::count(types.begin(), types.end(), "read_blob"), std::ssize(types) - 2);
}

TEST_F(BlobFetchTest, APieceDownloadResumesFromThePartFileTheStoreLeavesAlone) {
  serve_fetches({"blob_pieces"});
  const std::string bytes = pattern_bytes(5 * kMiB, 3);
  const Hash id = blobs_->add_blob(bytes);
  // The store derives this path from the blob's id, which is how a later download finds what an
  // earlier one left.
  const std::filesystem::path part = local_store().blob_part_path(id);
  std::filesystem::create_directories(part.parent_path());
  // Stands for a download that stopped after 3 of 5 MiB.
  test_support::write_text(part, bytes.substr(0, 3 * kMiB));

  // Opening the store sweeps away temporaries, not part files; a part file
  // is no object.
  store::FsStore::open(repo_->objects_dir());
  EXPECT_TRUE(std::filesystem::exists(part));
  EXPECT_EQ(blobs_missing_for_ops(*repo_, std::vector{create_naming("a.bin", id)}), Ids{id});

  base::Status fetched = backend_->download_blobs(Ids{id});

  ASSERT_TRUE(fetched) << fetched.error().to_string();
  EXPECT_EQ(local_blob(id), bytes);
  ASSERT_EQ(requests_of<rq::ReadBlob>().size(), 1u);
  // The one read starts where the part file ends and brings the remaining 2 MiB.
  EXPECT_EQ(requests_of<rq::ReadBlob>()[0].offset, 3 * kMiB);
}

TEST_F(BlobFetchTest, DeferredIdsGoFirstInTheNextRequest) {
  serve_fetches();
  const Ids ids = served_blobs(503);
  // The first reply sends all of the first 500 but two, deferred in the
  // reverse of their order.
  Ids sent(ids.begin(), ids.begin() + 500);
  // Copied out before the erasures, which shift the elements of `sent`.
  const Hash later = sent[10], earlier = sent[3];
  std::erase(sent, later);
  std::erase(sent, earlier);
  // Only the first reply is scripted; the blob model answers the second request.
  script_objects({objects_reply(*blobs_, sent, {later, earlier})});

  base::Status fetched = backend_->download_blobs(ids);

  ASSERT_TRUE(fetched) << fetched.error().to_string();
  const std::vector<Ids> asked = objects_asked();
  ASSERT_EQ(asked.size(), 2u);
  // The two owed ids keep the order of the reply, not ascending order, and the 3 ids that did not
  // fit the first request follow: 5 in all.
  EXPECT_EQ(asked[1], (Ids{later, earlier, ids[500], ids[501], ids[502]}));
  EXPECT_TRUE(all_local(ids));
}

TEST_F(BlobFetchTest, ARoundThatDeliversNoneOfTheIdsAskedFails) {
  const std::string text = "the Norle server sent none of the blobs asked for";
  serve_fetches();
  const Ids ids = served_blobs(3);
  const Hash unasked = blobs_->add_blob("not asked for");
  // Deferring every id asked: with no blob, with only a blob not asked
  // for, and after a round that did deliver one.
  script_objects({objects_reply(*blobs_, {}, ids)});
  // The unasked blob matches its hash and is stored, yet does not count as delivery, so the round
  // still fails.
  script_objects({objects_reply(*blobs_, {unasked}, ids)});
  // This reply and the next belong to one fetch: ids[0] arrives, the other two are asked again,
  // and that second round brings neither.
  script_objects({objects_reply(*blobs_, {ids[0]}, {ids[1], ids[2]})});
  script_objects({objects_reply(*blobs_, {unasked}, {ids[2], ids[1]})});
  // Scripted replies are used up in order, one per request: one each for rounds 0 and 1, two for
  // round 2.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(error_text(backend_->download_blobs(ids)), text);
  }
  EXPECT_EQ(objects_asked(), (std::vector<Ids>{ids, ids, ids, {ids[1], ids[2]}}));
  // Blobs are stored before the round is judged, so what arrived in a failed round stays.
  EXPECT_EQ(local_blob(unasked), "not asked for");
  EXPECT_EQ(local_blob(ids[0]), blobs_->blob(ids[0]));
  EXPECT_FALSE(all_local(ids));
}

TEST_F(BlobFetchTest, ABlobUnderAnotherIdIsKeptUnderItsOwnHashAndFails) {
  serve_fetches();
  const std::string bytes = "the bytes of another blob";
  const Hash claimed = protocol::hash_bytes(std::string_view("what was asked for"));
  // Makes the model serve these bytes under an id that is not their hash.
  blobs_->add_blob_as(claimed, bytes);

  EXPECT_EQ(error_text(backend_->download_blobs(Ids{claimed})),
            "blob " + short_hash(claimed) + " from the Norle server does not match its hash");
  EXPECT_EQ(local_blob(protocol::hash_bytes(bytes)), bytes);
  // Nothing may be written under the claimed id, or the store would report that blob as present
  // from then on.
  EXPECT_FALSE(std::filesystem::exists(store::blob_object_path(repo_->objects_dir(), claimed)));
}

TEST_F(BlobFetchTest, ABlobTheServerLacksOrLeavesUnansweredFails) {
  struct Case {
    const char* name;
    std::vector<std::string> features;
    bool listed_missing;
  };
  // An absent blob can show up in three ways: in the missing list of get_objects, in no list of
  // its reply, or in the missing list of blob_sizes, which ends the fetch before any download.
  const Case cases[] = {{"listed by get_objects", {}, true},
                        {"left out by get_objects", {}, false},
                        {"listed by blob_sizes", {"blob_pieces"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve_fetches(c.features);
    const Ids present = served_blobs(2);
    const Hash absent = protocol::hash_bytes(std::string_view("nowhere"));
    Ids ids = {present[0], absent, present[1]};
    // The scripted reply sends the two present blobs and neither defers nor reports the absent
    // one.
    if (!c.listed_missing) script_objects({objects_reply(*blobs_, present, {})});

    EXPECT_EQ(error_text(backend_->download_blobs(ids)),
              "the Norle server is missing blob " + short_hash(absent));
    // The blobs the reply did send are kept for the retry.
    if (!c.listed_missing) {
      // Checked just for this case: when a reply lists a missing id, the fetch returns before
      // storing that reply's blobs.
      EXPECT_EQ(local_blob(present[0]), blobs_->blob(present[0]));
    }
  }
}

TEST_F(BlobFetchTest, ErrorAndUnexpectedRepliesEndTheFetch) {
  serve_fetches();
  const Ids ids = served_blobs(1);
  script_objects(test_support::error_reply("blobs are resting"));
  // A valid reply of a kind that get_objects does not expect. Each of the two fetches below takes
  // one scripted reply.
  script_objects({rs::Stored{}});
  EXPECT_EQ(error_text(backend_->download_blobs(ids)),
            "the Norle server refused: blobs are resting");
  // rfind with position 0 tests the prefix alone; the text of the reply follows it.
  EXPECT_EQ(error_text(backend_->download_blobs(ids))
                .rfind("unexpected reply from the Norle server: ", 0),
            0u);
  EXPECT_FALSE(all_local(ids));
}

}  // namespace
}  // namespace norle::server
