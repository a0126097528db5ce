/*
 * Checks the text, ordering and JSON forms of Hash against one fixed value. The error tables
 * compare whole messages, so wording, character escapes and JSON positions are all pinned. Cases
 * run in loops that stream the input on failure, which shows the entry that broke.
 */
#include "norle/protocol/values/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "norle/json/json.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {
namespace {

// The 32 bytes all differ, and each hex digit occurs as both a high and a low nibble, so a swapped
// nibble or misplaced byte changes the result.
constexpr std::string_view kHex =
    "0123456789abcdef00112233445566778899aabbccddeeff0f1e2d3c4b5a6978";

TEST(HashText, RoundTripsAndLowerCases) {
  auto lower = Hash::from_hex(kHex);
  ASSERT_TRUE(lower.ok()) << lower.error().to_string();
  EXPECT_EQ(lower->bytes[0], 0x01);
  EXPECT_EQ(lower->bytes[1], 0x23);
  EXPECT_EQ(lower->bytes[31], 0x78);
  EXPECT_EQ(lower->to_hex(), kHex);

  std::string upper(kHex);
  // The cast to unsigned char matters because std::toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string mixed(kHex);
  // Only even positions change, which are the high nibbles, so "ab" becomes "Ab" and a single byte
  // mixes both cases.
  for (std::size_t i = 0; i < mixed.size(); i += 2) {
    mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
  }
  for (const std::string& text : {upper, mixed}) {
    auto read = Hash::from_hex(text);
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_EQ(*read, *lower);
    EXPECT_EQ(read->to_hex(), kHex);
  }
}

TEST(HashText, FromHexErrors) {
  std::string digits(kHex);
  struct Case {
    std::string text;
    std::string message;
  };
  // Entries meant to reach the digit check are built to exactly 64 bytes, such as 10 digits, "g"
  // and the remaining 53. At any other size the length error would come first and hide the
  // character error.
  const Case cases[] = {
      {digits.substr(0, 63), "hash must be 64 hex characters, got 63"},
      {digits + "0", "hash must be 64 hex characters, got 65"},
      {"", "hash must be 64 hex characters, got 0"},
      {"0x" + digits, "hash must be 64 hex characters, got 66"},
      // 63 digits and a two-byte letter: 65 bytes, refused on the length.
      {digits.substr(0, 63) + "\xC3\xA9", "hash must be 64 hex characters, got 65"},
      {digits.substr(0, 10) + "g" + digits.substr(11), "invalid hex character 'g'"},
      // The first bad byte in text order, high or low nibble.
      {"G" + digits.substr(1, 62) + "z", "invalid hex character 'G'"},
      {"0" + std::string("z") + digits.substr(2), "invalid hex character 'z'"},
      // A two-byte character: its lead byte reads as the Latin-1 letter.
      {digits.substr(0, 62) + "\xC3\xA9", "invalid hex character '\xC3\x83'"},
      {digits.substr(0, 63) + "'", "invalid hex character '\\''"},
      {digits.substr(0, 63) + "\\", "invalid hex character '\\\\'"},
      {digits.substr(0, 63) + "\n", "invalid hex character '\\n'"},
      {digits.substr(0, 63) + "\t", "invalid hex character '\\t'"},
      {digits.substr(0, 63) + std::string(1, '\0'), "invalid hex character '\\0'"},
      {digits.substr(0, 63) + "\x01", "invalid hex character '\\u{1}'"},
      {digits.substr(0, 63) + "\x7F", "invalid hex character '\\u{7f}'"},
      {digits.substr(0, 63) + " ", "invalid hex character ' '"},
      {digits.substr(0, 63) + "\"", "invalid hex character '\"'"},
      // U+00A0 and U+00AD are not printable; U+00FF is.
      {digits.substr(0, 63) + "\xA0", "invalid hex character '\\u{a0}'"},
      {digits.substr(0, 63) + "\xAD", "invalid hex character '\\u{ad}'"},
      {digits.substr(0, 63) + "\xFF", "invalid hex character '\xC3\xBF'"},
  };
  for (const Case& c : cases) {
    auto read = Hash::from_hex(c.text);
    // Stops the test before error() is called on a result that holds a value.
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().to_string(), c.message) << c.text;
  }
}

