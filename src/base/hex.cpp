/*
 * Writes bytes as lower-case hex and reads hex of either case into a buffer of known size. With
 * SSE2, decoding takes 32 digits at a time and leaves the rest to a scalar loop; without it, that
 * loop does everything. Both must accept the same digits.
 */
#include "norle/base/hex.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "norle/base/ascii.h"

namespace norle::base {
namespace {

#if defined(__SSE2__)
// The nibble values of sixteen digits, or false when one is no digit.
inline bool nibbles16(const char* p, __m128i& out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bytes below '0' wrap to large unsigned values ('/' becomes 255), so one comparison with 9
  // checks both ends of the range.
  const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  // Setting bit 0x20 folds capitals onto small letters: 'F' and 'f' both give 5.
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  if (_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) != 0xFFFF) return false;
  out = _mm_or_si128(_mm_and_si128(is_digit, digit),
                     _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  return true;
}

// Pairs of nibbles (high first) as eight bytes in the low half of 16 lanes.
inline __m128i pair_nibbles(__m128i n) {
  // The first digit of a pair is the low byte of its lane: "A3" is 0x030A and becomes 0xA0 | 0x03.
  // Results stay below 256, so the later pack does not saturate.
  const __m128i high = _mm_slli_epi16(_mm_and_si128(n, _mm_set1_epi16(0x00FF)), 4);
  return _mm_or_si128(high, _mm_srli_epi16(n, 8));
}
#endif

}  // namespace

// `out` needs room for two characters per byte; no NUL is added.
void hex_encode_to(std::span<const std::uint8_t> bytes, char* out) {
  for (std::uint8_t b : bytes) {
    *out++ = kLowerHexDigits[b >> 4];
    *out++ = kLowerHexDigits[b & 0x0F];
  }
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2, '\0');
  hex_encode_to(bytes, out.data());
  return out;
}

std::string hex_encode(std::string_view bytes) {
  return hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A wrong length fails before anything is written, but after a bad digit `out` may hold the bytes
// decoded before it.
bool hex_decode_to(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() != 2 * out.size()) return false;
  const char* p = text.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= out.size(); i += 16, p += 32) {
    __m128i a, b;
    if (!nibbles16(p, a) || !nibbles16(p + 16, b)) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i),
                     _mm_packus_epi16(pair_nibbles(a), pair_nibbles(b)));
  }
#endif
  for (; i < out.size(); ++i, p += 2) {
    const int high = hex_digit_value(static_cast<unsigned char>(p[0]));
    const int low = hex_digit_value(static_cast<unsigned char>(p[1]));
    // A bad digit is -1, with all bits set, so the OR is negative if either one is bad.
    if ((high | low) < 0) return false;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace norle::base
