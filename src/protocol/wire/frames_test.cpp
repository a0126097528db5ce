/*
 * Tests splitting, reassembly and the reply and blob frames against bytes written out by hand. The
 * assembler tests each feed one assembler a sequence of frames, so every expectation depends on
 * the frames before it. Much of what they check is what an error leaves behind: which message is
 * dropped, and which ones can still be completed.
 */
#include "norle/protocol/wire/frames.h"

#include <gtest/gtest.h>

#include <string>

#include "norle/base/bytes.h"

namespace norle::protocol {
namespace {

// Writes the frame field by field, so the tests can also make headers that split_into_part_frames
// would not, such as a count of 0.
std::string part_frame(std::uint64_t id, std::uint32_t index, std::uint32_t count,
                       std::string_view payload) {
  base::ByteWriter out;
  out.write_raw("NLP1");
  out.write_u64(id);
  out.write_u32(index);
  out.write_u32(count);
  out.write_raw(payload);
  return out.take();
}

// "<pending>", the completed text, or "error: <text>".
std::string outcome(PartAssembler& assembler, std::string_view frame) {
  base::Result<std::optional<std::string>> result = assembler.accept(frame);
  if (!result.ok()) return "error: " + result.error().to_string();
  return result->value_or("<pending>");
}

// A size of 0 would divide by zero; taken as 1, it gives one part per byte.
TEST(PartCount, RoundsUpAndTreatsZeroSizeAsOne) {
  EXPECT_EQ(part_count(0, 5), 0u);
  EXPECT_EQ(part_count(1, 0), 1u);
  EXPECT_EQ(part_count(10, 5), 2u);
  EXPECT_EQ(part_count(11, 5), 3u);
}

TEST(SplitIntoPartFrames, LongerThanTheThresholdGoesInParts) {
  // Exactly as long as the threshold, so it is not split; the one byte added below makes the
  // difference.
  std::string message(16777216, 'a');
  EXPECT_FALSE(split_into_part_frames(1, message, 16777216, 8388608));

  message += 'b';
  std::optional<std::vector<std::string>> frames =
      split_into_part_frames(0x0102030405060708, message, 16777216, 8388608);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 3u);
  EXPECT_EQ((*frames)[0].size(), 20u + 8388608);
  EXPECT_EQ((*frames)[1].size(), 20u + 8388608);
  // 16777217 bytes are twice 8388608 and one more, so the third part carries just "b".
  EXPECT_EQ((*frames)[2], part_frame(0x0102030405060708, 2, 3, "b"));
  // Spells out the 20 header bytes: magic, id with its lowest byte first, index 2, count 3. The
  // explicit length is needed because of the NULs.
  EXPECT_EQ((*frames)[2].substr(0, 20),
            std::string("NLP1\x08\x07\x06\x05\x04\x03\x02\x01\x02\0\0\0\x03\0\0\0", 20));
}

TEST(SplitIntoPartFrames, ThresholdAndSizeAlike) {
  const std::string message(2049, 'x');
  // One byte less is 2048, which equals the threshold and stays whole.
  EXPECT_FALSE(split_into_part_frames(9, message.substr(1), 2048, 2048));
  std::optional<std::vector<std::string>> frames = split_into_part_frames(9, message, 1024, 1024);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 3u);
  EXPECT_EQ((*frames)[0], part_frame(9, 0, 3, std::string(1024, 'x')));
  EXPECT_EQ((*frames)[1], part_frame(9, 1, 3, std::string(1024, 'x')));
  EXPECT_EQ((*frames)[2], part_frame(9, 2, 3, "x"));
}

TEST(PartAssembler, ReassemblesInterleavedMessages) {
  // One byte per part splits the two-byte characters between parts.
  const std::string first = "h\xC3\xA9llo";
  const std::string second = "\xE2\x82\xAC!";
  std::vector<std::string> a = *split_into_part_frames(1, first, 0, 1);
  // Size 0 acts as 1 here too, so `second` goes out as four parts of one byte.
  std::vector<std::string> b = *split_into_part_frames(2, second, 0, 0);
  PartAssembler assembler;
  // Sends all parts but the last of both messages in turn: five of `a` and three of `b`. Each is
  // then completed by its own last part, the shorter message first.
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    EXPECT_EQ(outcome(assembler, a[i]), "<pending>");
    if (i + 1 < b.size()) {
      EXPECT_EQ(outcome(assembler, b[i]), "<pending>");
    }
  }
  EXPECT_EQ(outcome(assembler, b.back()), second);
  EXPECT_EQ(outcome(assembler, a.back()), first);

  // A single part completes at once, even with an empty payload, which is a result and not a
  // pending state.
  EXPECT_EQ(outcome(assembler, part_frame(3, 0, 1, "{}")), "{}");
  EXPECT_EQ(outcome(assembler, part_frame(4, 0, 1, "")), "");
}

TEST(PartAssembler, RefusedFramesChangeNothing) {
  PartAssembler assembler;
  EXPECT_EQ(outcome(assembler, part_frame(7, 0, 2, "a")), "<pending>");
  const std::pair<std::string, std::string> cases[] = {
      {part_frame(7, 0, 2, "").substr(0, 19), "not a norle part frame"},
      {"NLR1" + part_frame(7, 1, 2, "b").substr(4), "not a norle part frame"},
      {part_frame(7, 0, 0, "b"), "bad part 0/0"},
      {part_frame(7, 2, 2, "b"), "bad part 2/2"},
  };
  for (const auto& [frame, error] : cases) EXPECT_EQ(outcome(assembler, frame), "error: " + error);
  // Message 7 still waits for part 1 after the four refusals, so its first byte was kept.
  EXPECT_EQ(outcome(assembler, part_frame(7, 1, 2, "b")), "ab");
}