TEST(HashText, ShortAndDebugForms) {
  auto hash = *Hash::from_hex(kHex);
  EXPECT_EQ(hash.debug_string(), "Hash(0123456789ab)");
  EXPECT_EQ(short_hash(hash), "0123456789");
}

// The values low and later differ only in byte 31, so their order shows that the comparison runs
// to the last byte. The pair later and high shows that an earlier byte outweighs it.
TEST(HashValue, OrdersByUnsignedBytesFirstByteFirst) {
  Hash low, high, later;
  low.bytes[0] = 0x7F;
  high.bytes[0] = 0x80;  // above 0x7F only when compared unsigned
  later.bytes[0] = 0x7F;
  later.bytes[31] = 0x01;
  EXPECT_LT(low, high);
  EXPECT_LT(low, later);
  EXPECT_LT(later, high);
  EXPECT_NE(low, later);

  // Four items go in but low is there twice, so three remain if equal hashes are treated as one
  // key.
  std::unordered_set<Hash> set = {low, high, later, low};
  EXPECT_EQ(set.size(), 3u);
}

// Hashes read as JSON strings: plain digits where they lie, anything else
// (escapes, other lengths, bad bytes, a string cut short) with the errors
// and positions of the full string read.
TEST(HashJson, ReadsDigitsAndRefusesEverythingElse) {
  const std::string digits(kHex);
  const Hash want = *Hash::from_hex(kHex);
  std::string upper(kHex);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string input;
    std::string outcome;  // "ok" (reads `want` twice) or the error text
  };
  // The second element is always valid, so an "ok" case also proves that reading resumes at the
  // right place after the first string.
  const auto list = [&](const std::string& first) {
    return "[\"" + first + "\", \"" + digits + "\"]";
  };
  // Columns count input bytes. With 64 bytes between the quotes, the opening `["` takes columns 1
  // and 2 and the closing quote is column 67. A string that is well formed but not a hash is
  // reported two columns past that quote, at 69, while a broken UTF-8 sequence is reported at 67.
  // Lengths in messages are taken after unescaping: 62 digits and an escaped newline fill 64 input
  // bytes but count as 63.
  const Case cases[] = {
      {list(digits), "ok"},
      {list(upper), "ok"},
      {"[\"" + digits + "\",\"" + digits + "\"]", "ok"},
      {list("\\u0030" + digits.substr(1)), "ok"},
      {list(digits.substr(0, 63) + "\\u0038"), "ok"},
      {list(digits.substr(0, 63)), "hash must be 64 hex characters, got 63 at line 1 column 68"},
      {list(digits + "0"), "hash must be 64 hex characters, got 65 at line 1 column 70"},
      {list(digits.substr(0, 62) + "\\n"),
       "hash must be 64 hex characters, got 63 at line 1 column 69"},
      {list(digits.substr(0, 10) + "g" + digits.substr(11)),
       "invalid hex character 'g' at line 1 column 69"},
      {list(digits.substr(0, 62) + "\xC3\xA9"),
       "invalid hex character '\xC3\x83' at line 1 column 69"},
      {list(digits.substr(0, 63) + "\xC3"), "invalid unicode code point at line 1 column 67"},
      {"[\"" + digits + "\n\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"[\"" + digits, "EOF while parsing a string at line 1 column 66"},
      {"\"" + digits, "EOF while parsing a string at line 1 column 65"},
      {"[\"" + digits + "\"", "EOF while parsing a list at line 1 column 67"},
      {"[\"" + digits + "\" 1]", "expected `,` or `]` at line 1 column 69"},
  };
  for (const Case& c : cases) {
    auto read = json::from_text<std::vector<Hash>>(c.input);
    if (c.outcome == "ok") {
      ASSERT_TRUE(read.ok()) << c.input << ": " << read.error().to_string();
      // Comparing the whole vector checks the element count as well as both values.
      EXPECT_EQ(*read, (std::vector<Hash>{want, want})) << c.input;
    } else {
      ASSERT_FALSE(read.ok()) << c.input;
      EXPECT_EQ(read.error().to_string(), c.outcome) << c.input;
    }
  }
  // Here the hash is the entire document, so the input ends right at the closing quote with no
  // list syntax after it.
  auto alone = json::from_text<Hash>("\"" + digits + "\"");
  ASSERT_TRUE(alone.ok());
  EXPECT_EQ(*alone, want);
}

}  // namespace
}  // namespace norle::protocol
