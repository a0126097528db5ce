// Unicode lower case through the C library's UTF-8 locale.
#pragma once

#include <string>
#include <string_view>

namespace norle::platform {

// `text` with every character in its simple Unicode lower-case form, as the
// C library's "C.UTF-8" locale maps it (ASCII letters only where that
// locale is missing). Bytes that are not UTF-8 are kept as they are.
std::string to_lower_unicode(std::string_view text);

}  // namespace norle::platform
