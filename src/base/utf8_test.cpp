#include "norle/base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace norle::base {
namespace {

static_assert(std::forward_iterator<Utf8Iterator>);

struct DecodeCase {
  std::string bytes;
  DecodedChar expected;  // of the first character
};

// Boundaries of each sequence length, and each way a sequence is ill-formed.
const std::vector<DecodeCase> kDecodeCases = {
    {"A", {U'A', 1, true}},
    {std::string("\0", 1), {0, 1, true}},
    {"\x7F", {0x7F, 1, true}},
    {"\xC2\x80", {0x80, 2, true}},
    {"\xDF\xBF", {0x7FF, 2, true}},
    {"\xE0\xA0\x80", {0x800, 3, true}},
    {"\xED\x9F\xBF", {0xD7FF, 3, true}},
    {"\xEE\x80\x80", {0xE000, 3, true}},
    {"\xEF\xBF\xBF", {0xFFFF, 3, true}},
    {"\xF0\x90\x80\x80", {0x10000, 4, true}},
    {"\xF0\x9F\x98\x80", {0x1F600, 4, true}},
    {"\xF4\x8F\xBF\xBF", {0x10FFFF, 4, true}},
    // Ill-formed: the length is that of the maximal subpart.
    {"\x80", {kReplacementChar, 1, false}},  // stray continuation
    {"\xBF\x80", {kReplacementChar, 1, false}},
    {"\xC0\x80", {kReplacementChar, 1, false}},  // overlong NUL
    {"\xC1\xBF", {kReplacementChar, 1, false}},  // overlong
    {"\xC2", {kReplacementChar, 1, false}},      // truncated
    {"\xC2x", {kReplacementChar, 1, false}},
    {"\xE0\x9F\xBF", {kReplacementChar, 1, false}},  // overlong
    {"\xE2\x82", {kReplacementChar, 2, false}},      // truncated euro sign
    {"\xE2\x82x", {kReplacementChar, 2, false}},
    {"\xED\xA0\x80", {kReplacementChar, 1, false}},      // surrogate U+D800
    {"\xED\xBF\xBF", {kReplacementChar, 1, false}},      // surrogate U+DFFF
    {"\xF0\x8F\xBF\xBF", {kReplacementChar, 1, false}},  // overlong
    {"\xF0\x9F\x98", {kReplacementChar, 3, false}},      // truncated emoji
    {"\xF0\x9F\x98\xC3", {kReplacementChar, 3, false}},
    {"\xF4\x90\x80\x80", {kReplacementChar, 1, false}},  // above U+10FFFF
    {"\xF5\x80\x80\x80", {kReplacementChar, 1, false}},
    {"\xFF", {kReplacementChar, 1, false}},
};

TEST(Utf8, DecodesAndValidatesSequenceBoundaries) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    DecodedChar got = decode_utf8(c.bytes);
    EXPECT_EQ(got.code_point, c.expected.code_point);
    EXPECT_EQ(got.length, c.expected.length);
    EXPECT_EQ(got.valid, c.expected.valid);
    // A lone well-formed sequence validates; every ill-formed case is ill-formed
    // as a whole text.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.expected.valid && c.expected.length == c.bytes.size());
  }
}

TEST(Utf8, DecodesAtAPosition) {
  std::string text = "a\xC3\xA9z";
  EXPECT_EQ(decode_utf8(text, 1), (DecodedChar{0xE9, 2, true}));
  EXPECT_EQ(decode_utf8(text, 2), (DecodedChar{kReplacementChar, 1, false}));
  EXPECT_EQ(decode_utf8(text, 3), (DecodedChar{U'z', 1, true}));
}

