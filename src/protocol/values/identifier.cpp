#include "norle/protocol/values/identifier.h"

#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::protocol {
namespace {

bool is_identifier_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
  }
  return base::is_alphabetic(c) || base::is_numeric(c);
}

// The character that ends just before byte `end` (`end` > 0): the start of
// its UTF-8 sequence is the last byte that is not a continuation byte.
char32_t char_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  const base::DecodedChar c = base::decode_utf8(text, start);
  // A sequence that does not end exactly at `end` leaves a stray byte there.
  return start + c.length == end ? c.code_point : base::kReplacementChar;
}

}  // namespace

std::string replace_identifier(std::string_view text, std::string_view old_name,
                               std::string_view new_name) {
  if (old_name.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t s = text.find(old_name); s != std::string_view::npos;
       s = text.find(old_name, s + old_name.size())) {
    const std::size_t e = s + old_name.size();
    const bool whole =
        (s == 0 || !is_identifier_char(char_before(text, s))) &&
        (e == text.size() || !is_identifier_char(base::decode_utf8(text, e).code_point));
    out.append(text.substr(copied, s - copied));
    out.append(whole ? new_name : old_name);
    copied = e;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace norle::protocol
