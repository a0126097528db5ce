/*
 * Shortens free text to one line by folding white space, cutting a prefix and ending it with an
 * ellipsis.
 */
#include "norle/decisions/summary_line.h"

#include "norle/base/utf8.h"
#include "norle/base/white_space.h"

namespace norle::decisions {

std::string summarize_line(std::string_view text, std::size_t max) {
  std::string folded = base::fold_white_space(text);
  if (base::utf8_char_count(folded) <= max) return folded;

  // A max of 0 is split off because max - 1 would wrap around.
  std::string_view prefix = max == 0 ? std::string_view() : base::utf8_prefix(folded, max - 1);
  std::size_t last_space = prefix.rfind(' ');
  // For "alpha beta, gamma delta" and 14, the 13-character prefix has its last space at byte 11,
  // past 7.
  if (last_space != std::string_view::npos && last_space > max / 2) {
    prefix = prefix.substr(0, last_space);
  }
  while (!prefix.empty() &&
         std::string_view(" ,.:;").find(prefix.back()) != std::string_view::npos) {
    prefix.remove_suffix(1);
  }
  std::string out(prefix);
  out += "…";
  return out;
}

}  // namespace norle::decisions
