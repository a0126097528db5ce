#include "norle/test_server/blob_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "norle/protocol/values/content_hash.h"

namespace norle::test_server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;

// Blob sizes: what is held by its size, the rest as missing, in the order
// asked.
TEST(BlobModelTest, BlobSizesNamesWhatIsHeldAndWhatIsMissing) {
  BlobModel blobs(1024);
  const protocol::Hash held = blobs.add_blob("twelve bytes");
  const protocol::Hash other = protocol::hash_bytes("other");
  const protocol::Hash third = protocol::hash_bytes("third");
  const std::optional<std::vector<Outgoing>> answers =
      blobs.answer(protocol::NorleRequest{rq::BlobSizes{{third, held, other}}});
  ASSERT_TRUE(answers.has_value());
  ASSERT_EQ(answers->size(), 1u);
  const auto* sent = std::get_if<outgoing::Reply>(&answers->front());
  ASSERT_NE(sent, nullptr);
  const auto* sizes = std::get_if<rs::BlobSizes>(&sent->response.v);
  ASSERT_NE(sizes, nullptr);
  EXPECT_EQ(*sizes, (rs::BlobSizes{{{held, 12}}, {third, other}}));
}

// A range is the blob's bytes from the offset, cut at its end, as they
// were when it was asked for: replacing the blob before the frame goes out
// does not change it.
TEST(BlobModelTest, ARangeKeepsTheBytesItWasAnsweredWith) {
  const struct {
    std::uint64_t offset;
    std::uint64_t len;
    std::string payload;
  } cases[] = {{3, 4, "3456"}, {8, 10, "89"}, {0, 10, "0123456789"}, {12, 4, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    BlobModel blobs(4);
    const protocol::Hash id = blobs.add_blob("0123456789");
    const std::optional<std::vector<Outgoing>> answers =
        blobs.answer(protocol::NorleRequest{rq::ReadBlob{id, c.offset, c.len}});
    blobs.add_blob_as(id, "replaced");
    ASSERT_TRUE(answers.has_value());
    ASSERT_EQ(answers->size(), 1u);
    const auto* frame = std::get_if<outgoing::ReplyFrame>(&answers->front());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->payload(), c.payload);
  }
}

// The one response of `answers`.
protocol::NorleResponse only_response(const std::vector<Outgoing>& answers) {
  EXPECT_EQ(answers.size(), 1u);
  const auto* sent = answers.empty() ? nullptr : std::get_if<outgoing::Reply>(&answers.front());
  return sent != nullptr ? sent->response : refusal(protocol::ErrorCode::Internal, "no reply");
}

// An upload of "0123456789" in pieces of 4: the pieces sent (index, bytes)
// in order, then a finish, whose answer is the stored blob or the refusal;
// pieces may come again, out of order, short, and after the finish.
TEST(BlobModelTest, AFinishedUploadIsThePiecesLastSentAtTheirPlaces) {
  const std::string bytes = "0123456789";
  const protocol::Hash id = protocol::hash_bytes(bytes);
  const protocol::NorleResponse stored{rs::Stored{{id}}};
  using Pieces = std::vector<std::pair<std::uint32_t, std::string>>;
  const struct {
    const char* name;
    Pieces pieces;
    int finishes;
    protocol::NorleResponse answer;
  } cases[] = {
      {"in order", {{0, "0123"}, {1, "4567"}, {2, "89"}}, 1, stored},
      {"out of order", {{2, "89"}, {0, "0123"}, {1, "4567"}}, 1, stored},
      {"one missing",
       {{0, "0123"}, {2, "89"}},
       1,
       refusal(protocol::ErrorCode::BadRequest, "piece 1 missing")},
      {"one short",
       {{0, "0123"}, {1, "456"}, {2, "89"}},
       1,
       refusal(protocol::ErrorCode::BadRequest, "blob does not match its hash")},
      {"the last one short",
       {{0, "0123"}, {1, "4567"}, {2, "8"}},
       1,
       refusal(protocol::ErrorCode::BadRequest, "blob does not match its hash")},
      {"one long",
       {{0, "0123"}, {1, "45678"}, {2, "89"}},
       1,
       refusal(protocol::ErrorCode::BadRequest, "blob does not match its hash")},
      {"one wrong, then sent again", {{0, "0123"}, {1, "xy"}, {2, "89"}, {1, "4567"}}, 1, stored},
      {"one wrong after a right one",
       {{0, "0123"}, {1, "4567"}, {2, "89"}, {1, "4566"}},
       1,
       refusal(protocol::ErrorCode::BadRequest, "blob does not match its hash")},
      {"finished twice", {{0, "0123"}, {1, "4567"}, {2, "89"}}, 2, stored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlobModel blobs(4);
    std::optional<std::vector<Outgoing>> started =
        blobs.answer(protocol::NorleRequest{rq::BlobUploadStart{id, bytes.size()}});
    ASSERT_TRUE(started.has_value());
    for (const auto& [index, piece] : c.pieces) blobs.take_piece(1, id, index, piece);
    std::optional<std::vector<Outgoing>> finished;
    for (int i = 0; i < c.finishes; ++i) {
      finished = blobs.answer(protocol::NorleRequest{rq::BlobUploadFinish{id}});
    }
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(only_response(*finished), c.answer);
    EXPECT_EQ(blobs.blob(id),
              c.answer == stored ? std::optional<std::string>(bytes) : std::nullopt);
  }
}

// After a finished upload a piece sent again is taken at its place as
// before, and a start lists every piece.
TEST(BlobModelTest, APieceSentAgainAfterTheFinishIsTakenAsBefore) {
  const std::string bytes = "0123456789";
  const protocol::Hash id = protocol::hash_bytes(bytes);
  BlobModel blobs(4);
  blobs.answer(protocol::NorleRequest{rq::BlobUploadStart{id, bytes.size()}});
  for (const auto& [index, piece] :
       {std::pair<std::uint32_t, std::string>{0, "0123"}, {1, "4567"}, {2, "89"}}) {
    blobs.take_piece(1, id, index, piece);
  }
  ASSERT_EQ(only_response(*blobs.answer(protocol::NorleRequest{rq::BlobUploadFinish{id}})),
            protocol::NorleResponse{rs::Stored{{id}}});

  blobs.take_piece(2, id, 1, "4567");
  EXPECT_EQ(only_response(*blobs.answer(protocol::NorleRequest{rq::BlobUploadFinish{id}})),
            protocol::NorleResponse{rs::Stored{{id}}});
  const protocol::NorleResponse again =
      only_response(*blobs.answer(protocol::NorleRequest{rq::BlobUploadStart{id, bytes.size()}}));
  const auto* upload = std::get_if<rs::BlobUpload>(&again.v);
  ASSERT_NE(upload, nullptr);
  EXPECT_EQ(upload->have, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_TRUE(upload->stored);
  EXPECT_EQ(blobs.blob(id), bytes);
}

}  // namespace
}  // namespace norle::test_server
