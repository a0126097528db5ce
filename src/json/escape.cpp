#include "norle/json/escape.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// For each byte: 0 when it is copied as it is, else the letter after the
// backslash ('u' for the \u00XX form).
constexpr std::array<char, 256> make_json_escapes() {
  std::array<char, 256> t{};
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
  std::uint64_t below_space = (w - kOnes * 0x20) & ~w;
  std::uint64_t q = w ^ (kOnes * '"');
  std::uint64_t quote = (q - kOnes) & ~q;
  std::uint64_t b = w ^ (kOnes * '\\');
  std::uint64_t backslash = (b - kOnes) & ~b;
  return ((below_space | quote | backslash) & kHighs) != 0;
}

void append_code_point_escape(std::string& out, char32_t c) {
  char buf[16];
  char* end = buf + sizeof buf;
  char* p = end;
  *--p = '}';
  do {
    *--p = kHex[c & 0xF];
    c >>= 4;
  } while (c != 0);
  out.append("\\u{", 3);
  out.append(p, end);
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (word_needs_escape(w)) break;
      p += 8;
    }
    if (end - p < 8) {
      // The last bytes as one word, padded with bytes that need no escape.
      std::uint64_t w = kOnes * 'a';
      std::memcpy(&w, p, static_cast<std::size_t>(end - p));
      if (!word_needs_escape(w)) break;
    }
    while (p < end && kJsonEscapes[static_cast<unsigned char>(*p)] == 0) ++p;
    if (p == end) break;
    out.append(run, p);
    auto byte = static_cast<unsigned char>(*p);
    char letter = kJsonEscapes[byte];
    if (letter == 'u') {
      char esc[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(esc, 6);
    } else {
      char esc[2] = {'\\', letter};
      out.append(esc, 2);
    }
    run = ++p;
  }
  out.append(run, end);
  out.push_back('"');
}

char* write_json_string(char* dst, std::string_view text) {
  *dst++ = '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (word_needs_escape(w)) break;
      p += 8;
    }
    while (p < end && kJsonEscapes[static_cast<unsigned char>(*p)] == 0) ++p;
    std::memcpy(dst, run, static_cast<std::size_t>(p - run));
    dst += p - run;
    if (p == end) break;
    auto byte = static_cast<unsigned char>(*p++);
    char letter = kJsonEscapes[byte];
    *dst++ = '\\';
    *dst++ = letter;
    if (letter == 'u') {
      dst[0] = '0';
      dst[1] = '0';
      dst[2] = kHex[byte >> 4];
      dst[3] = kHex[byte & 0xF];
      dst += 4;
    }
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
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '\t': out.append("\\t", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\0': out.append("\\0", 2); break;
        default: append_code_point_escape(out, byte); break;  // other Cc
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
