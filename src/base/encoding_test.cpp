/*
 * Checks hex and base64 in both directions against fixed texts, round trips and malformed input.
 * The round trips run over all 256 byte values, and the base64 one over each length from 0 to 256.
 * Hex decoding gets an exhaustive test, since a vector path and a scalar path must agree on what a
 * digit is. For base64 the exact error messages are compared, offsets included.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "norle/base/ascii.h"
#include "norle/base/base64.h"
#include "norle/base/hex.h"

namespace norle::base {
namespace {

using namespace std::string_literals;

// Bytes 0 to 255 in order, so that zeros and values above 0x7F are covered.
std::string all_byte_values() {
  std::string out;
  for (int i = 0; i < 256; ++i) out.push_back(static_cast<char>(i));
  return out;
}

TEST(Hex, EncodesLowerCaseHighNibbleFirst) {
  EXPECT_EQ(hex_encode(""), "");
  // The s suffix is needed because the text starts with a NUL. Leading zeros are kept: 0x0f
  // becomes "0f".
  EXPECT_EQ(hex_encode("\x00\x0f\xf0\xff\x5a"s), "000ff0ff5a");
  const std::array<std::uint8_t, 3> bytes = {0xDE, 0xAD, 0x01};
  EXPECT_EQ(hex_encode(bytes), "dead01");
}

TEST(Hex, DecodesEitherCaseAndRoundTrips) {
  std::array<std::uint8_t, 5> five{};
  ASSERT_TRUE(hex_decode_to("000ff0FF5A", five));
  EXPECT_EQ(five, (std::array<std::uint8_t, 5>{0x00, 0x0f, 0xf0, 0xff, 0x5a}));
  // Empty text for an empty span is a success, as zero digits are what was asked.
  EXPECT_TRUE(hex_decode_to("", {}));
  // 256 bytes are long enough for the vector path where it is built in; the five bytes above take
  // the scalar one.
  const std::string bytes = all_byte_values();
  std::string back(bytes.size(), '\0');
  ASSERT_TRUE(hex_decode_to(hex_encode(bytes),
                            std::span(reinterpret_cast<std::uint8_t*>(back.data()), back.size())));
  EXPECT_EQ(back, bytes);
}

TEST(Hex, RejectsALengthOtherThanAskedAndBadDigits) {
  // Each text is paired with the byte count asked for. "abc" fits neither 1 nor 2, while "00 1"
  // has the right length for 2 and fails on its space.
  const std::pair<std::string, std::size_t> cases[] = {
      {"abc", 1},  {"abc", 2},  {"a", 0},          {"0g", 1},   {"g0", 1},
      {"00 1", 2}, {"0x12", 2}, {"00\xc3\xa9", 2}, {"0\0"s, 1},
  };
  for (const auto& [text, size] : cases) {
    SCOPED_TRACE(text);
    std::array<std::uint8_t, 2> out{};
    EXPECT_FALSE(hex_decode_to(text, std::span(out).first(size)));
  }
}

// Forty digits: one block of the vector path and a scalar tail. Every byte
// value at every place must be judged as the digit rule says.
TEST(Hex, FixedSizeDecodeJudgesEveryByteAtEveryPlace) {
  const std::string base = "0123456789abcdefABCDEF0123456789abcdefAB";
  std::array<std::uint8_t, 20> want{}, got{};
  ASSERT_TRUE(hex_decode_to(base, want));
  EXPECT_EQ(hex_encode(want), "0123456789abcdefabcdef0123456789abcdefab");
  for (std::size_t at = 0; at < base.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string text = base;
      text[at] = static_cast<char>(b);
      // The scalar digit rule is the yardstick here for both paths.
      const int digit = hex_digit_value(static_cast<unsigned char>(b));
      ASSERT_EQ(hex_decode_to(text, got), digit >= 0) << at << " " << b;
      // A failed decode may already have written part of `got`, so its content is not compared.
      if (digit < 0) continue;
      std::array<std::uint8_t, 20> expect = want;
      // An even place is the high digit of its byte: place 4 changes the upper half of byte 2,
      // place 5 the lower half.
      const int shift = at % 2 == 0 ? 4 : 0;
      expect[at / 2] =
          static_cast<std::uint8_t>((expect[at / 2] & ~(0xF << shift)) | digit << shift);
      ASSERT_EQ(got, expect) << at << " " << b;
    }
  }
  // 39 digits can never fill 20 bytes.
  EXPECT_FALSE(hex_decode_to(base.substr(1), got));
}

TEST(Base64, MatchesTheStandardVectors) {
  // The prefixes of "foobar" go through each padding length twice. FB FF BF splits into 62, 63,
  // 62, 63 and so covers the last two characters of the alphabet.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf"s, "+/+/"},
      {"\x00\x00\x00\x00"s, "AAAAAA=="},
  };
  for (const auto& [bytes, text] : vectors) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_encode(bytes), text);
    Result<std::string> decoded = base64_decode(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  const std::string bytes = all_byte_values();
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    // Taken from the end, so each length starts with a different byte: n = 3 gives FD FE FF.
    std::string part = bytes.substr(bytes.size() - n);
    std::string text = base64_encode(part);
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    Result<std::string> decoded = base64_decode(text);
    ASSERT_TRUE(decoded.ok()) << n << ": " << decoded.error().to_string();
    ASSERT_EQ(*decoded, part) << n;
  }
}

TEST(Base64, RejectsMalformedText) {
  // Length is judged before characters, so "Zm9v\n" is reported as five long, not for its line
  // break. The other cases put the bad byte both in the last group and in an earlier one, which
  // the decoder handles in separate loops.
  const std::pair<std::string, const char*> cases[] = {
      {"Zg=", "invalid base64 length 3: not a multiple of 4"},
      {"Zm9vY", "invalid base64 length 5: not a multiple of 4"},
      {"Zm9v\n", "invalid base64 length 5: not a multiple of 4"},
      {"Zm9vYmE*", "invalid base64 character '*' at offset 7"},
      {"Zm-vYmFy", "invalid base64 character '-' at offset 2"},
      {"Zm_v", "invalid base64 character '_' at offset 2"},
      {"Zm9 ", "invalid base64 character ' ' at offset 3"},
      {"\xc3\xa9"
       "AA",
       "invalid base64 character 0xC3 at offset 0"},
      // Padding only as the last one or two characters of the text.
      {"Zg==Zm9v", "invalid base64 padding at offset 2"},
      {"Zm=v", "invalid base64 padding at offset 2"},
      {"A===", "invalid base64 padding at offset 1"},
      {"====", "invalid base64 padding at offset 0"},
      {"=m9v", "invalid base64 padding at offset 0"},
      // Bits past the data must be zero: "Zg==" is the one text for "f".
      {"Zh==", "invalid base64 padding: unused bits of the character at offset 1 are not zero"},
      {"Zm9=", "invalid base64 padding: unused bits of the character at offset 2 are not zero"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    Result<std::string> r = base64_decode(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), message);
  }
}

}  // namespace
}  // namespace norle::base
