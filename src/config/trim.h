// Trimming Unicode white space from both ends of a text.
#pragma once

#include <string_view>

namespace norle::config {

// `text` without its leading and trailing White_Space characters; a view
// into `text`. Ill-formed UTF-8 is not white space and stops the trimming.
std::string_view trim_white_space(std::string_view text);

}  // namespace norle::config
