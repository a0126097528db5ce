/*
 * Trims white space from both ends of a UTF-8 text and folds inner runs into single spaces.
 * Trimming returns a view into the caller's text, which must outlive it; folding returns a new
 * string.
 */
#include "norle/base/white_space.h"

namespace norle::base {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the white-space character that ends `text`, or 0.
std::size_t trailing_space_length(std::string_view text) {
  // The text must not be empty, or this wraps. The loop then steps back over at most three
  // continuation bytes to find where the last character starts.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && is_continuation(text[start])) --start;
  const DecodedChar c = decode_utf8(text, start);
  if (!c.valid || start + c.length != text.size() || !is_white_space(c.code_point)) return 0;
  return c.length;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const DecodedChar c = decode_utf8(text, 0);
    if (!c.valid || !is_white_space(c.code_point)) break;
    text.remove_prefix(c.length);
  }
  while (!text.empty()) {
    const std::size_t n = trailing_space_length(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string fold_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_non_white_run(text, [&](std::string_view piece) {
    // An empty result means this is the first piece, so no space leads or trails the output.
    if (!out.empty()) out += ' ';
    out += piece;
  });
  return out;
}

}  // namespace norle::base
