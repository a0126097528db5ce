/*
 * Runs `download` against a test server and checks three things: the files left on disk, the
 * ranges the server was asked for, and the pauses between attempts. The fixture adds a store under
 * the test's root to the shared transfer fixture, and each test fills the server with
 * `serve_blobs` before it downloads. Blob sizes are chosen around the 8 MiB range, so that a test
 * knows which request meets the fault it plants. An empty `pauses_` shows that a failure ended the
 * download at once instead of being resumed.
 */
#include <gtest/gtest.h>

#include <optional>

#include "blob_transfer_test_support.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/objects/fs_store.h"

namespace norle::server {
namespace {

using large_blobs::download;
using test_support::BlobTransferTest;
using test_support::pattern_bytes;
using test_support::read_text;
namespace rq = protocol::requests;

constexpr std::uint64_t kMebibyte = 1048576;

class BlobDownloadTest : public BlobTransferTest {
 protected:
  void SetUp() override {
    BlobTransferTest::SetUp();
    // Built here and not in a constructor because `root_` belongs to the base fixture, whose SetUp
    // runs first.
    store_.emplace(root_ / ".norle" / "objects");
  }

  // The blob's object file, and the part file a download fills first.
  std::filesystem::path target(const protocol::Hash& id) const {
    return store::blob_object_path(store_->root(), id);
  }
  std::filesystem::path part(const protocol::Hash& id) const { return store_->blob_part_path(id); }

  // The (offset, len) of every read_blob the server read.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges() const {
    // Kept in the order recorded, so `front()` is where a download began.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const rq::ReadBlob& read : requests_of<rq::ReadBlob>()) {
      out.emplace_back(read.offset, read.len);
    }
    return out;
  }

  std::optional<store::FsStore> store_;
};

TEST_F(BlobDownloadTest, DownloadsInRangesOfEightMebibytesIntoThePartFileThenTheTarget) {
  serve_blobs(kMebibyte);
  const std::string bytes = pattern_bytes(20 * kMebibyte);
  const protocol::Hash id = blobs_->add_blob(bytes);
  const std::filesystem::path object = target(id);

  base::Status downloaded = download(*conn_, id, bytes.size(), *store_, recorded_pause());

  ASSERT_TRUE(downloaded) << downloaded.error().to_string();
  EXPECT_EQ(read_text(object), bytes);
  // The part file sits in the object's own folder under the same name plus ".part". After a
  // successful download it must be gone.
  EXPECT_EQ(part(id), object.parent_path() / (object.filename().string() + ".part"));
  EXPECT_FALSE(std::filesystem::exists(part(id)));
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // 20 MiB splits into 8 + 8 + 4: the last range is cut to what is left of the blob, not asked for
  // at full length.
  EXPECT_EQ(ranges(), (Ranges{{0, 8 * kMebibyte},
                              {8 * kMebibyte, 8 * kMebibyte},
                              {16 * kMebibyte, 4 * kMebibyte}}));
}

TEST_F(BlobDownloadTest, ResumesAtThePartFilesLengthOrStartsOverWhenItIsTooLong) {
  struct Case {
    std::string kept;  // the part file before the download
    std::uint64_t first_offset;
  };
  const std::string bytes = pattern_bytes(20 * kMebibyte);
  // The 10 MiB part is kept and the first request starts at 10 MiB. The second part is 8 bytes
  // longer than the blob, so it is emptied and the download starts at 0. An empty part also starts
  // at 0, with nothing to discard.
  const Case cases[] = {
      {bytes.substr(0, 10 * kMebibyte), 10 * kMebibyte}, {bytes + "and more", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_offset);
    // A new server for each case, so that the first range recorded belongs to this case and not to
    // the one before.
    serve_blobs(kMebibyte);
    const protocol::Hash id = blobs_->add_blob(bytes);
    // The part file is written before `download` has had a chance to create its folder.
    std::filesystem::create_directories(target(id).parent_path());
    test_support::write_text(part(id), c.kept);
    // The cases share one store and one blob, so the object from the previous case is removed.
    // Otherwise the content check below could pass on the old file.
    std::filesystem::remove(target(id));

    base::Status downloaded = download(*conn_, id, bytes.size(), *store_, recorded_pause());

    ASSERT_TRUE(downloaded) << downloaded.error().to_string();
    EXPECT_EQ(read_text(target(id)), bytes);
    ASSERT_FALSE(ranges().empty());
    EXPECT_EQ(ranges().front().first, c.first_offset);
  }
}

