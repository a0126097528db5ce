#include "norle/protocol/values/content_hash.h"

#include <blake3.h>
#include <gtest/gtest.h>

#include <string>

namespace norle::protocol {
namespace {

// BLAKE3 of the bytes, straight from the C library.
Hash raw_blake3(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  Hash out;
  blake3_hasher_finalize(&hasher, out.bytes.data(), out.bytes.size());
  return out;
}

Hash hex(std::string_view text) { return *Hash::from_hex(text); }

TEST(PlainHash, IsStandardBlake3) {
  EXPECT_EQ(hash_bytes(std::string_view()),
            hex("af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"));
  const std::uint8_t bytes[] = {0x00, 0x01, 'b', 'i', 'n', 'a', 'r', 'y'};
  EXPECT_EQ(hash_bytes(std::span<const std::uint8_t>(bytes)),
            hex("601367ba9b5d8b1fc9183a75ccfada72aa4bcbefa6a52f08ffd40cee8a31b08d"));
}

TEST(Framing, EveryItemIsLengthPrefixed) {
  // The framed tag is its u64 LE length (16) and the 16 tag bytes.
  std::string tag_frame("\x10\0\0\0\0\0\0\0norle/segment/v2", 24);
  EXPECT_EQ(hash_finish(tagged_hasher("norle/segment/v2")), raw_blake3(tag_frame));

  Hash digest = raw_blake3("x");
  std::string stream = tag_frame;
  stream += std::string("\x03\0\0\0\0\0\0\0abc", 11);
  stream += std::string("\x00\0\0\0\0\0\0\0", 8);                         // empty text
  stream += std::string("\x08\0\0\0\0\0\0\0\x02\x01\0\0\0\0\0\x80", 16);  // u64
  stream += std::string("\x20\0\0\0\0\0\0\0", 8);                         // hash
  stream.append(reinterpret_cast<const char*>(digest.bytes.data()), digest.bytes.size());

  ContentHasher hasher = tagged_hasher("norle/segment/v2");
  hash_write_prefixed(hasher, std::string_view("abc"));
  hash_write_prefixed(hasher, std::string_view());
  hash_write_prefixed(hasher, std::uint64_t{0x8000000000000102});
  hash_write_prefixed(hasher, digest);
  EXPECT_EQ(hash_finish(hasher), raw_blake3(stream));
}

TEST(Normalize, FirstContentLineKeepsTheBlankLinesBeforeIt) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"fn f(a) {\n  x\n}\n", "fn f(a) {\n"},
      {"\n\n  fn f() {\n}", "\n\n  fn f() {\n"},
      {" \t\r\nx = 1", ""},
      {"x = 1", ""},
      {"\n \n\t", "\n \n\t"},
      {"", ""},
  };
  for (const auto& [text, line] : cases) {
    EXPECT_EQ(first_content_line(text), line) << ::testing::PrintToString(text);
  }
}

TEST(Normalize, DropsLeadingBlankLinesAndTrailingWhitespace) {
  struct Case {
    std::string text;
    std::string normalized;
    std::string leading;
  };
  const Case cases[] = {
      {"\n\n  foo  \n", "  foo", "\n\n"},
      {"\n\n  foo", "  foo", "\n\n"},
      {"foo\n", "foo", ""},
      {"  \r\n\t\r\n x\r\n", " x", "  \r\n\t\r\n"},
      {" \t\r\n \n\t", "", " \t\r\n \n\t"},
      {"", "", ""},
      // Form feed counts as blank; a vertical tab stops the leading scan.
      {"\f\nfoo", "foo", "\f\n"},
      {"\v\nfoo", "\v\nfoo", ""},
      // U+00A0 stops the leading scan; trailing U+00A0, U+3000, U+2028 and
      // U+0085 are trimmed.
      {"\n\xC2\xA0x", "\xC2\xA0x", "\n"},
      {"x\xC2\xA0\xE3\x80\x80 \xE2\x80\xA8\xC2\x85", "x", ""},
      // Not White_Space: U+200B (zero width space) and "é" stay.
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B", ""},
      {"caf\xC3\xA9 ", "caf\xC3\xA9", ""},
      // Trailing whitespace that is all there is after the blank lines.
      {"\n\n \xC2\xA0", "", "\n\n \xC2\xA0"},
  };
  for (const Case& c : cases) {
    std::string_view normalized = normalize_for_hash(c.text);
    EXPECT_EQ(normalized, c.normalized) << ::testing::PrintToString(c.text);
    EXPECT_EQ(leading_blank_lines(c.text), c.leading) << ::testing::PrintToString(c.text);
    // Both are views into the text.
    if (!normalized.empty()) {
      EXPECT_GE(normalized.data(), c.text.data());
      EXPECT_LE(normalized.data() + normalized.size(), c.text.data() + c.text.size());
    }
  }
  EXPECT_EQ(hash_normalized_text("\n\nfn f() {}  \n"), raw_blake3("fn f() {}"));
}

}  // namespace
}  // namespace norle::protocol
