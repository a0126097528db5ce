// Unicode character properties, from tables generated out of the Unicode
// Character Database by scripts/gen-unicode-tables (the data's version is in
// unicode_tables.cpp). No Unicode library is used at run time.
//
// Every lookup takes any char32_t; values above U+10FFFF are not characters
// and have none of the properties (and are not printable).
#pragma once

#include <span>

namespace norle::base {

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// The Alphabetic property (letters, letter numbers and the marks that are
// parts of letters).
bool is_alphabetic(char32_t c);

// General category Nd, Nl or No (digits, letter numbers, other numbers).
bool is_numeric(char32_t c);

// The Grapheme_Extend property: combining marks and the like, which attach
// to the character before them.
bool is_grapheme_extend(char32_t c);

// False for the general categories Cc, Cf, Cs, Co, Cn (unassigned), Zl, Zp
// and Zs, true for every other character. A pure category test: the space
// U+0020 is Zs and so not printable; callers that keep spaces as they are
// test for it themselves. Surrogates (Cs) never come out of UTF-8 decoding
// but are classified all the same.
bool is_printable(char32_t c);

// The generated tables behind the lookups: inclusive ranges, sorted,
// disjoint and not adjacent.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

namespace unicode_tables {
extern const std::span<const CodePointRange> white_space;
extern const std::span<const CodePointRange> alphabetic;
extern const std::span<const CodePointRange> numeric;
extern const std::span<const CodePointRange> grapheme_extend;
// Cc, Cf, Cs, Co, Cn, Zl, Zp, Zs: the characters that are not printable.
extern const std::span<const CodePointRange> not_printable;
}  // namespace unicode_tables

}  // namespace norle::base
