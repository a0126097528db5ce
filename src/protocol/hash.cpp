/*
 * Converts a Hash to and from hex text. from_hex decodes two digits a byte through hex_value and
 * turns a wrong length or a bad digit into an error, quoting the bad character through
 * char_literal. to_hex does the reverse, and the debug text, the short form and the stream output
 * are all cut from or equal to its result, so a change to its digits shows in each of them.
 */
#include "norle/protocol/hash.h"

#include <ostream>

#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::protocol {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The value of a hex digit in either case, or -1.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
      // The byte is taken as a code point, not as part of a UTF-8 sequence, so a printable 0xE9 is
      // appended as two bytes.
      if (byte == ' ' || base::is_printable(byte)) {
        base::append_utf8(out, byte);
      } else {
        out += "\\u{";
        if (byte >= 0x10) out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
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
  for (std::size_t i = 0; i < kSize; ++i) {
    auto hi_byte = static_cast<unsigned char>(text[2 * i]);
    auto lo_byte = static_cast<unsigned char>(text[2 * i + 1]);
    int hi = hex_value(hi_byte);
    // The high digit is checked first, so the error names the earliest bad character in the text.
    if (hi < 0) return base::Error("invalid hex character " + char_literal(hi_byte));
    int lo = hex_value(lo_byte);
    if (lo < 0) return base::Error("invalid hex character " + char_literal(lo_byte));
    // For "a7", hi is 10 and lo is 7, giving 160 + 7 = 167.
    hash.bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return hash;
}

std::string Hash::to_hex() const {
  std::string out(2 * kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

std::string Hash::debug_string() const { return "Hash(" + to_hex().substr(0, 12) + ")"; }

std::string short_hash(const Hash& hash) { return hash.to_hex().substr(0, 10); }

std::ostream& operator<<(std::ostream& out, const Hash& hash) { return out << hash.to_hex(); }

}  // namespace norle::protocol
