// Content hashes: 32-byte BLAKE3 digests and their text forms.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::protocol {

// A BLAKE3 output: the id of a blob, segment, file, state, changeset or head.
// Ordered by its bytes, first byte first, each byte unsigned.
struct Hash {
  static constexpr std::size_t kSize = 32;

  std::array<std::uint8_t, kSize> bytes{};

  // Reads exactly 64 hex digits in either case. Fails with
  // "hash must be 64 hex characters, got <n>" (n the length in bytes), or
  // with "invalid hex character '<c>'" naming the first byte that is no
  // digit, shown as the character of the same code point with backslash
  // escapes for the quote, the backslash and non-printable characters.
  static base::Result<Hash> from_hex(std::string_view text);

  // 64 lower-case hex digits, byte 0 first, high nibble first. Also the
  // display form.
  std::string to_hex() const;

  // "Hash(" + the first 12 hex digits + ")", for diagnostics.
  std::string debug_string() const;

  friend bool operator==(const Hash&, const Hash&) = default;
  friend auto operator<=>(const Hash&, const Hash&) = default;
};

// The first 10 hex digits, the form notices print.
std::string short_hash(const Hash& hash);

// Writes the display form (the 64 hex digits).
std::ostream& operator<<(std::ostream& out, const Hash& hash);

}  // namespace norle::protocol

template <>
struct std::hash<norle::protocol::Hash> {
  // The digest is uniformly distributed: its first 8 bytes are a good hash.
  std::size_t operator()(const norle::protocol::Hash& h) const noexcept {
    std::size_t v;
    std::memcpy(&v, h.bytes.data(), sizeof v);
    return v;
  }
};
