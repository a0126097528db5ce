#include "norle/decisions/summary_line.h"

#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::decisions {

std::string fold_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (base::Utf8Iterator it = base::utf8_chars(text).begin(), end = base::utf8_chars(text).end();
       it != end; ++it) {
    if (base::is_white_space(it->code_point)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(it.offset(), it->length));
  }
  return out;
}

std::string summarize_line(std::string_view text, std::size_t max) {
  std::string folded = fold_whitespace(text);
  if (base::utf8_char_count(folded) <= max) return folded;

  std::string_view prefix = max == 0 ? std::string_view() : base::utf8_prefix(folded, max - 1);
  std::size_t last_space = prefix.rfind(' ');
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