TEST_F(BlobDownloadTest, ResumesAfterALostConnectionWhereThePartFileEnds) {
  // One request at a time makes the recorded offsets exact. With more in flight, the first
  // connection could also have carried the request for 16 MiB before it was lost.
  set_env("NORLE_PIECES_IN_FLIGHT", "1");
  serve_blobs(kMebibyte);
  blobs_->drop_connection_after(1);
  const std::string bytes = pattern_bytes(20 * kMebibyte, 7);
  const protocol::Hash id = blobs_->add_blob(bytes);

  base::Status downloaded = download(*conn_, id, bytes.size(), *store_, recorded_pause());

  ASSERT_TRUE(downloaded) << downloaded.error().to_string();
  EXPECT_EQ(read_text(target(id)), bytes);
  // One interruption, so one pause before the second attempt.
  EXPECT_EQ(pauses_, (std::vector<std::int64_t>{2}));
  const test_server::Recording recording = server_->recording();
  std::vector<std::pair<std::size_t, std::uint64_t>> offsets;
  for (const test_server::ReceivedRequest& received : recording.requests) {
    if (const auto* read = std::get_if<rq::ReadBlob>(&received.request.v)) {
      offsets.emplace_back(received.connection, read->offset);
    }
  }
  // The second range is dropped; the new session asks for it again.
  using Offsets = std::vector<std::pair<std::size_t, std::uint64_t>>;
  // Each pair is (connection, offset). The range at 0 was written before the loss, leaving 8 MiB
  // in the part file, and connection 1 starts from there.
  EXPECT_EQ(offsets,
            (Offsets{{0, 0}, {0, 8 * kMebibyte}, {1, 8 * kMebibyte}, {1, 16 * kMebibyte}}));
  EXPECT_TRUE(sink_->err().starts_with("note: downloading blob " + large_blobs::short_blob_id(id) +
                                       " was interrupted ("))
      << sink_->err();
}

TEST_F(BlobDownloadTest, BlobThatDoesNotMatchItsHashLeavesNoFile) {
  serve_blobs(kMebibyte);
  const std::string bytes = pattern_bytes(9 * kMebibyte);
  const protocol::Hash id = protocol::hash_bytes(bytes);
  std::string damaged = bytes;
  // Flips one bit inside the first range. The length stays right, so the range check passes and
  // the damage shows when the store hashes the file.
  damaged[5 * kMebibyte] ^= 1;
  blobs_->add_blob_as(id, damaged);

  base::Status downloaded = download(*conn_, id, bytes.size(), *store_, recorded_pause());

  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().to_string(), "blob " + large_blobs::short_blob_id(id) +
                                                " from the Norle server does not match its hash");
  EXPECT_FALSE(std::filesystem::exists(target(id)));
  // If the full-length part stayed, the next download would find nothing left to fetch and fail on
  // the same bytes again.
  EXPECT_FALSE(std::filesystem::exists(part(id)));
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(BlobDownloadTest, ShortRangeKeepsWhatCameBeforeAndIsNotResumed) {
  set_env("NORLE_PIECES_IN_FLIGHT", "1");
  serve_blobs(kMebibyte);
  const std::string bytes = pattern_bytes(10 * kMebibyte);
  const protocol::Hash id = protocol::hash_bytes(bytes);
  // The server's copy is 1 MiB shorter than the size given to `download`. The second range asks
  // for 2 MiB at offset 8 MiB and gets 1 MiB.
  blobs_->add_blob_as(id, bytes.substr(0, 9 * kMebibyte));

  base::Status downloaded = download(*conn_, id, bytes.size(), *store_, recorded_pause());

  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().to_string(), "the Norle server sent 1048576 bytes of blob " +
                                                large_blobs::short_blob_id(id) + ", not 2097152");
  // The first range stays for a later download to build on; the short reply is rejected before any
  // of it is written.
  EXPECT_EQ(read_text(part(id)), bytes.substr(0, 8 * kMebibyte));
  EXPECT_FALSE(std::filesystem::exists(target(id)));
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(BlobDownloadTest, RefusalsBeforeAnyByteArrives) {
  test_server::Script wrong_reply;
  // Answers the range request with a reply of the wrong type, which ends the download without
  // another attempt.
  wrong_reply.exchanges.push_back(
      {"read_blob", {test_server::reply({protocol::responses::Stored{}})}});
  serve_blobs(kMebibyte, {}, std::move(wrong_reply));
  const protocol::Hash id = protocol::hash_bytes("abc");

  base::Status downloaded = download(*conn_, id, 3, *store_, recorded_pause());
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().to_string(),
            "unexpected reply from the Norle server: Stored { ids: [] }");

  // A store whose root is a file has no folder for the part file.
  test_support::write_text(root_ / "a-file", "");
  const store::FsStore blocked(root_ / "a-file");
  // This fails while creating folders, before a request is sent, so the script needs no second
  // exchange.
  downloaded = download(*conn_, id, 3, blocked, recorded_pause());
  ASSERT_FALSE(downloaded);
  EXPECT_TRUE(downloaded.error().to_string().starts_with(
      "creating " + blocked.blob_part_path(id).parent_path().string() + ": "))
      << downloaded.error().to_string();
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(BlobDownloadTest, EmptyBlobNeedsNoRange) {
  serve_blobs(kMebibyte);
  const protocol::Hash id = protocol::hash_bytes("");
  // Opening the part for appending creates it, the range loop has nothing to do, and the store
  // adopts the empty file.
  ASSERT_TRUE(download(*conn_, id, 0, *store_, recorded_pause()));
  EXPECT_EQ(read_text(target(id)), "");
  // Checked separately because the expected content is empty: the object must be there, not merely
  // read as nothing.
  EXPECT_TRUE(std::filesystem::exists(target(id)));
  EXPECT_TRUE(ranges().empty());
}

}  // namespace
}  // namespace norle::server
