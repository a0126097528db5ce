#include "norle/json/escape.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "norle/base/ascii.h"
#include "norle/base/unicode.h"
#include "norle/base/utf8.h"
#include "string_stops.h"

namespace norle::json {
namespace {

// For each byte: 0 when it is copied as it is, else the letter after the
// backslash ('u' for the \u00XX form).
constexpr std::array<char, 256> make_json_escapes() {
  std::array<char, 256> t{};
  // Runs first so that the short forms below overwrite its 'u'.
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}
constexpr std::array<char, 256> kJsonEscapes = make_json_escapes();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when one of the eight bytes of `w` needs a JSON escape.
inline bool word_needs_escape(std::uint64_t w) {
  // Only each byte's high bit counts: 0x1F - 0x20 wraps to 0xFF and sets it, while & ~w drops it
  // for bytes from 0x80 up. A borrow can mark a wrong byte, but only above a true hit, so the
  // answer holds for the word, not for a position.
  std::uint64_t below_space = (w - kOnes * 0x20) & ~w;
  std::uint64_t q = w ^ (kOnes * '"');
  std::uint64_t quote = (q - kOnes) & ~q;
  std::uint64_t b = w ^ (kOnes * '\\');
  std::uint64_t backslash = (b - kOnes) & ~b;
  return ((below_space | quote | backslash) & kHighs) != 0;
}

// Writes the escape of the byte `byte` at dst; returns the end.
inline char* put_escape(char* dst, unsigned char byte) {
  // The byte must have a non-zero table entry, or a NUL would follow the backslash.
  const char letter = kJsonEscapes[byte];
  dst[0] = '\\';
  dst[1] = letter;
  if (letter != 'u') return dst + 2;
  dst[2] = '0';
  dst[3] = '0';
  dst[4] = base::kLowerHexDigits[byte >> 4];
  dst[5] = base::kLowerHexDigits[byte & 0xF];
  return dst + 6;
}

void append_code_point_escape(std::string& out, char32_t c) {
  char buf[16];
  char* end = buf + sizeof buf;
  char* p = end;
  *--p = '}';
  // Digits come lowest first and are stored backwards: 0x301 yields 1, 0, 3. Testing last gives
  // zero its one digit.
  do {
    *--p = base::kLowerHexDigits[c & 0xF];
    c >>= 4;
  } while (c != 0);
  out.append("\\u{", 3);
  out.append(p, end);
}

// The first byte at or after p that needs an escape, or end.
inline const char* next_escape(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const unsigned mask =
        detail::string_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // The byte loop below then finds the exact position.
    if (word_needs_escape(w)) break;
    p += 8;
  }
  while (p < end && kJsonEscapes[static_cast<unsigned char>(*p)] == 0) ++p;
  return p;
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  for (;;) {
    const char* run = p;
    p = next_escape(p, end);
    out.append(run, p);
    if (p == end) break;
    char esc[6];
    out.append(esc,
               static_cast<std::size_t>(put_escape(esc, static_cast<unsigned char>(*p++)) - esc));
  }
  out.push_back('"');
}

// Whole blocks are copied before they are checked: a block's bytes up to its
// first byte to escape are kept, the rest written again. Every store stays
// within the 2 + 6 * size bytes the caller provides.
char* write_json_string(char* dst, std::string_view text) {
  char* const room_end = dst + 2 + 6 * text.size();
  *dst++ = '"';
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Each byte read has produced at most six, so with 16 unread at least 6 * 16 + 1 = 97 bytes of
    // room remain.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    const unsigned mask = detail::string_stops(v);
    if (mask == 0) {
      p += 16;
      dst += 16;
      continue;
    }
    // With k = 3 and a quote there, dst moves 3 + 2 bytes and p moves 4; the next round reloads
    // from there.
    const auto k = static_cast<unsigned>(__builtin_ctz(mask));
    dst = put_escape(dst + k, static_cast<unsigned char>(p[k]));
    p += k + 1;
  }
#endif
  while (end - p >= 8 && room_end - dst >= 9) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::memcpy(dst, &w, 8);
    // On a hit, one of these eight bytes stops the copy loop below, which therefore needs no end
    // check.
    if (!word_needs_escape(w)) {
      p += 8;
      dst += 8;
      continue;
    }
    while (kJsonEscapes[static_cast<unsigned char>(*p)] == 0) *dst++ = *p++;
    dst = put_escape(dst, static_cast<unsigned char>(*p++));
  }
  for (; p < end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (kJsonEscapes[byte] == 0)
      *dst++ = *p;
    else
      dst = put_escape(dst, byte);
  }
  *dst++ = '"';
  return dst;
}

void write_diag_string(std::string& out, std::string_view text) {
  out.push_back('"');
  append_diag_escaped(out, text);
  out.push_back('"');
}

void append_diag_escaped(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  // Bytes from run up to pos are plain but not yet appended; each escape flushes them first.
  std::size_t run = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      ++pos;
      continue;
    }
    out.append(text.data() + run, pos - run);
    if (byte < 0x80) {
      switch (byte) {
        case '"':
          out.append("\\\"", 2);
          break;
        case '\\':
          out.append("\\\\", 2);
          break;
        case '\t':
          out.append("\\t", 2);
          break;
        case '\r':
          out.append("\\r", 2);
          break;
        case '\n':
          out.append("\\n", 2);
          break;
        case '\0':
          out.append("\\0", 2);
          break;
        default:
          append_code_point_escape(out, byte);
          break;  // other Cc
      }
      run = ++pos;
      continue;
    }
    base::DecodedChar c = base::decode_utf8(text, pos);
    if (!c.valid) {
      base::append_utf8(out, base::kReplacementChar);
    } else if (base::is_grapheme_extend(c.code_point) || !base::is_printable(c.code_point)) {
      append_code_point_escape(out, c.code_point);
    } else {
      out.append(text.data() + pos, c.length);
    }
    pos += c.length;
    run = pos;
  }
  out.append(text.data() + run, pos - run);
}

}  // namespace norle::json
