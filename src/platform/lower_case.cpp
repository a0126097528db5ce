/*
 * Lower-cases text one decoded character at a time and copies bytes that do not decode unchanged.
 */
#include "norle/platform/lower_case.h"

#include <locale.h>
#include <wctype.h>

#include "norle/base/ascii.h"
#include "norle/base/utf8.h"

namespace norle::platform {
namespace {

// Made once, never freed: the C library keeps no other reference to it.
locale_t utf8_locale() {
  // Null when the system lacks this locale; lower() then changes ASCII letters only.
  static const locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return made;
}

char32_t lower(char32_t c, locale_t utf8) {
  if (c < 0x80) return static_cast<unsigned char>(base::ascii_lower(static_cast<char>(c)));
  if (utf8 == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  const locale_t utf8 = utf8_locale();
  std::string out;
  // Only a first guess: a lower-case form can take more bytes, as U+023A (two) becomes U+2C65
  // (three).
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const base::DecodedChar c = base::decode_utf8(text, pos);
    if (c.valid) {
      base::append_utf8(out, lower(c.code_point, utf8));
    } else {
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

}  // namespace norle::platform
