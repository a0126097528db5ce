// The content-hash scheme: plain BLAKE3 hashes, domain-tagged framed hashes
// and the normalisation of texts before they are hashed.
//
// A framed hash feeds one BLAKE3 hasher a domain tag "norle/<kind>/v<n>" and
// then the record's fields, every item (the tag included) written as its
// length in bytes, u64 little-endian, followed by its bytes. A count or flag
// is the 8-byte item of its u64 little-endian value, a hash the 32-byte item
// of its digest. So an item of n bytes adds n + 8 bytes to the stream.
#pragma once

#include <blake3.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "norle/protocol/values/hash.h"

namespace norle::protocol {

// An incremental BLAKE3 hasher in standard hash mode, owned by one hash
// computation: made by tagged_hasher, fed items, consumed by hash_finish.
// Small feeds are gathered and handed to BLAKE3 together, which costs less
// than many small updates; the digest is the same.
class ContentHasher {
 public:
  ContentHasher() { blake3_hasher_init(&state_); }

  // Feeds raw bytes, with no framing.
  void update(const void* data, std::size_t size) {
    if (size <= sizeof stage_ - staged_) {
      if (size != 0) std::memcpy(stage_ + staged_, data, size);
      staged_ += size;
      return;
    }
    flush();
    blake3_hasher_update(&state_, data, size);
  }

  Hash finish() {
    flush();
    Hash out;
    blake3_hasher_finalize(&state_, out.bytes.data(), Hash::kSize);
    return out;
  }

 private:
  void flush() {
    blake3_hasher_update(&state_, stage_, staged_);
    staged_ = 0;
  }

  blake3_hasher state_;
  std::size_t staged_ = 0;
  unsigned char stage_[512];
};

// A hasher already fed the framed tag.
ContentHasher tagged_hasher(std::string_view tag);

// Feeds one framed item: the u64 LE length, then the bytes.
void hash_write_prefixed(ContentHasher& hasher, std::string_view bytes);
// Feeds the 8-byte item of the value in little-endian order.
void hash_write_prefixed(ContentHasher& hasher, std::uint64_t value);
// Feeds the 32-byte item of the digest.
void hash_write_prefixed(ContentHasher& hasher, const Hash& hash);

// The hash of everything fed.
inline Hash hash_finish(ContentHasher& hasher) { return hasher.finish(); }
inline Hash hash_finish(ContentHasher&& hasher) { return hasher.finish(); }

// Plain hashes: BLAKE3 of the bytes themselves, with no tag and no framing.
Hash hash_bytes(std::string_view bytes);
Hash hash_bytes(std::span<const std::uint8_t> bytes);

// The text as hashed, a view into it: leading lines that hold only TAB, LF,
// FF, CR and SPACE are dropped with their line ends (the leading whitespace
// of the first line with content stays), and every trailing character with
// the Unicode White_Space property is trimmed. A text that is all whitespace
// gives an empty view. `text` must be valid UTF-8.
std::string_view normalize_for_hash(std::string_view text);

// The part that normalize_for_hash drops at the front: up to and including
// the last line feed before the first line with content; the whole text when
// it is all whitespace; empty when the first line has content.
std::string_view leading_blank_lines(std::string_view text);

// A text's declaration line, a view into it: its leading blank lines and
// the first line with content up to and including its line feed; empty
// when no line feed ends that line; the whole text when it is all
// whitespace.
std::string_view first_content_line(std::string_view text);

// The plain hash of normalize_for_hash(text).
Hash hash_normalized_text(std::string_view text);

}  // namespace norle::protocol
