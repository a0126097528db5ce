// UTF-8 well-formedness of sixteen bytes at a time, for scanners that hold
// the bytes in a vector register already.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace norle::base::utf8_block {

namespace detail {
inline __m128i splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
// High bit set where a byte is at least 0x80 + c (a saturating subtract).
inline __m128i from(__m128i v, unsigned char c) { return _mm_subs_epu8(v, splat(c)); }
inline __m128i equal(__m128i v, unsigned char c) { return _mm_cmpeq_epi8(v, splat(c)); }
}  // namespace detail

// A bit per byte of `v` that breaks well-formedness, given the sixteen bytes
// before it (`prev`; zeros, or any ASCII, at the start of a text): a
// continuation byte where no lead byte calls for one or the reverse, a byte
// that never occurs (C0, C1, F5..FF), a second byte outside the narrower
// range after E0, ED, F0 and F4. A sequence cut short is flagged at the
// first byte after the cut, so a text is checked to its end by one more
// block of zeros. Branch-free: a mix of sequence lengths costs no
// mispredictions. Only the high bit of each lane is computed where that is
// all the final mask reads.
inline unsigned errors(__m128i prev, __m128i v) {
  using namespace detail;
  const __m128i p1 = _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(prev, 15));
  const __m128i p2 = _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(prev, 14));
  const __m128i p3 = _mm_or_si128(_mm_slli_si128(v, 3), _mm_srli_si128(prev, 13));
  // After a lead byte of two, three or four bytes (C0.., E0.., F0..).
  const __m128i wanted = _mm_or_si128(_mm_or_si128(from(p1, 0x40), from(p2, 0x60)), from(p3, 0x70));
  const __m128i continuation = _mm_andnot_si128(_mm_add_epi8(v, v), v);  // bit 7 set, bit 6 clear
  __m128i err = _mm_xor_si128(wanted, continuation);
  err = _mm_or_si128(err, _mm_or_si128(from(v, 0x75), equal(_mm_and_si128(v, splat(0xFE)), 0xC0)));
  const __m128i from_a0 = from(v, 0x20);
  const __m128i from_90 = from(v, 0x10);
  err = _mm_or_si128(err, _mm_andnot_si128(from_a0, equal(p1, 0xE0)));
  err = _mm_or_si128(err, _mm_and_si128(from_a0, equal(p1, 0xED)));
  err = _mm_or_si128(err, _mm_andnot_si128(from_90, equal(p1, 0xF0)));
  err = _mm_or_si128(err, _mm_and_si128(from_90, equal(p1, 0xF4)));
  return static_cast<unsigned>(_mm_movemask_epi8(err));
}

// The bytes of `prev` that can call for bytes of the next block: its last three.
inline constexpr unsigned kCarryLanes = 0xE000;

}  // namespace norle::base::utf8_block
#endif
