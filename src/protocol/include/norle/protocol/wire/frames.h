// Binary frames sent beside the JSON text messages of a server connection.
//
//   "NLP1" part frame   "NLP1", u64 message id, u32 part index, u32 part
//                       count, then the payload: one slice of a large text
//                       message, cut at byte boundaries.
//   "NLR1" reply frame  "NLR1", u64 request id, then the raw reply bytes.
//   "NLB1" blob frame   "NLB1", u64 request id, the blob's 32-byte hash,
//                       u32 piece index, then the piece's bytes.
// Integers are little-endian.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/values/hash.h"

namespace norle::protocol {

// The bytes a PartAssembler buffers for all partial messages together.
inline constexpr std::uint64_t kPartBufferLimit = 1073741824;  // 1 GiB

inline constexpr std::size_t kPartHeaderSize = 20;
inline constexpr std::size_t kReplyHeaderSize = 12;
inline constexpr std::size_t kBlobHeaderSize = 48;

// The number of parts of `part_size` bytes (0 counting as 1) that hold
// `length` bytes: rounded up, 0 for an empty message.
std::uint64_t part_count(std::uint64_t length, std::uint64_t part_size);

// None when `message` is at most `threshold` bytes (it goes as one text
// message); otherwise its part frames in index order, each `part_size`
// payload bytes (0 counting as 1) except the last. The caller takes both
// sizes from its settings.
std::optional<std::vector<std::string>> split_into_part_frames(std::uint64_t message_id,
                                                               std::string_view message,
                                                               std::uint64_t threshold,
                                                               std::uint64_t part_size);

// Puts the part frames of one connection back together. Parts of different
// messages may interleave; the parts of one message must come in index
// order from 0. A message whose remaining parts never come stays buffered
// until the assembler is dropped. Not thread-safe.
class PartAssembler {
 public:
  // Empty, with the limit kPartBufferLimit.
  PartAssembler() = default;
  // Empty, buffering at most `limit` bytes.
  explicit PartAssembler(std::uint64_t limit) : limit_(limit) {}

  // Takes one binary frame. Returns the message text when this frame was
  // its last part, none while the message is incomplete, or fails with:
  //   "not a norle part frame"            under 20 bytes or no "NLP1" magic
  //   "bad part <index>/<count>"          count 0 or index not below it
  //   "part <index>/<count> of message <id> out of order"
  //                                       not the next index, or another
  //                                       count than the first part's
  //   "message <id> is larger than <limit> bytes"
  //                                       the payload would take the bytes
  //                                       buffered for all messages above
  //                                       the limit
  //   "message <id> is not UTF-8"         the completed text
  // The first two change nothing; the others drop the message they name
  // (only that one).
  base::Result<std::optional<std::string>> accept(std::string_view frame);

 private:
  struct Partial {
    std::string bytes;
    std::uint32_t count = 0;
    std::uint32_t next_index = 0;
  };

  std::map<std::uint64_t, Partial> partials_;
  std::uint64_t limit_ = kPartBufferLimit;
};

struct ReplyFrame {
  std::uint64_t request_id = 0;
  // A view into the frame given to parse_reply_frame.
  std::string_view payload;
};

// The request id and payload of a reply frame; none when `frame` is shorter
// than 12 bytes or does not begin with "NLR1".
std::optional<ReplyFrame> parse_reply_frame(std::string_view frame);

// The blob frame carrying piece `piece_index` of the blob `blob`.
std::string encode_blob_frame(std::uint64_t request_id, const Hash& blob, std::uint32_t piece_index,
                              std::string_view piece);

}  // namespace norle::protocol
