/*
 * Turns bytes into padded base64 text and back, accepting only the exact text the encoder would
 * produce. Encoding indexes one alphabet string; decoding uses a table built from that same string
 * at compile time, so the two cannot drift apart. The decoder settles length and padding first,
 * runs through all groups but the last, where '=' is refused, then treats the last group on its
 * own. Finding the offset of a bad character is left to a second scan, made only on failure.
 */
#include "norle/base/base64.h"

#include <array>
#include <cstdint>

#include "describe_byte.h"

namespace norle::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Real values end at 63, so 0xFF cannot clash with one.
constexpr std::uint8_t kInvalid = 0xFF;

// The value of each alphabet byte; kInvalid for every other byte.
constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kInvalid);
  // Stops at 64, short of the string's closing NUL, so a zero byte stays invalid.
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}();

// Without the cast, a byte such as 0xC3 would be a negative index where char is signed.
std::uint8_t value_of(char c) { return kValues[static_cast<unsigned char>(c)]; }

// The error for the first byte of text[from, to) that is not in the alphabet.
Error bad_character(std::string_view text, std::size_t from, std::size_t to) {
  // The caller must already know that the range holds a bad byte: the scan stops on it, and
  // text[i] is read without another check.
  std::size_t i = from;
  while (i < to && value_of(text[i]) != kInvalid) ++i;
  // '=' has no value in the table either, so padding in the wrong place ends up here: "Zm=v"
  // reports offset 2.
  if (text[i] == '=') {
    return Error("invalid base64 padding at offset " + std::to_string(i));
  }
  return Error("invalid base64 character " + describe_byte(text[i]) + " at offset " +
               std::to_string(i));
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  std::string out((n + 2) / 3 * 4, '\0');
  char* p = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // "foo" gives v = 0x666F6F, whose top six bits are 25, 'Z'. v stays below 2^24, so v >> 18
    // needs no mask.
    std::uint32_t v = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 0x3F];
    p[2] = kAlphabet[(v >> 6) & 0x3F];
    p[3] = kAlphabet[v & 0x3F];
    p += 4;
  }
  // One byte fills one character and two bits of the next: "f" gives 25 and 32, hence "Zg==".
  if (n - i == 1) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 0x3F];
    p[2] = '=';
    p[3] = '=';
  } else if (n - i == 2) {
    std::uint32_t v = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8;
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 0x3F];
    p[2] = kAlphabet[(v >> 6) & 0x3F];
    p[3] = '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  const std::size_t n = text.size();
  if (n % 4 != 0) {
    return Error("invalid base64 length " + std::to_string(n) + ": not a multiple of 4");
  }
  // Must come before the reads of text[n - 1] and text[n - 2] and before n - 4, which would wrap.
  if (n == 0) return std::string();

  std::size_t padding = 0;
  // At most two '=' count as padding, so in "A===" the first one is taken as data and refused at
  // offset 1.
  if (text[n - 1] == '=') padding = text[n - 2] == '=' ? 2 : 1;
  std::string out(n / 4 * 3 - padding, '\0');
  char* p = out.data();

  // Every group but the last holds four data characters.
  const std::size_t last = n - 4;
  for (std::size_t i = 0; i < last; i += 4) {
    std::uint8_t a = value_of(text[i]), b = value_of(text[i + 1]);
    std::uint8_t c = value_of(text[i + 2]), d = value_of(text[i + 3]);
    if (((a | b | c | d) & 0x80) != 0) {  // kInvalid has the top bit set
      return bad_character(text, i, i + 4);
    }
    std::uint32_t v = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
    p[0] = static_cast<char>(v >> 16);
    p[1] = static_cast<char>(v >> 8);
    p[2] = static_cast<char>(v);
    p += 3;
  }

  // The last group: 4 - padding data characters, then the padding.
  const std::size_t data_end = n - padding;
  std::uint32_t v = 0;
  for (std::size_t i = last; i < data_end; ++i) {
    std::uint8_t x = value_of(text[i]);
    if (x == kInvalid) return bad_character(text, i, data_end);
    v = v << 6 | x;
  }
  // Moves the bits to where a full group would have them: "Zg==" gives 0x660, shifted by 12 to
  // 0x660000.
  v <<= 6 * padding;
  // One '=' leaves 16 data bits and two leave 8; the rest must be zero, or several texts would
  // decode to the same bytes. "Zh==" gives 0x661000, and its 0x1000 is refused.
  const std::uint32_t unused_bits = padding == 0 ? 0 : padding == 1 ? 0x00FF : 0xFFFF;
  if ((v & unused_bits) != 0) {
    return Error("invalid base64 padding: unused bits of the character at offset " +
                 std::to_string(data_end - 1) + " are not zero");
  }
  p[0] = static_cast<char>(v >> 16);
  // `out` was sized without the padded bytes, so they must not be written.
  if (padding < 2) p[1] = static_cast<char>(v >> 8);
  if (padding < 1) p[2] = static_cast<char>(v);
  return out;
}

}  // namespace norle::base
