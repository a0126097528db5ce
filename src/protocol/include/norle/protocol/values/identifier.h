// Whole-identifier replacement in source text.
#pragma once

#include <string>
#include <string_view>

namespace norle::protocol {

// `text` with every whole-identifier occurrence of `old_name` replaced by
// `new_name`. An occurrence is whole when the characters touching it on
// either side are not identifier characters (Unicode letters and numbers,
// '_' and '$'; the text's ends count as none). Occurrences do not overlap;
// an empty `old_name` changes nothing. One pass.
std::string replace_identifier(std::string_view text, std::string_view old_name,
                               std::string_view new_name);

}  // namespace norle::protocol
