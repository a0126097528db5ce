#include "norle/watcher/terminal_text.h"

#include <algorithm>

#include "norle/base/utf8.h"

namespace norle::watcher {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Whether the text can be printed as it stands: plain ASCII without
// controls, the common case, is checked byte by byte.
bool is_plain(std::string_view text) {
  return std::ranges::all_of(text, [](char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte >= 0x20 && byte < 0x7f;
  });
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  if (is_plain(text)) return std::string(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const base::DecodedChar& c : base::utf8_chars(text)) {
    if (!c.valid) {
      base::append_utf8(out, base::kReplacementChar);
    } else if (is_control(c.code_point)) {
      out += "\\x";
      out += kHex[c.code_point >> 4];
      out += kHex[c.code_point & 0xf];
    } else {
      base::append_utf8(out, c.code_point);
    }
  }
  return out;
}

}  // namespace norle::watcher
