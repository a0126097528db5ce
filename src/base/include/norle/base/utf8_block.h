// UTF-8 well-formedness of sixteen bytes at a time, for scanners that hold
// the bytes in a vector register already.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace norle::base::utf8_block {

namespace detail {
inline __m128i splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
inline __m128i at_least(__m128i v, unsigned char c) { return _mm_cmpeq_epi8(_mm_max_epu8(v, splat(c)), v); }
inline __m128i below(__m128i v, unsigned char c) {
  return _mm_cmpeq_epi8(_mm_min_epu8(v, splat(static_cast<unsigned char>(c - 1))), v);
}
inline __m128i equal(__m128i v, unsigned char c) { return _mm_cmpeq_epi8(v, splat(c)); }
}  // namespace detail

// A bit per byte of `v` that breaks well-formedness, given the sixteen bytes
// before it (`prev`; zeros, or any ASCII, at the start of a text): a
// continuation byte where no lead byte calls for one or the reverse, a byte
// that never occurs (C0, C1, F5..FF), a second byte outside the narrower
// range after E0, ED, F0 and F4. A sequence cut short is flagged at the
// first byte after the cut, so a text is checked to its end by one more
// block of zeros. Branch-free: a mix of sequence lengths costs no
// mispredictions.
inline unsigned errors(__m128i prev, __m128i v) {
  using namespace detail;
  const __m128i p1 = _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(prev, 15));
  const __m128i p2 = _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(prev, 14));
  const __m128i p3 = _mm_or_si128(_mm_slli_si128(v, 3), _mm_srli_si128(prev, 13));
  const __m128i wanted = _mm_or_si128(_mm_or_si128(at_least(p1, 0xC0), at_least(p2, 0xE0)), at_least(p3, 0xF0));
  const __m128i continuation = _mm_cmplt_epi8(v, splat(0xC0));  // signed: 0x80..0xBF
  __m128i err = _mm_xor_si128(wanted, continuation);
  err = _mm_or_si128(err, _mm_or_si128(at_least(v, 0xF5), equal(_mm_and_si128(v, splat(0xFE)), 0xC0)));
  err = _mm_or_si128(err, _mm_and_si128(equal(p1, 0xE0), below(v, 0xA0)));
  err = _mm_or_si128(err, _mm_and_si128(equal(p1, 0xED), at_least(v, 0xA0)));
  err = _mm_or_si128(err, _mm_and_si128(equal(p1, 0xF0), below(v, 0x90)));
  err = _mm_or_si128(err, _mm_and_si128(equal(p1, 0xF4), at_least(v, 0x90)));
  return static_cast<unsigned>(_mm_movemask_epi8(err));
}

// The bytes of `prev` that can call for bytes of the next block: its last three.
inline constexpr unsigned kCarryLanes = 0xE000;

}  // namespace norle::base::utf8_block
#endif
