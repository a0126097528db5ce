// Standard base64 (the RFC 4648 alphabet with '+' and '/') with '=' padding.
#pragma once

#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::base {

// Four characters for every three bytes, the last group padded with '='.
std::string base64_encode(std::string_view bytes);

// The bytes of a padded base64 text. Fails on a length that is not a multiple
// of four, a character outside the alphabet, '=' anywhere but as the last one
// or two characters, and a last character whose bits beyond the data are not
// zero (so every byte string has exactly one accepted text). Offsets in the
// messages count from 0. An empty text gives no bytes.
Result<std::string> base64_decode(std::string_view text);

}  // namespace norle::base
