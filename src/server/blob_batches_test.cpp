/*
 * Tests how the blobs named by FileCreate operations reach the server. Each test puts blobs into
 * the local store_, names them in operations and calls upload_missing_blobs, which can send a blob
 * in pieces, send it in a put_blobs batch, or return its base64 text for the caller to pass to
 * put_blobs. The tests tell these ways apart by what the server's blob model holds, which requests
 * it recorded and which texts came back. serve_blobs has to run before conn_ or blobs_ is used,
 * and the recorded requests add up over the calls made to one server.
 */
#include "norle/server/blob_batches.h"

#include <gtest/gtest.h>

#include "blob_transfer_test_support.h"
#include "norle/base/base64.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/server/connection_errors.h"
#include "norle/server/remote_backend.h"

namespace norle::server {
namespace {

using test_support::BlobTransferTest;
using test_support::pattern_bytes;
namespace rq = protocol::requests;

class BlobBatchesTest : public BlobTransferTest {
 protected:
  // The base set-up runs first because the store's path is built from the inherited root_. A
  // backend opened on the same root_ finds the blobs put here.
  void SetUp() override {
    BlobTransferTest::SetUp();
    store_.emplace(root_ / ".norle" / "objects");
  }

  // A FileCreate naming the stored blob of `bytes`.
  protocol::Operation create_with_blob(const std::string& bytes) {
    base::Result<protocol::Hash> id = engine::put_blob(*store_, bytes);
    EXPECT_TRUE(id) << id.error().to_string();
    return create_naming(*id);
  }
  // Leaves the store alone, so a test can name a blob that was never stored.
  static protocol::Operation create_naming(const protocol::Hash& blob) {
    protocol::Operation::FileCreate create;
    create.path = "f-" + blob.to_hex().substr(0, 8);
    create.blob = blob;
    return protocol::Operation{std::move(create)};
  }

  // The number of blobs in each put_blobs request, in order.
  std::vector<std::size_t> batch_sizes() const {
    std::vector<std::size_t> out;
    for (const rq::PutBlobs& put : requests_of<rq::PutBlobs>()) out.push_back(put.blobs.size());
    return out;
  }