TEST(Utf8, ValidationFindsANonAsciiByteAtEveryWordOffset) {
  // The ASCII fast path reads 8-byte words; a bad byte or a good sequence in
  // any position of a word, and in the tail, must be seen.
  for (std::size_t pos = 0; pos <= 20; ++pos) {
    SCOPED_TRACE(pos);
    std::string text(21, 'a');
    text.insert(pos, "\xC3\xA9");
    EXPECT_TRUE(is_valid_utf8(text));
    text[pos + 1] = 'x';
    EXPECT_FALSE(is_valid_utf8(text));
    text[pos] = '\x80';
    EXPECT_FALSE(is_valid_utf8(text));
  }
  EXPECT_TRUE(is_valid_utf8(""));
}

// Well-formedness as the decoder sees it, character by character.
bool decodes_cleanly(std::string_view text) {
  for (const DecodedChar& c : utf8_chars(text)) {
    if (!c.valid) return false;
  }
  return true;
}

// The validator works on blocks of sixteen bytes, looking back across block
// edges and padding the tail: every two-byte text, and three- and four-byte
// ones built from the bytes where the rules change, at offsets around the
// block edges and the end, must be judged as the decoder judges them.
TEST(Utf8, ValidationAgreesWithDecodingAroundBlockEdges) {
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> sequences;
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b)
      sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  for (unsigned char a : edges) {
    for (unsigned char b : edges) {
      for (unsigned char c : edges) {
        sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        for (unsigned char d : edges) {
          if (a >= 0xF0) {
            sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                 static_cast<char>(d)});
          }
        }
      }
    }
  }
  std::size_t valid = 0;
  for (std::size_t offset : {0, 14, 15, 30}) {
    for (std::size_t tail : {0, 19}) {
      for (const std::string& seq : sequences) {
        const std::string text = std::string(offset, 'a') + seq + std::string(tail, 'z');
        const bool want = decodes_cleanly(text);
        valid += want;
        ASSERT_EQ(is_valid_utf8(text), want)
            << testing::PrintToString(seq) << " at " << offset << ", " << tail << " after";
      }
    }
  }
  EXPECT_GT(valid, 0u);
}

// Seeded texts of well-formed pieces with bytes changed, dropped or
// inserted: the validator agrees with the decoder.
TEST(Utf8, ValidationAgreesWithDecodingOnMutatedTexts) {
  const char* const pieces[] = {"a",
                                "plain text ",
                                "\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "\xED\x9F\xBF",
                                "\xEE\x80\x80",
                                "\xF4\x8F\xBF\xBF",
                                "\xDF\xBF"};
  std::uint64_t seed = 99;
  const auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  std::size_t valid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t len = next() % 120;
    while (text.size() < len) text += pieces[next() % std::size(pieces)];
    for (std::uint64_t edits = next() % 3; edits > 0 && !text.empty(); --edits) {
      const std::size_t at = next() % text.size();
      switch (next() % 3) {
        case 0:
          text[at] = static_cast<char>(next());
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.insert(at, 1, static_cast<char>(0x80 | next() % 0x80));
          break;
      }
    }
    const bool want = decodes_cleanly(text);
    valid += want;
    ASSERT_EQ(is_valid_utf8(text), want) << testing::PrintToString(text);
  }
  EXPECT_GT(valid, 1000u);
  EXPECT_LT(valid, 19000u);
}

