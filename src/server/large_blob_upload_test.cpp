/*
 * Runs `upload` against a test server that either stores blobs itself or follows a script of
 * replies, and checks what reached it. The tests cover how many pieces may be unanswered, the
 * bytes of a piece frame, which pieces are sent after a loss or when some are already held, and
 * which failures are retried. Small piece sizes keep the piece counts easy to work out from the
 * blob's length. `pauses_` and the text in `sink_` show whether an attempt was repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <thread>

#include "blob_transfer_test_support.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/wire/frames.h"
#include "norle/server/connection_errors.h"

namespace norle::server {
namespace {

using large_blobs::upload;
using test_support::BlobTransferTest;
using test_support::pattern_bytes;
namespace rq = protocol::requests;

// The indexes from `from` up to but not including `to`. `from` must not be above `to`, or the
// unsigned subtraction wraps to a huge length.
std::vector<std::uint32_t> indexes(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> out(to - from);
  std::iota(out.begin(), out.end(), from);
  return out;
}

TEST_F(BlobTransferTest, PiecesInFlightTakesOneToSixtyFourElseFour) {
  struct Case {
    std::optional<std::string> value;
    std::size_t expected;
  };
  // A value out of range falls back to 4 and is not moved to the nearest bound: "65" gives 4, not
  // 64. A leading plus sign is accepted, trailing text is not, and the last value is too large for
  // 64 bits.
  const Case cases[] = {{"1", 1},          {"64", 64},
                        {"+8", 8},         {"17", 17},
                        {std::nullopt, 4}, {"0", 4},
                        {"65", 4},         {"100", 4},
                        {"abc", 4},        {"8x", 4},
                        {"-3", 4},         {"2.5", 4},
                        {"", 4},           {"99999999999999999999", 4}};
  for (const Case& c : cases) {
    if (c.value) {
      set_env("NORLE_PIECES_IN_FLIGHT", *c.value);
    } else {
      // Unset is a case of its own, apart from the empty string, and must also clear what the
      // previous case set.
      unset_env("NORLE_PIECES_IN_FLIGHT");
    }
    EXPECT_EQ(large_blobs::pieces_in_flight(), c.expected) << c.value.value_or("<unset>");
  }
}

// The server holds its piece replies until `limit` pieces wait for one, so
// the upload only ends when it keeps exactly that many in flight.
TEST_F(BlobTransferTest, UploadKeepsTheLimitOfPiecesInFlight) {
  struct Case {
    std::optional<std::string> setting;
    std::size_t limit;
  };
  const Case cases[] = {{"1", 1}, {std::nullopt, 4}, {"64", 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("<unset>"));
    if (c.setting) set_env("NORLE_PIECES_IN_FLIGHT", *c.setting);
    serve_blobs(100);
    blobs_->hold_piece_replies(c.limit);
    // 7037 bytes in pieces of 100 make 71 pieces, the last of 37 bytes. That is more than the
    // largest limit of 64, so each case can fill its limit.
    const std::string bytes = pattern_bytes(7037);
    const protocol::Hash id = protocol::hash_bytes(bytes);

    base::Status uploaded = upload(*conn_, id, local_file("blob", bytes), recorded_pause());

    ASSERT_TRUE(uploaded) << uploaded.error().to_string();
    EXPECT_EQ(blobs_->blob(id), bytes);
    EXPECT_EQ(blobs_->pieces_received(id), indexes(0, 71));
    EXPECT_EQ(blobs_->most_replies_held(), c.limit);
    ASSERT_EQ(requests_of<rq::BlobUploadStart>().size(), 1u);
    EXPECT_EQ(requests_of<rq::BlobUploadStart>()[0], (rq::BlobUploadStart{id, 7037}));
    EXPECT_EQ(requests_of<rq::BlobUploadFinish>().size(), 1u);
    EXPECT_TRUE(pauses_.empty());
    // Without this the case with no setting would run with the "1" of the case before it.
    unset_env("NORLE_PIECES_IN_FLIGHT");
  }
}

TEST_F(BlobTransferTest, PiecesTravelAsBlobFramesWithTheirIndexAndBytes) {
  serve_blobs(4);
  const std::string bytes = "0123456789";
  const protocol::Hash id = protocol::hash_bytes(bytes);
  ASSERT_TRUE(upload(*conn_, id, local_file("blob", bytes), recorded_pause()));

  std::vector<std::string> frames =
      test_support::frames_of(server_->recording(), test_server::FrameKind::Binary);
  ASSERT_EQ(frames.size(), 3u);
  const std::string pieces[] = {"0123", "4567", "89"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::string& frame = frames[i];
    // The checks below follow the frame's layout: a 4-byte tag, the request id in bytes 4 to 11,
    // the 32-byte hash from 12, the index from 44, and the piece after the header. The request id
    // is not compared here.
    ASSERT_EQ(frame.size(), protocol::kBlobHeaderSize + pieces[i].size());
    EXPECT_EQ(frame.substr(0, 4), "NLB1");
    EXPECT_EQ(frame.substr(12, 32), std::string(id.bytes.begin(), id.bytes.end()));
    // The index is four bytes, lowest first. The braces build the string from a list of
    // characters, so its zero bytes are kept.
    EXPECT_EQ(frame.substr(44, 4), std::string({static_cast<char>(i), 0, 0, 0}));
    EXPECT_EQ(frame.substr(protocol::kBlobHeaderSize), pieces[i]);
  }
}

TEST_F(BlobTransferTest, UploadResumesWithThePiecesTheServerLacks) {
  set_env("NORLE_PIECES_IN_FLIGHT", "3");
  serve_blobs(1000);
  // 11500 bytes in pieces of 1000 make 12 pieces, the last of 500 bytes. The connection is lost
  // after five of them, with up to three pieces in flight.
  blobs_->drop_connection_after(5);
  const std::string bytes = pattern_bytes(11500);
  const protocol::Hash id = protocol::hash_bytes(bytes);

  base::Status uploaded = upload(*conn_, id, local_file("blob", bytes), recorded_pause());

  ASSERT_TRUE(uploaded) << uploaded.error().to_string();
  EXPECT_EQ(blobs_->blob(id), bytes);
  // Pieces 0 to 4 before the drop, then each of the others once: none that
  // the server had is sent again. (A piece queued after the drop may reach
  // the server on the next session ahead of the resumed upload.)
  std::vector<std::uint32_t> received = blobs_->pieces_received(id);
  EXPECT_EQ(std::vector<std::uint32_t>(received.begin(), received.begin() + 5), indexes(0, 5));
  // The order after the drop is not fixed, so the rest is compared sorted. Equality with 0 to 11
  // also shows that no piece arrived twice.
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, indexes(0, 12));
  EXPECT_EQ(pauses_, (std::vector<std::int64_t>{2}));
  // One announcement for each attempt: the second is how the upload learns what the server kept.
  EXPECT_EQ(requests_of<rq::BlobUploadStart>().size(), 2u);
  const std::string note = sink_->err();
  const std::string start =
      "note: uploading blob " + large_blobs::short_blob_id(id) + " was interrupted (";
  EXPECT_EQ(note.substr(0, start.size()), start) << note;
  EXPECT_TRUE(note.ends_with("); resuming in 2s\n")) << note;
}

TEST_F(BlobTransferTest, OnlyPiecesMissingFromHaveAreSent) {
  const std::string bytes = "0123456789";
  const protocol::Hash id = protocol::hash_bytes(bytes);
  // Sorted or not, repeated, or past the last piece: the same three held.
  const std::vector<std::uint32_t> haves[] = {{0, 1, 2}, {2, 0, 1, 0}, {1, 9, 2, 0}};
  for (const std::vector<std::uint32_t>& have : haves) {
    test_server::Script script;
    script.exchanges.push_back(
        {"blob_upload_start",
         {test_server::reply({protocol::responses::BlobUpload{id, 10, 2, have, false}})}});
    script.exchanges.push_back({"blob_piece", {}});
    script.exchanges.push_back({"blob_piece", {}});
    script.exchanges.push_back(
        {"blob_upload_finish", {test_server::reply({protocol::responses::Stored{{id}}})}});
    serve_blobs(2, {"blob_pieces"}, std::move(script));
    std::vector<std::uint32_t> sent;
    // The scripted pieces get no reply of their own: answer them here.
    std::thread answer([&] {
      test_server::Recording got = recorded_when([](const test_server::Recording& r) {
        return test_support::frames_of(r, test_server::FrameKind::Binary).size() == 2;
      });
      for (const std::string& frame :
           test_support::frames_of(got, test_server::FrameKind::Binary)) {
        // The lowest byte of the index is enough for indexes this small.
        sent.push_back(static_cast<std::uint8_t>(frame[44]));
        std::uint64_t request_id = 0;
        // The reply has to carry the request id of its piece. It is copied out with `memcpy`
        // because its place in the frame need not be aligned for a 64-bit read.
        std::memcpy(&request_id, frame.data() + 4, sizeof request_id);
        server_->send(test_server::reply({protocol::responses::BlobPieceStored{id, sent.back()}}),
                      request_id);
      }
    });
    base::Status uploaded = upload(*conn_, id, local_file("blob", bytes), recorded_pause());
    // Joined before the first assertion: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the program. It also makes `sent` ready to read here.
    answer.join();
    ASSERT_TRUE(uploaded) << uploaded.error().to_string();
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{3, 4}));
  }
}

TEST_F(BlobTransferTest, UploadStopsAfterSixLostAttempts) {
  serve_blobs(1000);
  server_->stop();
  // Waits until the server has really stopped, so that the first attempt cannot still reach it.
  ASSERT_NE(server_->wait_stopped(test_support::kPatience), test_server::StopReason::Running);
  const std::string bytes = pattern_bytes(10);

  base::Status uploaded =
      upload(*conn_, protocol::hash_bytes(bytes), local_file("blob", bytes), recorded_pause());

  ASSERT_FALSE(uploaded);
  EXPECT_TRUE(is_unreachable_error(uploaded.error())) << uploaded.error().to_string();
  // Five pauses separate six attempts, each twice as long as the one before. The sixth failure is
  // returned with no pause after it.
  EXPECT_EQ(pauses_, (std::vector<std::int64_t>{2, 4, 8, 16, 32}));
  const std::string printed = sink_->err();
  // One note is printed for each pause, and none for the final failure.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 5) << printed;
}

TEST_F(BlobTransferTest, BlobTheServerHoldsTakesOneRequest) {
  serve_blobs(1000);
  const std::string bytes = pattern_bytes(3000);
  // The server has the blob beforehand and says so when the upload is announced. The attempt ends
  // there, without a finish request.
  const protocol::Hash id = blobs_->add_blob(bytes);

  ASSERT_TRUE(upload(*conn_, id, local_file("blob", bytes), recorded_pause()));

  const test_server::Recording recording = server_->recording();
  ASSERT_EQ(recording.requests.size(), 3u);  // subscribe and capabilities first
  EXPECT_TRUE(std::holds_alternative<rq::BlobUploadStart>(recording.requests[2].request.v));
  EXPECT_TRUE(test_support::frames_of(recording, test_server::FrameKind::Binary).empty());
}

TEST_F(BlobTransferTest, PieceSizesOutsideOneByteToSixteenMebibytesAreRefused) {
  struct Case {
    std::uint64_t piece_bytes;
    std::size_t pieces;  // sent when accepted
  };
  // Both limits are themselves allowed: 1 byte gives five pieces for the five-byte blob, and
  // 16777216 gives one. Zero and one byte above the maximum are refused before a piece is sent.
  const Case cases[] = {{0, 0}, {16777217, 0}, {1, 5}, {16777216, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece_bytes);
    serve_blobs(c.piece_bytes);
    const std::string bytes = "abcde";
    const protocol::Hash id = protocol::hash_bytes(bytes);

    base::Status uploaded = upload(*conn_, id, local_file("blob", bytes), recorded_pause());

    if (c.pieces == 0) {
      ASSERT_FALSE(uploaded);
      EXPECT_EQ(uploaded.error().to_string(),
                "the Norle server asked for pieces of " + std::to_string(c.piece_bytes) + " bytes");
    } else {
      ASSERT_TRUE(uploaded) << uploaded.error().to_string();
    }
    EXPECT_EQ(blobs_->pieces_received(id).size(), c.pieces);
    EXPECT_TRUE(pauses_.empty());
  }
}

TEST_F(BlobTransferTest, UploadFailuresThatAreNotResumed) {
  const std::string bytes = "abcde";
  const protocol::Hash id = protocol::hash_bytes(bytes);
  const std::string short_id = large_blobs::short_blob_id(id);

  test_server::Script wrong_reply;
  // The announcement is answered with a reply of another type. That ends the upload, since asking
  // again is kept for interruptions.
  wrong_reply.exchanges.push_back(
      {"blob_upload_start", {test_server::reply({protocol::responses::Stored{}})}});
  serve_blobs(2, {"blob_pieces"}, std::move(wrong_reply));
  base::Status uploaded = upload(*conn_, id, local_file("blob", bytes), recorded_pause());
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error().to_string(),
            "unexpected reply from the Norle server: Stored { ids: [] }");

  test_server::Script refused;
  protocol::ServerError error;
  error.code = protocol::ErrorCode::BadRequest;
  error.message = "no pieces today";
  refused.exchanges.push_back({"blob_upload_start", {test_server::reply({error})}});
  serve_blobs(2, {"blob_pieces"}, std::move(refused));
  uploaded = upload(*conn_, id, local_file("blob", bytes), recorded_pause());
  ASSERT_FALSE(uploaded);
  // The server's refusal comes back still recognisable as a server error, and is not retried
  // either.
  EXPECT_NE(as_server_error(uploaded.error()), nullptr) << uploaded.error().to_string();

  // The file is looked up before anything is sent, so the script needs no exchange for this call.
  uploaded = upload(*conn_, id, root_ / "absent", recorded_pause());
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error().to_string(), "blob " + short_id +
                                              " missing locally: " + (root_ / "absent").string() +
                                              ": No such file or directory (os error 2)");
  // Covers the three failures together: no pause was taken and no note about resuming was printed.
  EXPECT_TRUE(pauses_.empty());
  EXPECT_EQ(sink_->err(), "");
}

}  // namespace
}  // namespace norle::server
