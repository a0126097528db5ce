/*
 * Checks UUID formatting, parsing, construction from hash and random bytes, ordering and hashing.
 * Most tests share one sample id, held both as bytes and as text, so each direction of the
 * conversion is compared with a fixed value and not with the other direction. The failure table
 * pins the exact messages and, through texts with more than one fault, the order in which the
 * parser makes its checks.
 */
#include "norle/base/uuid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>

namespace norle::base {
namespace {

using namespace std::string_literals;

// These bytes and kText are the same id; a change to one needs the matching change to the other.
constexpr std::array<std::uint8_t, 16> kBytes = {0x67, 0xe5, 0x50, 0x44, 0x10, 0xb1, 0x42, 0x6f,
                                                 0x92, 0x47, 0xbb, 0x68, 0x0e, 0x5f, 0xe0, 0xc8};
constexpr const char* kText = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// Covers the output side alone, without parsing. The short form is the first four bytes, which is
// the text up to the first hyphen, and a default-constructed id must equal the nil id.
TEST(Uuid, FormatsHyphenatedLowerCaseAndShortForm) {
  Uuid id(kBytes);
  EXPECT_EQ(id.to_string(), kText);
  EXPECT_EQ(id.short_form(), "67e55044");
  EXPECT_EQ(id.bytes(), kBytes);
  EXPECT_NE(id, kNilUuid);
  EXPECT_EQ(kNilUuid.to_string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Uuid(), kNilUuid);
}

// The accepted forms are hyphenated, bare digits, braced and prefixed, with digits in upper, lower
// or mixed case. All of them must yield the same bytes, so the case and form of the input leave no
// trace in the id.
TEST(Uuid, ParsesEveryFormInEitherCase) {
  const char* forms[] = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e5504410b1426f9247bb680e5fe0c8",
      "67E5504410B1426f9247BB680E5FE0C8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "{67E55044-10B1-426F-9247-BB680E5FE0C8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
      "urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8",
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    Result<Uuid> id = Uuid::parse(form);
    // A fatal assertion is used because the next line reads the value, which exists only on
    // success.
    ASSERT_TRUE(id.ok()) << id.error().to_string();
    EXPECT_EQ(id->bytes(), kBytes);
  }
  EXPECT_EQ(*Uuid::parse("00000000-0000-0000-0000-000000000000"), kNilUuid);
}

// Each reason, and which check wins when a text has several faults.
TEST(Uuid, ParseFailuresNameTheFirstFault) {
  // The shared text stops just before the quoted character, so each row adds only the character
  // and its position.
  const std::string bad_char =
      "invalid character: expected an optional prefix of `urn:uuid:` followed by "
      "[0-9a-fA-F-], found ";
  // Both columns are std::string and not C strings because one row contains a zero byte, at which
  // a C string would end. The rows run in the order of the parser's checks: characters, then
  // length or group count, then group lengths. The prefix is matched in lower case only and is not
  // combined with braces, so those rows fail on the first character that is not a digit or hyphen.
  const std::pair<std::string, std::string> cases[] = {
      // Characters: position in bytes of the whole text, from 1.
      {"67e5504410b1426f9247bb680e5fe0cg", bad_char + "`g` at 32"},
      {"67e55044x", bad_char + "`x` at 9"},  // before the length check
      {"a-b-x", bad_char + "`x` at 5"},      // before the group count
      {" 67e55044-10b1-426f-9247-bb680e5fe0c8", bad_char + "` ` at 1"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8 ", bad_char + "` ` at 37"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0cg}", bad_char + "`g` at 37"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cZ", bad_char + "`Z` at 45"},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", bad_char + "`U` at 1"},
      {"urn:uuid:{67e55044-10b1-426f-9247-bb680e5fe0c8}", bad_char + "`{` at 10"},
      {"{urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8}", bad_char + "`u` at 2"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8", bad_char + "`{` at 1"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8}", bad_char + "`}` at 37"},
      {"{", bad_char + "`{` at 1"},
      {"67e5504410b1426f9247bb680e5fe0c\xc3\xa9", bad_char + "`\xc3\xa9` at 32"},
      {"{\xe2\x82\xac}", bad_char + "`\xe2\x82\xac` at 2"},
      {"urn:uuid:\xf0\x9f\x98\x80", bad_char + "`\xf0\x9f\x98\x80` at 10"},
      {"ab\xff", bad_char + "`\xef\xbf\xbd` at 3"},
      {"67e5\0"s, bad_char + "`\0` at 5"s},
      // Length: bare texts without hyphens only.
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"67e5504410b1426f9247bb680e5fe0c",
       "invalid length: expected length 32 for simple format, found 31"},
      {"67e5504410b1426f9247bb680e5fe0c88",
       "invalid length: expected length 32 for simple format, found 33"},
      // Group count: braces or the prefix around no hyphens make one group.
      {"{67e5504410b1426f9247bb680e5fe0c8}", "invalid group count: expected 5, found 1"},
      {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8", "invalid group count: expected 5, found 1"},
      {"{}", "invalid group count: expected 5, found 1"},
      {"urn:uuid:", "invalid group count: expected 5, found 1"},
      {"-", "invalid group count: expected 5, found 2"},
      {"67e55044-10b1-426f-9247", "invalid group count: expected 5, found 4"},
      {"67e55044-10b1-426f-9247-bb68-0e5fe0c8", "invalid group count: expected 5, found 6"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8-", "invalid group count: expected 5, found 6"},
      // Group length: the first wrong group, counted from 0.
      {"----", "invalid group length in group 0: expected 8, found 0"},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8",
       "invalid group length in group 0: expected 8, found 7"},
      {"67e5504410-b1-426f-9247-bb680e5fe0c8",
       "invalid group length in group 0: expected 8, found 10"},
      {"67e55044-10b-1426f-9247-bb680e5fe0c8",
       "invalid group length in group 1: expected 4, found 3"},
      {"67e55044-10b1-426f9-247-bb680e5fe0c8",
       "invalid group length in group 2: expected 4, found 5"},
      {"67e55044-10b1-426f-92-47bb680e5fe0c8",
       "invalid group length in group 3: expected 4, found 2"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c",
       "invalid group length in group 4: expected 12, found 11"},
      // 32 characters, but hyphenated: a group fault, not a length fault.
      {"67e55044-10b1-426f-9247-bb680e5f", "invalid group length in group 4: expected 12, found 8"},
      // The group's own length, without the braces or the prefix.
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8a}",
       "invalid group length in group 4: expected 12, found 13"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c",
       "invalid group length in group 4: expected 12, found 11"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    Result<Uuid> r = Uuid::parse(text);
    ASSERT_FALSE(r.ok());
    // The whole message is compared, so any change of wording or position in the parser shows up
    // here.
    EXPECT_EQ(r.error().to_string(), message);
  }
}

// Bytes of all ones show which bits are cleared and bytes of all zeros show which are set;
// together they prove that nothing outside the version and variant bits changes.
TEST(Uuid, HashBytesSetTheVersionAndVariant) {
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  // With no version argument the result carries version 8: byte 6 goes from 0xff to 0x8f and byte
  // 8 from 0xff to 0xbf.
  Uuid a = Uuid::from_hash_bytes(ones);
  EXPECT_EQ(a.to_string(), "ffffffff-ffff-8fff-bfff-ffffffffffff");

  const std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(Uuid::from_hash_bytes(zeros).to_string(), "00000000-0000-8000-8000-000000000000");

  Uuid b = Uuid::from_hash_bytes(kBytes);
  // Only 0x42 changes, to 0x82. Byte 8 is 0x92, whose top bits are already 10, so it stays as it
  // was.
  EXPECT_EQ(b.to_string(), "67e55044-10b1-826f-9247-bb680e5fe0c8");
  EXPECT_EQ(b, Uuid::from_hash_bytes(kBytes));

  EXPECT_EQ(Uuid::from_hash_bytes(ones, 4).to_string(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(Uuid::from_hash_bytes(zeros, 4).to_string(), "00000000-0000-4000-8000-000000000000");
}

// Version and variant take 6 of the 128 bits, leaving 122 random ones, so a repeat among 64 ids is
// not a realistic cause of failure.
TEST(Uuid, RandomIdsAreVersion4AndDistinct) {
  std::set<Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    Uuid id = Uuid::new_v4();
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    // The mask keeps the top two bits, which must be 10 whatever the random bits below them are.
    EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
    EXPECT_EQ(*Uuid::parse(id.to_string()), id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// The ids differ at opposite ends: `low` has its 1 in the last byte and `high` in the first. The
// first byte must weigh most in the ordering.
TEST(Uuid, OrdersByBytesAndHashes) {
  std::array<std::uint8_t, 16> low{};
  std::array<std::uint8_t, 16> high{};
  low[15] = 1;
  high[0] = 1;
  EXPECT_LT(Uuid(low), Uuid(high));
  EXPECT_LT(kNilUuid, Uuid(low));

  // Uuid(low) is given twice, so four entries leave three ids; this needs equality and hash to
  // agree.
  std::unordered_set<Uuid> ids = {Uuid(low), Uuid(high), Uuid(kBytes), Uuid(low)};
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_TRUE(ids.contains(Uuid(kBytes)));
  // The set bytes fall in different halves. On a little-endian machine with a 64-bit size_t the
  // hashes are 0x1500000000000000 and 1.
  EXPECT_NE(std::hash<Uuid>{}(Uuid(low)), std::hash<Uuid>{}(Uuid(high)));
}

}  // namespace
}  // namespace norle::base
