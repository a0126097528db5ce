/*
 * Builds 16-byte UUIDs from random or hash bytes, reads them from text and writes them back as
 * text. Both ways of making a new id end in with_version, which stamps the version and variant
 * bits. Parsing first checks the characters and notes the hyphens, then checks the shape, and only
 * then hands the digits to from_digits, which therefore has no checks of its own. The std::hash
 * specialisation works on the same 16 bytes.
 */
#include "norle/base/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "norle/base/ascii.h"
#include "norle/base/hex.h"
#include "norle/base/utf8.h"

namespace norle::base {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::size_t kGroupLengths[5] = {8, 4, 4, 4, 12};

// Byte 6 keeps its low four bits and takes the version in the high four, so 0x42 with version 8
// becomes 0x82. Byte 8 keeps six bits under the top bits 10, so 0xFF becomes 0xBF. A version above
// 15 would lose its upper bits in the cast.
Uuid with_version(std::array<std::uint8_t, 16> bytes, std::uint8_t version) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

// The character at byte `pos` of `text`, as it is written there.
std::string_view character_at(std::string_view text, std::size_t pos) {
  DecodedChar c = decode_utf8(text, pos);
  // A malformed sequence is shown as U+FFFD, which keeps the message valid UTF-8.
  return c.valid ? text.substr(pos, c.length) : "\xEF\xBF\xBD";
}

Error invalid_character(std::string_view text, std::size_t pos) {
  std::string message =
      "invalid character: expected an optional prefix of `urn:uuid:` followed by "
      "[0-9a-fA-F-], found `";
  message += character_at(text, pos);
  message += "` at ";
  message += std::to_string(pos + 1);
  return Error(std::move(message));
}

Error invalid_group_count(std::size_t count) {
  return Error("invalid group count: expected 5, found " + std::to_string(count));
}

// The bytes of a text holding exactly 32 hex digits and any hyphens.
Uuid from_digits(std::string_view text) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t digit = 0;
  for (char c : text) {
    if (c == '-') continue;
    // The byte's first digit moves up as the second arrives: `6` then `7` gives 0x06, then 0x67. A
    // 33rd digit would index past the array, so callers must check the count first.
    bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] << 4 |
                                                 hex_digit_value(static_cast<unsigned char>(c)));
    ++digit;
  }
  return Uuid(bytes);
}

}  // namespace

Uuid Uuid::new_v4() {
  std::array<std::uint8_t, 16> bytes;
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may deliver fewer bytes than asked for, so the loop requests the rest until all 16
    // are filled.
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    NORLE_CHECK_MSG(n > 0, "getrandom failed: " + std::string(std::strerror(errno)));
    filled += static_cast<std::size_t>(n);
  }
  return with_version(bytes, 4);
}

Uuid Uuid::from_hash_bytes(std::span<const std::uint8_t, 16> hash, std::uint8_t version) {
  std::array<std::uint8_t, 16> bytes;
  std::memcpy(bytes.data(), hash.data(), bytes.size());
  return with_version(bytes, version);
}

Result<Uuid> Uuid::parse(std::string_view text) {
  std::string_view inner = text;
  std::size_t offset = 0;
  bool bare = true;
  // The size test keeps front() and back() off an empty text, where calling them is undefined.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    inner = text.substr(1, text.size() - 2);
    offset = 1;
    bare = false;
  } else if (text.starts_with(kUrnPrefix)) {
    inner = text.substr(kUrnPrefix.size());
    offset = kUrnPrefix.size();
    bare = false;
  }

  std::size_t hyphens = 0;
  std::size_t hyphen_at[4] = {};
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '-') {
      // Only four positions fit, but counting goes on so that the error can give the real number
      // of groups.
      if (hyphens < 4) hyphen_at[hyphens] = i;
      ++hyphens;
    } else if (hex_digit_value(static_cast<unsigned char>(inner[i])) < 0) {
      return invalid_character(text, offset + i);
    }
  }

  if (hyphens == 0) {
    // Braces or the prefix require the hyphenated form, so even 32 correct digits inside them are
    // refused.
    if (!bare) return invalid_group_count(1);
    if (inner.size() != 32) {
      return Error("invalid length: expected length 32 for simple format, found " +
                   std::to_string(inner.size()));
    }
    return from_digits(inner);
  }
  if (hyphens != 4) return invalid_group_count(hyphens + 1);

  std::size_t start = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    std::size_t end = g < 4 ? hyphen_at[g] : inner.size();
    // Neighbouring hyphens make end equal to start, so the difference reaches 0 but cannot wrap
    // below it.
    if (end - start != kGroupLengths[g]) {
      return Error("invalid group length in group " + std::to_string(g) + ": expected " +
                   std::to_string(kGroupLengths[g]) + ", found " + std::to_string(end - start));
    }
    start = end + 1;
  }
  return from_digits(inner);
}

std::string Uuid::to_string() const {
  // Filling with hyphens puts the separators in place first; the groups are then written at 0, 9,
  // 14, 19 and 24, stepping over one hyphen each time.
  std::string out(36, '-');
  const std::span<const std::uint8_t> bytes(bytes_);
  std::size_t from = 0;
  std::size_t at = 0;
  for (std::size_t digits : kGroupLengths) {
    hex_encode_to(bytes.subspan(from, digits / 2), out.data() + at);
    from += digits / 2;
    at += digits + 1;
  }
  return out;
}

std::string Uuid::short_form() const {
  std::string out(8, '\0');
  hex_encode_to(std::span<const std::uint8_t>(bytes_).first(4), out.data());
  return out;
}

}  // namespace norle::base

std::size_t std::hash<norle::base::Uuid>::operator()(const norle::base::Uuid& id) const noexcept {
  std::uint64_t high;
  std::uint64_t low;
  std::memcpy(&high, id.bytes().data(), 8);
  std::memcpy(&low, id.bytes().data() + 8, 8);
  // Multiplying one half first keeps ids with two equal halves from all hashing to 0. The halves
  // are read in machine byte order, so hashes should not be stored or sent elsewhere.
  return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
