/*
 * Builds and reads the binary frames of the wire format, each starting with a four-byte magic and
 * little-endian numbers. A message above a threshold is split into numbered part frames, and
 * PartAssembler joins such parts again, keeping one partial message per id. Parts of different
 * messages may interleave, but those of one message must arrive in order, and a limit covers the
 * bytes held for all of them together.
 */
#include "norle/protocol/wire/frames.h"

#include <algorithm>
#include <utility>

#include "norle/base/bytes.h"
#include "norle/base/utf8.h"

namespace norle::protocol {
namespace {

constexpr std::string_view kPartMagic = "NLP1";
constexpr std::string_view kReplyMagic = "NLR1";
constexpr std::string_view kBlobMagic = "NLB1";

// Byte i lands at bit 8 * i, so 05 01 reads as 0x105. The cast to an unsigned byte keeps values
// from 0x80 up from being sign-extended. Callers check the length first.
std::uint64_t read_le(std::string_view bytes, std::size_t offset, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) {
    v |= std::uint64_t{static_cast<std::uint8_t>(bytes[offset + i])} << (8 * i);
  }
  return v;
}

std::string part_label(std::uint32_t index, std::uint32_t count) {
  return std::to_string(index) + "/" + std::to_string(count);
}

}  // namespace

// Rounds up without adding to `length`, which could overflow: 11 in parts of 5 is 2 and a
// remainder, so 3.
std::uint64_t part_count(std::uint64_t length, std::uint64_t part_size) {
  const std::uint64_t size = std::max<std::uint64_t>(part_size, 1);
  return length / size + (length % size != 0 ? 1 : 0);
}

std::optional<std::vector<std::string>> split_into_part_frames(std::uint64_t message_id,
                                                               std::string_view message,
                                                               std::uint64_t threshold,
                                                               std::uint64_t part_size) {
  if (message.size() <= threshold) return std::nullopt;
  const std::uint64_t size = std::max<std::uint64_t>(part_size, 1);
  const std::uint64_t count = part_count(message.size(), size);
  std::vector<std::string> frames;
  frames.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // substr stops at the end of the message, so the last part may be shorter.
    const std::string_view payload = message.substr(i * size, size);
    base::ByteWriter frame;
    frame.reserve(kPartHeaderSize + payload.size());
    frame.write_raw(kPartMagic);
    frame.write_u64(message_id);
    frame.write_u32(static_cast<std::uint32_t>(i));
    frame.write_u32(static_cast<std::uint32_t>(count));
    frame.write_raw(payload);
    frames.push_back(frame.take());
  }
  return frames;
}

base::Result<std::optional<std::string>> PartAssembler::accept(std::string_view frame) {
  if (frame.size() < kPartHeaderSize || frame.substr(0, 4) != kPartMagic) {
    return base::Error("not a norle part frame");
  }
  const std::uint64_t id = read_le(frame, 4, 8);
  const auto index = static_cast<std::uint32_t>(read_le(frame, 12, 4));
  const auto count = static_cast<std::uint32_t>(read_le(frame, 16, 4));
  // Refused before the map is touched, so a bad header does not disturb a message in progress.
  if (count == 0 || index >= count) return base::Error("bad part " + part_label(index, count));
  const std::string_view payload = frame.substr(kPartHeaderSize);

  std::uint64_t buffered = 0;
  for (const auto& [_, partial] : partials_) buffered += partial.bytes.size();

  // Finds the message or starts an empty one. A new one that doesn't begin with part 0 fails the
  // next check and is erased again.
  auto [it, started] = partials_.try_emplace(id);
  Partial& partial = it->second;
  if (started) partial.count = count;
  if (partial.count != count || partial.next_index != index) {
    partials_.erase(it);
    return base::Error("part " + part_label(index, count) + " of message " + std::to_string(id) +
                       " out of order");
  }
  // `buffered` counts every partial message, this one included, but only this one is dropped.
  if (buffered + payload.size() > limit_) {
    partials_.erase(it);
    return base::Error("message " + std::to_string(id) + " is larger than " +
                       std::to_string(limit_) + " bytes");
  }
  partial.bytes.append(payload);
  if (++partial.next_index < partial.count) return std::optional<std::string>();

  // `partial` refers into the map, so its bytes are moved out before the entry is erased.
  std::string text = std::move(partial.bytes);
  partials_.erase(it);
  // Only the whole text can be checked, as a part may end in the middle of a character.
  if (!base::is_valid_utf8(text)) {
    return base::Error("message " + std::to_string(id) + " is not UTF-8");
  }
  return std::optional<std::string>(std::move(text));
}

// The payload is a view into `frame`, whose bytes must outlive the result.
std::optional<ReplyFrame> parse_reply_frame(std::string_view frame) {
  if (frame.size() < kReplyHeaderSize || frame.substr(0, 4) != kReplyMagic) return std::nullopt;
  return ReplyFrame{read_le(frame, 4, 8), frame.substr(kReplyHeaderSize)};
}

std::string encode_blob_frame(std::uint64_t request_id, const Hash& blob, std::uint32_t piece_index,
                              std::string_view piece) {
  base::ByteWriter frame;
  frame.reserve(kBlobHeaderSize + piece.size());
  frame.write_raw(kBlobMagic);
  frame.write_u64(request_id);
  frame.write_raw({reinterpret_cast<const char*>(blob.bytes.data()), Hash::kSize});
  frame.write_u32(piece_index);
  frame.write_raw(piece);
  return frame.take();
}

}  // namespace norle::protocol
