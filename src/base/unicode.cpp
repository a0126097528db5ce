#include "norle/base/unicode.h"

#include <algorithm>

namespace norle::base {
namespace {

bool in_ranges(std::span<const CodePointRange> ranges, char32_t c) {
  // The first range that ends at or after c holds c if it starts at or before it.
  auto it = std::lower_bound(ranges.begin(), ranges.end(), c,
                             [](const CodePointRange& r, char32_t v) { return r.last < v; });
  return it != ranges.end() && it->first <= c;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return in_ranges(unicode_tables::white_space, c);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return in_ranges(unicode_tables::alphabetic, c);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(unicode_tables::numeric, c);
}

bool is_grapheme_extend(char32_t c) {
  return c >= 0x300 && in_ranges(unicode_tables::grapheme_extend, c);
}

bool is_printable(char32_t c) {
  // ASCII: Cc below U+0020 and at U+007F, Zs at U+0020.
  if (c < 0x7F) return c > 0x20;
  return c <= 0x10FFFF && !in_ranges(unicode_tables::not_printable, c);
}

}  // namespace norle::base
