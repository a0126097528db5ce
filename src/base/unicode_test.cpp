#include "norle/base/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace norle::base {
namespace {

using Lookup = bool (*)(char32_t);

struct Table {
  const char* name;
  std::span<const CodePointRange> ranges;
  Lookup lookup;
  bool lookup_negates;  // is_printable is the complement of its table
};

const std::vector<Table> kTables = {
    {"white_space", unicode_tables::white_space, is_white_space, false},
    {"alphabetic", unicode_tables::alphabetic, is_alphabetic, false},
    {"numeric", unicode_tables::numeric, is_numeric, false},
    {"grapheme_extend", unicode_tables::grapheme_extend, is_grapheme_extend, false},
    {"not_printable", unicode_tables::not_printable, is_printable, true},
};

TEST(Unicode, TablesAreSortedDisjointRangesOfCodePoints) {
  for (const auto& t : kTables) {
    SCOPED_TRACE(t.name);
    ASSERT_FALSE(t.ranges.empty());
    for (std::size_t i = 0; i < t.ranges.size(); ++i) {
      EXPECT_LE(t.ranges[i].first, t.ranges[i].last);
      EXPECT_LE(t.ranges[i].last, char32_t{0x10FFFF});
      if (i > 0) {
        EXPECT_GT(t.ranges[i].first, t.ranges[i - 1].last + 1) << i;
      }
    }
  }
}

// Each lookup, with its ASCII shortcuts, agrees with its table on every code
// point, and values past U+10FFFF have no property and are not printable.
TEST(Unicode, LookupsAgreeWithTheirTables) {
  for (const auto& t : kTables) {
    SCOPED_TRACE(t.name);
    auto range = t.ranges.begin();
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      while (range != t.ranges.end() && range->last < c) ++range;
      bool in_table = range != t.ranges.end() && range->first <= c;
      ASSERT_EQ(t.lookup(c), in_table != t.lookup_negates)
          << std::hex << static_cast<std::uint32_t>(c);
    }
    for (char32_t c : {char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
      EXPECT_FALSE(t.lookup(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
  }
}

struct Properties {
  char32_t c;
  bool white_space, alphabetic, numeric, grapheme_extend, printable;
};

// Known characters at range boundaries, in unassigned gaps, and in the
// First/Last ranges of the data, including the astral planes.
// clang-format off
const std::vector<Properties> kKnown = {
    // c       ws     alpha  num    gext   print
    {U'A',     false, true,  false, false, true},
    {U'z',     false, true,  false, false, true},
    {U'0',     false, false, true,  false, true},
    {U'\'',    false, false, false, false, true},
    {U'~',     false, false, false, false, true},
    {U' ',     true,  false, false, false, false},  // Zs
    {U'\t',    true,  false, false, false, false},  // Cc
    {0x00,     false, false, false, false, false},
    {0x1F,     false, false, false, false, false},
    {0x7F,     false, false, false, false, false},
    {0x85,     true,  false, false, false, false},  // NEL, Cc
    {0x9F,     false, false, false, false, false},
    {0xA0,     true,  false, false, false, false},  // no-break space, Zs
    {0xA1,     false, false, false, false, true},
    {0xAD,     false, false, false, false, false},  // soft hyphen, Cf
    {0xB2,     false, false, true,  false, true},   // superscript two, No
    {0xE9,     false, true,  false, false, true},
    {0x0300,   false, false, false, true,  true},   // combining grave, Mn
    {0x0301,   false, false, false, true,  true},
    {0x0345,   false, true,  false, true,  true},   // both Alphabetic and Mn
    {0x0378,   false, false, false, false, false},  // unassigned
    {0x0660,   false, false, true,  false, true},   // Arabic-Indic zero, Nd
    {0x1680,   true,  false, false, false, false},  // Ogham space mark, Zs
    {0x200B,   false, false, false, false, false},  // zero width space, Cf
    {0x200C,   false, false, false, true,  false},  // ZWNJ: Cf and Grapheme_Extend
    {0x2028,   true,  false, false, false, false},  // Zl
    {0x2029,   true,  false, false, false, false},  // Zp
    {0x2160,   false, true,  true,  false, true},   // Roman numeral one, Nl
    {0x3000,   true,  false, false, false, false},
    {0x4E00,   false, true,  false, false, true},   // CJK, a First/Last range
    {0x9FFF,   false, true,  false, false, true},
    {0xAC00,   false, true,  false, false, true},   // Hangul syllables
    {0xD7A3,   false, true,  false, false, true},
    {0xD7A4,   false, false, false, false, false},  // unassigned
    {0xD800,   false, false, false, false, false},  // surrogates, Cs
    {0xDFFF,   false, false, false, false, false},
    {0xE000,   false, false, false, false, false},  // private use, Co
    {0xF8FF,   false, false, false, false, false},
    {0xF900,   false, true,  false, false, true},
    {0xFEFF,   false, false, false, false, false},  // BOM, Cf
    {0xFFFD,   false, false, false, false, true},
    {0xFFFE,   false, false, false, false, false},  // noncharacter, Cn
    {0x1D7CE,  false, false, true,  false, true},   // math bold zero, Nd
    {0x1F600,  false, false, false, false, true},
    {0x20000,  false, true,  false, false, true},   // CJK extension B
    {0x323AF,  false, true,  false, false, true},   // last of extension H
    {0x323B0,  false, false, false, false, false},
    {0xE0001,  false, false, false, false, false},  // language tag, Cf
    {0xE0100,  false, false, false, true,  true},   // variation selector 17
    {0xF0000,  false, false, false, false, false},  // plane 15 private use
    {0x10FFFD, false, false, false, false, false},
    {0x10FFFF, false, false, false, false, false},  // Cn
};
// clang-format on

TEST(Unicode, KnownCharacters) {
  for (const auto& k : kKnown) {
    SCOPED_TRACE(testing::Message()
                 << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(k.c));
    EXPECT_EQ(is_white_space(k.c), k.white_space);
    EXPECT_EQ(is_alphabetic(k.c), k.alphabetic);
    EXPECT_EQ(is_numeric(k.c), k.numeric);
    EXPECT_EQ(is_grapheme_extend(k.c), k.grapheme_extend);
    EXPECT_EQ(is_printable(k.c), k.printable);
  }
}

TEST(Unicode, WhiteSpaceIsExactlyTheListedSet) {
  std::vector<char32_t> got;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_white_space(c)) got.push_back(c);
  }
  std::vector<char32_t> expected = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680};
  for (char32_t c = 0x2000; c <= 0x200A; ++c) expected.push_back(c);
  for (char32_t c : {0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) expected.push_back(c);
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace norle::base
