// 128-bit UUIDs: random version 4 ids, ids derived from hash bytes,
// and their text forms.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::base {

class Uuid {
 public:
  // The nil UUID (all bytes zero).
  constexpr Uuid() = default;
  constexpr explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A random version 4 UUID (RFC 4122 variant) from the kernel's random
  // source. Aborts if the kernel gives no random bytes.
  static Uuid new_v4();

  // A UUID of `version` (RFC 4122 variant) holding `hash` with the version
  // and variant bits set, so equal hash bytes give equal UUIDs.
  static Uuid from_hash_bytes(std::span<const std::uint8_t, 16> hash, std::uint8_t version = 8);

  // Reads the forms "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", the 32 digits
  // without hyphens, the hyphenated form between '{' and '}', and the
  // hyphenated form after "urn:uuid:" (lower case only); digits in either
  // case, the bytes being the digit pairs in text order. Braces or the prefix
  // are set aside first; then the first of these fails the text:
  //   "invalid character: expected an optional prefix of `urn:uuid:` followed
  //    by [0-9a-fA-F-], found `<c>` at <index>" for the first character that
  //    is no hex digit nor '-' (<c> as the character itself, U+FFFD for an
  //    ill-formed UTF-8 sequence; <index> its byte position in the whole
  //    text, counted from 1);
  //   "invalid length: expected length 32 for simple format, found <len>"
  //    for a bare text without hyphens (<len> in bytes);
  //   "invalid group count: expected 5, found <count>" for other than five
  //    hyphen-separated groups (braces or prefix without hyphens: one);
  //   "invalid group length in group <g>: expected <e>, found <len>" for the
  //    first group (from 0) not of length 8, 4, 4, 4, 12.
  static Result<Uuid> parse(std::string_view text);

  // The hyphenated lower-case form, 36 characters.
  std::string to_string() const;
  // The first 8 characters of to_string().
  std::string short_form() const;

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

inline constexpr Uuid kNilUuid{};

}  // namespace norle::base

template <>
struct std::hash<norle::base::Uuid> {
  std::size_t operator()(const norle::base::Uuid& id) const noexcept;
};
