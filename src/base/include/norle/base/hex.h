// Lower-case hexadecimal text of bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace norle::base {

// Two lower-case digits per byte, high nibble first.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);
// The same digits written at `out` (2 * bytes.size() of them).
void hex_encode_to(std::span<const std::uint8_t> bytes, char* out);

// Decodes exactly 2 * out.size() digits in either case into `out`, sixteen
// digits at a time where it can. False (with `out` unspecified) when the
// length differs or a byte is no hex digit; the caller describes why.
bool hex_decode_to(std::string_view text, std::span<std::uint8_t> out);

}  // namespace norle::base
