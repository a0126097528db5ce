// Lower-case hexadecimal text of bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::base {

// Two lower-case digits per byte, high nibble first.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

// The bytes of a text of hex digit pairs, digits in either case. Fails on an
// odd length or on a byte that is no hex digit (the first one, by offset from
// 0); an empty text gives no bytes.
Result<std::string> hex_decode(std::string_view text);

}  // namespace norle::base