TEST(PartAssembler, OutOfOrderDropsOnlyThatMessage) {
  PartAssembler assembler;
  // Message 9 stays open through all the errors below and is completed at the end.
  EXPECT_EQ(outcome(assembler, part_frame(9, 0, 2, "x")), "<pending>");

  // A first part that is not part 0 leaves nothing behind.
  EXPECT_EQ(outcome(assembler, part_frame(5, 1, 2, "b")),
            "error: part 1/2 of message 5 out of order");
  EXPECT_EQ(outcome(assembler, part_frame(5, 0, 2, "a")), "<pending>");
  EXPECT_EQ(outcome(assembler, part_frame(5, 1, 2, "b")), "ab");

  // A repeated part drops the message: its next part starts nothing.
  EXPECT_EQ(outcome(assembler, part_frame(6, 0, 3, "a")), "<pending>");
  EXPECT_EQ(outcome(assembler, part_frame(6, 0, 3, "a")),
            "error: part 0/3 of message 6 out of order");
  // With the message gone, part 1 looks like the start of a new one and is refused for that.
  EXPECT_EQ(outcome(assembler, part_frame(6, 1, 3, "b")),
            "error: part 1/3 of message 6 out of order");

  // Another count than the first part's.
  EXPECT_EQ(outcome(assembler, part_frame(8, 0, 3, "a")), "<pending>");
  EXPECT_EQ(outcome(assembler, part_frame(8, 1, 4, "b")),
            "error: part 1/4 of message 8 out of order");
  // The id is free again after the drop and may start over with another count.
  EXPECT_EQ(outcome(assembler, part_frame(8, 0, 1, "c")), "c");

  EXPECT_EQ(outcome(assembler, part_frame(9, 1, 2, "y")), "xy");
}

TEST(PartAssembler, Utf8IsCheckedWhenComplete) {
  PartAssembler assembler;
  EXPECT_EQ(outcome(assembler, part_frame(11, 0, 2, "\xC3")), "<pending>");
  // 0xC3 needs a continuation byte and '(' is not one. The first part was accepted, as the fault
  // shows only in the joined text.
  EXPECT_EQ(outcome(assembler, part_frame(11, 1, 2, "(")), "error: message 11 is not UTF-8");
  // The failed message was removed before the check, so its id can be used again.
  EXPECT_EQ(outcome(assembler, part_frame(11, 0, 1, "ok")), "ok");
}

TEST(PartAssembler, LimitCoversAllMessagesTogether) {
  PartAssembler assembler(10);
  EXPECT_EQ(outcome(assembler, part_frame(1, 0, 3, "0123")), "<pending>");
  EXPECT_EQ(outcome(assembler, part_frame(2, 0, 2, "456789")), "<pending>");  // exactly full
  // The 10 bytes held belong to messages 1 and 2, but the error names the message whose part went
  // over the limit.
  EXPECT_EQ(outcome(assembler, part_frame(3, 0, 1, "x")),
            "error: message 3 is larger than 10 bytes");
  EXPECT_EQ(outcome(assembler, part_frame(1, 1, 3, "y")),
            "error: message 1 is larger than 10 bytes");
  // Message 1's bytes are gone, message 2's are kept.
  EXPECT_EQ(outcome(assembler, part_frame(3, 0, 1, "abcd")), "abcd");
  // The 6 bytes of message 2 and the 4 of "abcd" just fit above; an empty last part adds nothing.
  EXPECT_EQ(outcome(assembler, part_frame(2, 1, 2, "")), "456789");
}

TEST(ReplyFrame, ParsesIdAndPayload) {
  // The last id byte is 0x80, so the id comes out right only if the high byte is read as unsigned
  // and shifted in 64 bits.
  const std::string header("NLR1\x2A\0\0\0\0\0\0\x80", 12);
  std::optional<ReplyFrame> empty = parse_reply_frame(header);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->request_id, 0x800000000000002Au);
  EXPECT_EQ(empty->payload, "");

  // Kept in a named variable, since a temporary would be gone before the payload is compared.
  const std::string frame = header + "data";  // the payload views it
  std::optional<ReplyFrame> reply = parse_reply_frame(frame);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->payload, "data");

  // One byte short of a full header is refused, and so is a frame with the magic of a part.
  EXPECT_FALSE(parse_reply_frame(header.substr(0, 11)));
  EXPECT_FALSE(parse_reply_frame(part_frame(1, 0, 1, "")));
}

TEST(BlobFrame, HeaderThenPiece) {
  Hash blob;
  // Every byte of the hash is different, so a wrong order or a shifted field would show.
  for (std::size_t i = 0; i < Hash::kSize; ++i) blob.bytes[i] = static_cast<std::uint8_t>(i);
  // Request id 0x105 sets two bytes, which pins the low byte first.
  std::string want("NLB1\x05\x01\0\0\0\0\0\0", 12);
  want.append(reinterpret_cast<const char*>(blob.bytes.data()), Hash::kSize);
  want += std::string("\x03\0\0\0piece", 9);
  EXPECT_EQ(encode_blob_frame(0x105, blob, 3, "piece"), want);
}

}  // namespace
}  // namespace norle::protocol
