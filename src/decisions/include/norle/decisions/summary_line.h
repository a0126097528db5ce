// Fitting free text into the one-line limits of a decision record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norle::decisions {

// The folded text (base::fold_white_space) when it has at most `max` characters (Unicode scalar
// values). Otherwise its first max - 1 characters, cut back to the last
// space when that space lies past byte max / 2, with trailing spaces,
// commas, full stops, colons and semicolons removed, then "…": at most
// `max` characters for any `max` of 1 or more.
std::string summarize_line(std::string_view text, std::size_t max);

}  // namespace norle::decisions
