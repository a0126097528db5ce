// Texts split at and trimmed of Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::base {

namespace detail {
struct WhiteSpaceStep {
  std::size_t length;
  bool white;
};
// The character at `pos`; a byte that is not valid UTF-8 is one character
// that is not white space.
inline WhiteSpaceStep white_space_step(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return {1, byte == ' ' || (byte >= '\t' && byte <= '\r')};
  const DecodedChar c = decode_utf8(text, pos);
  return {c.length, c.valid && is_white_space(c.code_point)};
}
}  // namespace detail

// Calls `piece(std::string_view)` for each maximal run of characters that
// are not white space, in order.
template <typename Piece>
void for_each_non_white_run(std::string_view text, Piece&& piece) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    detail::WhiteSpaceStep c = detail::white_space_step(text, pos);
    if (c.white) {
      pos += c.length;
      continue;
    }
    const std::size_t start = pos;
    do {
      pos += c.length;
    } while (pos < text.size() && !(c = detail::white_space_step(text, pos)).white);
    piece(text.substr(start, pos - start));
  }
}

// The runs of `text` that are not white space, joined by single spaces:
// leading and trailing white space goes.
std::string fold_white_space(std::string_view text);

// `text` without its leading and trailing White_Space characters; a view
// into `text`. Ill-formed UTF-8 is not white space and stops the trimming.
std::string_view trim_white_space(std::string_view text);

}  // namespace norle::base
