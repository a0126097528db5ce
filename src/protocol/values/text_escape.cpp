/*
 * Makes text fit to show between quotes in a message: quotes, backslashes, controls and other
 * unprintable characters become escapes, and ill-formed bytes become U+FFFD. Plain stretches are
 * copied in one go when a special character or the end is reached.
 */
#include "norle/protocol/values/text_escape.h"

#include "norle/base/ascii.h"
#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::protocol {
namespace {

// Digits come out lowest first and are written back in reverse: 0x1f gives 'f', '1' and then "1f".
// Eight slots hold any 32-bit value.
void append_code_point(std::string& out, char32_t c) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = base::kLowerHexDigits[c & 0xF];
    c >>= 4;
  } while (c != 0);
  out += "\\u{";
  while (n > 0) out += digits[--n];
  out += '}';
}

// The letter after the backslash for the short escapes, or 0.
char short_escape(unsigned char byte) {
  switch (byte) {
    case '\t':
      return 't';
    case '\r':
      return 'r';
    case '\n':
      return 'n';
    case '\0':
      return '0';
    case '\\':
      return '\\';
    case '\'':
      return '\'';
    case '"':
      return '"';
    default:
      return 0;
  }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  std::size_t run = 0;  // start of the bytes not yet copied
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x7F && short_escape(byte) == 0) {
      ++pos;
      continue;
    }
    // Flushes the plain bytes before this one. In "a'b" this copies "a", the escape follows, `run`
    // moves to 2, and the append after the loop adds "b".
    out.append(text, run, pos - run);
    if (byte < 0x80) {
      if (char letter = short_escape(byte)) {
        out += '\\';
        out += letter;
      } else {
        append_code_point(out, byte);  // the other ASCII controls
      }
      run = ++pos;
      continue;
    }
    base::DecodedChar c = base::decode_utf8(text, pos);
    // U+FFFD loses the original bytes, so the output can't be turned back into such input.
    if (!c.valid) {
      base::append_utf8(out, base::kReplacementChar);
    } else if (!base::is_printable(c.code_point) ||
               (pos == 0 && base::is_grapheme_extend(c.code_point))) {
      append_code_point(out, c.code_point);
    } else {
      out.append(text, pos, c.length);
    }
    pos += c.length;
    run = pos;
  }
  out.append(text, run, pos - run);
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_escaped(out, text);
  return out;
}

}  // namespace norle::protocol
