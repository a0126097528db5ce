// The bytes that end a plain run of a JSON string ('"', '\\' and the
// control bytes 0x00-0x1F), found sixteen at a time by the string scanners
// and writers of this library.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace norle::json::detail {

// A bit per byte of `v` that is '"', '\\' or below 0x20.
inline unsigned string_stops(__m128i v) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  const __m128i quote_or_backslash =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quote_or_backslash, control)));
}

}  // namespace norle::json::detail
#endif