// Texts handed in pieces, cut at every place and byte by byte, are judged
// as they are whole: a sequence split between pieces included, and one cut
// short at the end refused.
TEST(Utf8, PiecewiseValidationAgreesWithWholeValidation) {
  const std::vector<std::string> texts = {
      "",
      "plain",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!",
      "\xF4\x8F\xBF\xBF\xED\x9F\xBF",
      "a\xE2\x82",         // cut short at the end
      "a\xF0\x9F\x98",     // likewise, one byte short of four
      "\xE0\x80\x80",      // overlong
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "ab\x80"
      "cd",            // a lone continuation byte
      "\xC3\xA9\x80",  // one continuation too many
      "\xC0\xAF",      // C0 starts nothing
      "x\xFFy",
      std::string("zero\0bytes\0", 12),
  };
  std::size_t valid = 0;
  for (const std::string& text : texts) {
    const bool want = is_valid_utf8(text);
    valid += want;
    for (std::size_t a = 0; a <= text.size(); ++a) {
      for (std::size_t b = a; b <= text.size(); ++b) {
        Utf8Validator pieces;
        pieces.add(std::string_view(text).substr(0, a));
        pieces.add(std::string_view(text).substr(a, b - a));
        pieces.add(std::string_view(text).substr(b));
        ASSERT_EQ(pieces.valid(), want)
            << testing::PrintToString(text) << " cut at " << a << " and " << b;
      }
    }
    Utf8Validator bytes;
    for (char c : text) bytes.add(std::string_view(&c, 1));
    EXPECT_EQ(bytes.valid(), want) << testing::PrintToString(text) << " byte by byte";
  }
  EXPECT_EQ(valid, 5u);
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain \xC3\xA9\xF0\x9F\x98\x80", "plain \xC3\xA9\xF0\x9F\x98\x80"},
      {"a\xF0\x9F\x98", "a\uFFFD"},
      {"\xC0\x80", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xE2\x82x\xE2\x82", "\uFFFDx\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      // The standard's own example of maximal subparts.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(input));
    std::string got = decode_utf8_lossy(input);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(is_valid_utf8(got));
  }
}

TEST(Utf8, EncodingRoundTripsEveryScalarValue) {
  std::string out;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    out.clear();
    append_utf8(out, c);
    std::uint32_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    ASSERT_EQ(decode_utf8(out), (DecodedChar{c, length, true}))
        << std::hex << static_cast<std::uint32_t>(c);
    ASSERT_EQ(out.size(), length);
  }
}

TEST(Utf8, EncodingANonScalarValueWritesTheReplacementChar) {
  for (char32_t c :
       {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out = "x";
    append_utf8(out, c);
    EXPECT_EQ(out, "x\uFFFD") << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(Utf8, IteratesCharactersWithOffsets) {
  std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82z";
  std::vector<std::pair<std::size_t, char32_t>> got;
  for (auto it = utf8_chars(text).begin(); it != utf8_chars(text).end(); ++it) {
    got.emplace_back(it.offset(), it->code_point);
  }
  std::vector<std::pair<std::size_t, char32_t>> expected = {
      {0, U'a'}, {1, 0xE9}, {3, 0x1F600}, {7, kReplacementChar}, {9, U'z'}};
  EXPECT_EQ(got, expected);

  std::size_t count = 0;
  for (const DecodedChar& c : utf8_chars("")) count += c.length;
  EXPECT_EQ(count, 0u);
}

TEST(Utf8, PrefixAndCountNeverSplitACharacter) {
  const std::string text = "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a b é € 😀 z
  const std::vector<std::pair<std::size_t, std::string>> prefixes = {
      {0, ""},
      {1, "a"},
      {3, "ab\xC3\xA9"},
      {4, "ab\xC3\xA9\xE2\x82\xAC"},
      {5, "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {6, text},
      {100, text},
  };
  for (const auto& [n, expected] : prefixes) {
    EXPECT_EQ(utf8_prefix(text, n), expected) << n;
  }
  EXPECT_EQ(utf8_char_count(text), 6u);

  // Long ASCII runs take the word-at-a-time path; the cut still lands exactly.
  std::string long_text = std::string(13, 'x') + "\xC3\xA9" + std::string(20, 'y');
  EXPECT_EQ(utf8_char_count(long_text), 34u);
  for (std::size_t n = 0; n <= 34; ++n) {
    std::string_view prefix = utf8_prefix(long_text, n);
    EXPECT_EQ(utf8_char_count(prefix), n) << n;
    EXPECT_TRUE(is_valid_utf8(prefix)) << n;
  }

  // An ill-formed sequence counts as one character per maximal subpart, as
  // lossy decoding has it.
  EXPECT_EQ(utf8_char_count("a\xF0\x9F\x98"
                            "b\xC0\x80"),
            5u);
  EXPECT_EQ(utf8_prefix("a\xF0\x9F\x98"
                        "b",
                        2),
            "a\xF0\x9F\x98");
}

}  // namespace
}  // namespace norle::base
