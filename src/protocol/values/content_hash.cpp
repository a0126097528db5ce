/*
 * Turns text and typed values into Hash digests and picks out the part of a text that counts as
 * content. Plain hashing feeds only the bytes given, while framed items are preceded by their
 * length so that neighbouring items cannot run together. The text functions all rest on the same
 * two scans, one for where content starts and one for where it ends. They return views into the
 * caller's text, which must outlive them.
 */
#include "norle/protocol/values/content_hash.h"

#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::protocol {
namespace {

// Shifting fixes the order as little-endian on every host, so digests agree across machines: a
// length of 16 is written as 0x10 followed by seven zero bytes.
void write_length(ContentHasher& hasher, std::uint64_t length) {
  unsigned char le[8];
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(length >> (8 * i));
  hasher.update(le, sizeof le);
}

// The offset just after the last LF of the leading run of TAB, LF, FF, CR
// and SPACE bytes (0 when the run holds no LF).
std::size_t content_start(std::string_view text) {
  // Stopping after the last LF keeps the indentation of the first content line: "\n\n  foo" gives
  // 2, not 4.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      start = i + 1;
    } else if (c != '\t' && c != '\f' && c != '\r' && c != ' ') {
      break;
    }
  }
  return start;
}

// The end of `text` with trailing White_Space characters trimmed, not going
// below `start`.
std::size_t content_end(std::string_view text, std::size_t start) {
  // Trims one character per pass. For "x\xC2\xA0" the end is 3, the lead byte is found at 1,
  // U+00A0 decodes with length 2, and the end becomes 1.
  std::size_t end = text.size();
  while (end > start) {
    auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (last == ' ' || (last >= '\t' && last <= '\r')) {
        --end;
        continue;
      }
      return end;
    }
    // A multi-byte character: find its lead byte (at most 3 bytes back).
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 &&
           (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    base::DecodedChar c = base::decode_utf8(text, lead);
    // Malformed or stray bytes count as content, so trimming stops at them.
    if (!c.valid || lead + c.length != end || !base::is_white_space(c.code_point)) return end;
    end = lead;
  }
  return end;
}

}  // namespace

ContentHasher tagged_hasher(std::string_view tag) {
  ContentHasher hasher;
  hash_write_prefixed(hasher, tag);
  return hasher;
}

void hash_write_prefixed(ContentHasher& hasher, std::string_view bytes) {
  write_length(hasher, bytes.size());
  hasher.update(bytes.data(), bytes.size());
}

void hash_write_prefixed(ContentHasher& hasher, std::uint64_t value) {
  unsigned char item[16];
  for (int i = 0; i < 8; ++i) {
    // The length, 8, and the value share one buffer, which gives the same stream as two separate
    // writes.
    item[i] = static_cast<unsigned char>(std::uint64_t{8} >> (8 * i));
    item[8 + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  hasher.update(item, sizeof item);
}

void hash_write_prefixed(ContentHasher& hasher, const Hash& hash) {
  write_length(hasher, Hash::kSize);
  hasher.update(hash.bytes.data(), Hash::kSize);
}

Hash hash_bytes(std::string_view bytes) {
  ContentHasher hasher;
  hasher.update(bytes.data(), bytes.size());
  return hasher.finish();
}

Hash hash_bytes(std::span<const std::uint8_t> bytes) {
  ContentHasher hasher;
  hasher.update(bytes.data(), bytes.size());
  return hasher.finish();
}

std::string_view normalize_for_hash(std::string_view text) {
  std::size_t start = content_start(text);
  return text.substr(start, content_end(text, start) - start);
}

std::string_view leading_blank_lines(std::string_view text) {
  std::size_t start = content_start(text);
  // A wholly blank text is returned entire, including blanks after its last LF.
  if (content_end(text, start) == start) return text;
  return text.substr(0, start);
}

std::string_view first_content_line(std::string_view text) {
  const std::size_t start = content_start(text);
  if (content_end(text, start) == start) return text;
  const std::size_t line_end = text.find('\n', start);
  // A content line with no LF yet yields an empty view, so "x = 1" gives "".
  return line_end == std::string_view::npos ? std::string_view() : text.substr(0, line_end + 1);
}

Hash hash_normalized_text(std::string_view text) { return hash_bytes(normalize_for_hash(text)); }

}  // namespace norle::protocol