  // Optional because the path is known only once SetUp runs.
  std::optional<store::FsStore> store_;
};

using Sizes = std::vector<std::size_t>;

TEST_F(BlobBatchesTest, TheRemoteBackendSendsFromItsCheckoutsObjectStore) {
  serve_blobs(1048576);
  // Exactly the size at which pieces begin; the other blob stays far below it.
  const std::string large = pattern_bytes(4194304, 7);
  const std::string small = "small\n";
  const protocol::Operation ops[] = {create_with_blob(large), create_with_blob(small)};
  const protocol::Hash large_id = *std::get<protocol::Operation::FileCreate>(ops[0].v).blob;
  const protocol::Hash small_id = *std::get<protocol::Operation::FileCreate>(ops[1].v).blob;
  const RemoteBackend backend(std::make_shared<const store::Repo>(root_), conn_);

  base::Result<BlobTexts> texts = backend.upload_missing_blobs(ops);
  ASSERT_TRUE(texts) << texts.error().to_string();
  EXPECT_EQ(blobs_->blob(large_id), large);
  // The large blob is already on the server by now, so the small one's text is the whole result.
  EXPECT_EQ(*texts, (BlobTexts{{small_id, base::base64_encode(small)}}));

  ASSERT_TRUE(backend.put_blobs(std::move(*texts)));
  EXPECT_EQ(blobs_->blob(small_id), small);
}

TEST_F(BlobBatchesTest, PiecesFromFourMebibytesWhenTheServerTakesThem) {
  struct Case {
    std::vector<std::string> features;
    std::size_t size;
    bool in_pieces;
  };
  // At the threshold, one byte below it, and well above it on a server that does not offer the
  // feature. The first case makes 4194304 / 1048576 = 4 pieces.
  const Case cases[] = {{{"blob_pieces"}, 4194304, true},
                        {{"blob_pieces"}, 4194303, false},
                        {{}, 10 * 1048576, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    serve_blobs(1048576, c.features);
    // Seeding by size gives each case its own content, and so its own id in the store_ they share.
    const std::string bytes = pattern_bytes(c.size, static_cast<std::uint32_t>(c.size));
    const protocol::Operation ops[] = {create_with_blob(bytes)};
    const protocol::Hash id = *std::get<protocol::Operation::FileCreate>(ops[0].v).blob;

    base::Result<BlobTexts> texts = upload_missing_blobs(*conn_, *store_, ops);

    ASSERT_TRUE(texts) << texts.error().to_string();
    if (c.in_pieces) {
      EXPECT_TRUE(texts->empty());
      EXPECT_EQ(blobs_->blob(id), bytes);
      EXPECT_EQ(blobs_->pieces_received(id).size(), 4u);
    } else {
      // The only blob rides inline, in base64, whatever its size.
      EXPECT_EQ(*texts, (BlobTexts{{id, base::base64_encode(bytes)}}));
      EXPECT_TRUE(requests_of<rq::BlobUploadStart>().empty());
    }
    // A blob that goes inline is handed back rather than sent, so put_blobs stays unused in all
    // three cases.
    EXPECT_TRUE(batch_sizes().empty());
  }
}

TEST_F(BlobBatchesTest, BatchesCloseAtFourMebibytesOfTextOrTwoHundredBlobs) {
  serve_blobs(1048576, {});
  // 900 000 bytes make 1 200 000 characters of base64: three fit, a fourth
  // does not.
  std::vector<protocol::Operation> ops;
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    ops.push_back(create_with_blob(pattern_bytes(900000, seed)));
  }
  base::Result<BlobTexts> three = upload_missing_blobs(*conn_, *store_, ops);
  ASSERT_TRUE(three) << three.error().to_string();
  EXPECT_EQ(three->size(), 3u);
  // 3 x 1 200 000 = 3 600 000 characters stay within one batch, which is returned unsent.
  EXPECT_TRUE(batch_sizes().empty());

  // The first call sent nothing, so the server still lacks all four blobs and the second call
  // starts over with them. Their 4 800 000 characters no longer fit one batch.
  ops.push_back(create_with_blob(pattern_bytes(900000, 4)));
  base::Result<BlobTexts> four = upload_missing_blobs(*conn_, *store_, ops);
  ASSERT_TRUE(four) << four.error().to_string();
  // Once the blobs need more than one batch, the last batch is sent as well and nothing is left
  // for the caller.
  EXPECT_TRUE(four->empty());
  EXPECT_EQ(batch_sizes(), (Sizes{3, 1}));

  std::vector<protocol::Operation> many;
  // These texts are tiny, so the limit of 200 blobs closes the batch: 200, then 1.
  for (std::uint32_t seed = 0; seed < 201; ++seed) {
    many.push_back(create_with_blob("blob " + std::to_string(seed)));
  }
  base::Result<BlobTexts> sent = upload_missing_blobs(*conn_, *store_, many);
  ASSERT_TRUE(sent) << sent.error().to_string();
  EXPECT_TRUE(sent->empty());
  // The leading 3 and 1 are the batches of the previous call to the same server.
  EXPECT_EQ(batch_sizes(), (Sizes{3, 1, 200, 1}));
  for (const protocol::Operation& op : many) {
    const protocol::Hash id = *std::get<protocol::Operation::FileCreate>(op.v).blob;
    EXPECT_TRUE(blobs_->blob(id).has_value());
  }
}

TEST_F(BlobBatchesTest, LargeBlobAmongSmallOnesGoesAloneInItsOwnBatch) {
  serve_blobs(1048576, {});
  // Without "blob_pieces" even 5 MiB goes inline: 5242880 bytes become 6990508 characters of
  // base64, more than a batch's limit on its own.
  const std::string large = pattern_bytes(5 * 1048576, 9);
  const protocol::Operation ops[] = {create_with_blob("small one"), create_with_blob(large),
                                     create_with_blob("small two")};
  base::Result<BlobTexts> texts = upload_missing_blobs(*conn_, *store_, ops);
  ASSERT_TRUE(texts) << texts.error().to_string();
  EXPECT_TRUE(texts->empty());
  // In id order, every batch that a 7 MiB text meets is closed before it.
  std::size_t blobs = 0;
  // Where the large blob falls in id order decides whether there are two batches or three, so the
  // loop checks that it travels alone and that the total is right, not the exact sizes.
  for (const rq::PutBlobs& put : requests_of<rq::PutBlobs>()) {
    blobs += put.blobs.size();
    for (const auto& [id, text] : put.blobs) {
      if (text.size() > kBatchTextBytes) {
        EXPECT_EQ(put.blobs.size(), 1u);
      }
    }
  }
  EXPECT_EQ(blobs, 3u);
  EXPECT_EQ(blobs_->blob(protocol::hash_bytes(large)), large);
}

TEST_F(BlobBatchesTest, EachBlobOnceAndOnlyBlobsOfFileCreates) {
  serve_blobs(1048576);
  const protocol::Operation create = create_with_blob("shared");
  protocol::Operation::FileCreate without_blob;
  without_blob.path = "inline.txt";
  without_blob.content = "text";
  // The same create twice gives one text; the create with inline content and the delete give none.
  const protocol::Operation ops[] = {
      create, protocol::Operation{std::move(without_blob)}, create,
      protocol::Operation{protocol::Operation::FileDelete{"gone", {}}}};
  base::Result<BlobTexts> texts = upload_missing_blobs(*conn_, *store_, ops);
  ASSERT_TRUE(texts) << texts.error().to_string();
  EXPECT_EQ(*texts, (BlobTexts{{protocol::hash_bytes("shared"), base::base64_encode("shared")}}));
}

TEST_F(BlobBatchesTest, BlobTheStoreLacksOrTheServerRefuses) {
  serve_blobs(1048576);
  const protocol::Hash absent = protocol::hash_bytes("never stored");
  // Fails before there is a text to return, since the bytes cannot be read from the local store.
  const protocol::Operation missing[] = {create_naming(absent)};
  base::Result<BlobTexts> texts = upload_missing_blobs(*conn_, *store_, missing);
  ASSERT_FALSE(texts);
  EXPECT_EQ(texts.error().to_string(),
            "blob " + large_blobs::short_blob_id(absent) + " missing locally");

  // A text that is not the named blob's is refused by the server.
  base::Status put = put_blobs(*conn_, BlobTexts{{absent, base::base64_encode("other")}});
  ASSERT_FALSE(put);
  // A non-null result shows that the server answered with a refusal, as opposed to a lost
  // connection or a local error.
  EXPECT_NE(as_server_error(put.error()), nullptr) << put.error().to_string();
}

TEST_F(BlobBatchesTest, PutBlobsTakesOnlyStored) {
  // Scripts a well-formed reply of the wrong kind for put_blobs.
  test_server::Script script;
  script.exchanges.push_back(
      {"put_blobs", {test_server::reply({protocol::responses::BlobPieceStored{}})}});
  serve_blobs(1048576, {}, std::move(script));
  // "YQ==" is the base64 of "a", so the request itself is valid and the reply's kind alone causes
  // the failure.
  base::Status put = put_blobs(*conn_, BlobTexts{{protocol::hash_bytes("a"), "YQ=="}});
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().to_string(),
            "unexpected reply from the Norle server: {\"type\":\"blob_piece_stored\",\"blob\":\"" +
                protocol::Hash{}.to_hex() + "\",\"index\":0}");
}

}  // namespace
}  // namespace norle::server
