#include "norle/base/terminal_text.h"

#include <algorithm>

#include "norle/base/ascii.h"
#include "norle/base/utf8.h"

namespace norle::base {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Whether the text can be printed as it stands: plain ASCII without
// controls (line ends aside when `lines`), the common case, is checked
// byte by byte.
bool is_plain(std::string_view text, bool lines) {
  return std::ranges::all_of(text, [lines](char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return (byte >= 0x20 && byte < 0x7f) || (lines && ch == '\n');
  });
}

std::string escaped(std::string_view text, bool lines) {
  if (is_plain(text, lines)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (const DecodedChar& c : utf8_chars(text)) {
    if (!c.valid) {
      append_utf8(out, kReplacementChar);
    } else if (lines && c.code_point == '\n') {
      out += '\n';
    } else if (is_control(c.code_point)) {
      out += "\\x";
      out += kLowerHexDigits[c.code_point >> 4];
      out += kLowerHexDigits[c.code_point & 0xf];
    } else {
      append_utf8(out, c.code_point);
    }
  }
  return out;
}

}  // namespace

std::string terminal_safe(std::string_view text) { return escaped(text, false); }

std::string terminal_safe_lines(std::string_view text) { return escaped(text, true); }

}  // namespace norle::base
