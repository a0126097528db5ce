/*
 * Converts hashes to and from hex text and words the errors for text that is not a hash. Parsing
 * checks the length, then decodes, and searches for the offending character only once decoding has
 * failed. The shortened forms are prefixes of the full lower-case text.
 */
#include "norle/protocol/values/hash.h"

#include <ostream>

#include "norle/base/ascii.h"
#include "norle/base/hex.h"
#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::protocol {
namespace {

// The byte as a character literal: the character whose code point is the
// byte's value, in single quotes, escaped where it is a quote, a backslash
// or not printable.
std::string char_literal(unsigned char byte) {
  std::string out = "'";
  switch (byte) {
    case '\0':
      out += "\\0";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\'':
      out += "\\'";
      break;
    case '\\':
      out += "\\\\";
      break;
    default:
      // The byte is taken as a code point, so 0xC3 is written as the two UTF-8 bytes of U+00C3.
      if (byte == ' ' || base::is_printable(byte)) {
        base::append_utf8(out, byte);
      } else {
        out += "\\u{";
        if (byte >= 0x10) out += base::kLowerHexDigits[byte >> 4];
        out += base::kLowerHexDigits[byte & 0xF];
        out += '}';
      }
  }
  out += '\'';
  return out;
}

}  // namespace

base::Result<Hash> Hash::from_hex(std::string_view text) {
  if (text.size() != 2 * kSize) {
    return base::Error("hash must be 64 hex characters, got " + std::to_string(text.size()));
  }
  Hash hash;
  if (base::hex_decode_to(text, hash.bytes)) return hash;
  // The scan needs no bound because decoding text of the right length fails only when some byte is
  // not a hex digit.
  std::size_t bad = 0;
  while (base::hex_digit_value(static_cast<unsigned char>(text[bad])) >= 0) ++bad;
  return base::Error("invalid hex character " +
                     char_literal(static_cast<unsigned char>(text[bad])));
}

std::string Hash::to_hex() const {
  std::string out(2 * kSize, '\0');
  base::hex_encode_to(bytes, out.data());
  return out;
}

std::string Hash::debug_string() const { return "Hash(" + to_hex().substr(0, 12) + ")"; }

std::string short_hash(const Hash& hash) { return hash.to_hex().substr(0, 10); }

std::ostream& operator<<(std::ostream& out, const Hash& hash) { return out << hash.to_hex(); }

}  // namespace norle::protocol
