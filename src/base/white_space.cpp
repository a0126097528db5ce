#include "norle/base/white_space.h"

namespace norle::base {

std::string fold_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_non_white_run(text, [&](std::string_view piece) {
    if (!out.empty()) out += ' ';
    out += piece;
  });
  return out;
}

}  // namespace norle::base
