// The scalar layer of TextReader: whitespace, strings, numbers and
// literals, scanned a word at a time where runs allow.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "norle/base/ascii.h"
#include "norle/json/text_reader.h"

#if defined(__SSE2__)
#include "norle/base/utf8_block.h"
#include "string_stops.h"
#else
#include "norle/base/utf8.h"
#endif

namespace norle::json {
namespace {

inline unsigned char byte_at(const char* d, std::size_t i) {
  return static_cast<unsigned char>(d[i]);
}
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

}  // namespace

#if defined(__SSE2__)
// The UTF-8 check of a string's raw bytes, done block by block as the scan
// passes them. A run of raw bytes starts after the opening quote or an
// escape and ends at the next stop byte; since escapes decode to
// well-formed sequences, the decoded string is well-formed exactly when each
// run is.
class Utf8Check {
 public:
  // Sixteen bytes of a run; `high` has a bit per non-ASCII byte.
  void block(__m128i v, unsigned high) {
    if ((high | carry_) != 0) bad_ |= base::utf8_block::errors(prev_, v);
    prev_ = v;
    carry_ = high & base::utf8_block::kCarryLanes;
  }
  // The run ends at the stop byte in lane k, which is ASCII: a sequence cut
  // by it is flagged there.
  void stop(__m128i v, unsigned high, unsigned k) {
    const unsigned lanes = (2u << k) - 1;
    if (((high & lanes) | carry_) != 0) bad_ |= base::utf8_block::errors(prev_, v) & lanes;
    prev_ = _mm_setzero_si128();
    carry_ = 0;
  }
  bool ok(std::string_view /*decoded*/) const { return bad_ == 0; }

 private:
  __m128i prev_ = _mm_setzero_si128();  // the sixteen bytes before the next block
  unsigned carry_ = 0;                  // non-ASCII bytes among the last three of prev_
  unsigned bad_ = 0;
};

namespace {

// For a string that is only skipped.
struct NoUtf8Check {
  void block(__m128i, unsigned) {}
  void stop(__m128i, unsigned, unsigned) {}
};

// The sixteen bytes at d + q; those at n and past it are zeros, which stop
// a scan as control bytes do. Nothing is loaded past n.
inline __m128i load_block(const char* d, std::size_t q, std::size_t n) {
  if (q + 16 <= n) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + q));
  alignas(16) char tail[16] = {};
  std::memcpy(tail, d + q, n - q);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
}

// Advances q over the string bytes that need no attention (all but '"',
// '\\' and 0x00-0x1F), sixteen at a time, passing them to `check`; stops at
// n at the latest.
template <class Check>
inline std::size_t scan_plain(const char* d, std::size_t q, std::size_t n, Check& check) {
  for (;;) {
    const __m128i v = load_block(d, q, n);
    const unsigned stops = detail::string_stops(v);
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (stops != 0) {
      const auto k = static_cast<unsigned>(__builtin_ctz(stops));
      check.stop(v, high, k);
      return q + k;
    }
    check.block(v, high);
    q += 16;
  }
}

// A decoding step: stores the kBlock bytes at d + q to o (zeros for those
// past n), passes those before the first stop byte to `check` and returns
// that byte's lane, or kBlock when the block has none.
constexpr std::size_t kBlock = 16;
inline std::size_t copy_block(const char* d, std::size_t q, std::size_t n, char* o,
                              Utf8Check& check) {
  const __m128i v = load_block(d, q, n);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
  const unsigned stops = detail::string_stops(v);
  const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
  if (stops == 0) {
    check.block(v, high);
    return kBlock;
  }
  const auto k = static_cast<unsigned>(__builtin_ctz(stops));
  check.stop(v, high, k);
  return k;
}
#else
namespace {

// Bytes that end a plain run inside a string: '"', '\\' and 0x00-0x1F.
constexpr std::array<bool, 256> make_string_stops() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}
constexpr std::array<bool, 256> kStringStops = make_string_stops();

static_assert(std::endian::native == std::endian::little,
              "the word scans assume little-endian loads");

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Nonzero when a byte of `w` is zero, or below `n` (n <= 128).
inline std::uint64_t has_less(std::uint64_t w, std::uint64_t n) {
  return (w - kOnes * n) & ~w & kHighBits;
}
inline std::uint64_t has_zero(std::uint64_t w) { return has_less(w, 1); }

}  // namespace

// Without vector registers: the scan notes non-ASCII bytes, and a string
// that has any is checked whole once decoded.
class Utf8Check {
 public:
  void note(std::uint64_t high_bits) { high_ |= high_bits; }
  bool ok(std::string_view decoded) const { return high_ == 0 || base::is_valid_utf8(decoded); }

 private:
  std::uint64_t high_ = 0;
};

namespace {

struct NoUtf8Check {
  void note(std::uint64_t) {}
};

// The stop bytes of the eight bytes in `w`: the lowest flagged byte is
// exact, as borrows only run upwards from it.
inline std::uint64_t word_stops(std::uint64_t w) {
  return has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\')) | has_less(w, 0x20);
}

// Advances q over the string bytes that need no attention (all but '"',
// '\\' and 0x00-0x1F), eight at a time where it can, noting non-ASCII ones
// to `check`; stops at n at the latest.
template <class Check>
inline std::size_t scan_plain(const char* d, std::size_t q, std::size_t n, Check& check) {
  while (q + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, d + q, 8);
    if (const std::uint64_t stops = word_stops(w); stops != 0) {
      unsigned k = static_cast<unsigned>(__builtin_ctzll(stops)) / 8;
      check.note(w & ((std::uint64_t{1} << (8 * k)) - 1) & kHighBits);
      return q + k;
    }
    check.note(w & kHighBits);
    q += 8;
  }
  while (q < n && !kStringStops[byte_at(d, q)]) {
    check.note(byte_at(d, q) & 0x80);
    ++q;
  }
  return q;
}

// A decoding step: copies the bytes at d + q to o up to the first stop
// byte, the end of input or kBlock bytes, noting them to `check`; returns
// how many it copied.
constexpr std::size_t kBlock = 8;
inline std::size_t copy_block(const char* d, std::size_t q, std::size_t n, char* o,
                              Utf8Check& check) {
  if (q + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, d + q, 8);
    std::memcpy(o, &w, 8);
    const std::uint64_t stops = word_stops(w);
    if (stops == 0) {
      check.note(w & kHighBits);
      return kBlock;
    }
    unsigned k = static_cast<unsigned>(__builtin_ctzll(stops)) / 8;
    check.note(w & ((std::uint64_t{1} << (8 * k)) - 1) & kHighBits);
    return k;
  }
  std::size_t k = 0;
  for (; q + k < n && !kStringStops[byte_at(d, q + k)]; ++k) {
    check.note(byte_at(d, q + k) & 0x80);
    o[k] = d[q + k];
  }
  return k;
}
#endif

// The byte that each letter after '\\' stands for, or 0 ('u' and the
// letters that are no escape).
constexpr std::array<char, 256> make_simple_escapes() {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}
constexpr std::array<char, 256> kSimpleEscapes = make_simple_escapes();
inline bool is_simple_escape(char c) { return kSimpleEscapes[static_cast<unsigned char>(c)] != 0; }

// For a float literal that from_chars found out of range: true when its
// magnitude is too large, false when it is too small (rounds to zero).
bool too_large(std::string_view lit) {
  std::size_t i = lit[0] == '-' ? 1 : 0;
  std::size_t int_start = i;
  while (i < lit.size() && is_digit(lit[i])) ++i;
  std::size_t int_end = i;
  long long e10 = 0;
  bool nonzero = false;
  for (std::size_t k = int_start; k < int_end && !nonzero; ++k) {
    if (lit[k] != '0') {
      nonzero = true;
      e10 = static_cast<long long>(int_end - k) - 1;
    }
  }
  if (i < lit.size() && lit[i] == '.') {
    ++i;
    std::size_t frac_start = i;
    for (; i < lit.size() && is_digit(lit[i]); ++i) {
      if (!nonzero && lit[i] != '0') {
        nonzero = true;
        e10 = -static_cast<long long>(i - frac_start) - 1;
      }
    }
  }
  long long exp = 0;
  if (i < lit.size()) {  // 'e' or 'E'
    ++i;
    bool neg = lit[i] == '-';
    if (lit[i] == '-' || lit[i] == '+') ++i;
    for (; i < lit.size(); ++i) exp = std::min(exp * 10 + (lit[i] - '0'), 1'000'000'000LL);
    if (neg) exp = -exp;
  }
  return nonzero && e10 + exp > 0;
}

}  // namespace

Found Number::found() const {
  switch (kind) {
    case Kind::U64:
      return Found::unsigned_int(u);
    case Kind::I64:
      return Found::signed_int(i);
    case Kind::F64:
      break;
  }
  return Found::floating(f);
}

#if defined(__SSE2__)
namespace {

// A bit per byte of `v` that is JSON whitespace.
inline unsigned whitespace_mask(__m128i v) {
  const __m128i ws = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
  return static_cast<unsigned>(_mm_movemask_epi8(ws));
}

}  // namespace
#endif

int TextReader::skip_ws() {
  const char* d = src_.data();
  const std::size_t n = src_.size();
  std::size_t p = pos_;
#if defined(__SSE2__)
  // A line break and its indentation, as deep as a pretty text nests, in one
  // step of 32 bytes.
  for (; p + 32 <= n; p += 32) {
    const unsigned low = whitespace_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p)));
    const unsigned high =
        whitespace_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p + 16)));
    const std::uint32_t others = ~(low | high << 16);
    if (others != 0) {
      pos_ = p + static_cast<unsigned>(__builtin_ctz(others));
      return byte_at(d, pos_);
    }
  }
#endif
  for (; p < n; ++p) {
    const auto c = byte_at(d, p);
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      pos_ = p;
      return c;
    }
  }
  pos_ = n;
  return -1;
}

// --- Strings.

bool TextReader::hex4(std::size_t& q, std::uint32_t& value) {
  if (q + 4 > src_.size()) return fail_at(SyntaxCode::EofWhileParsingString, src_.size());
  int v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = base::hex_digit_value(static_cast<unsigned char>(src_[q + k]));
    ok &= h >= 0;
    v = v << 4 | (h & 0xF);
  }
  q += 4;
  if (!ok) return fail_at(SyntaxCode::InvalidEscape, q);
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool TextReader::check_escape(std::size_t& q) {
  const std::size_t n = src_.size();
  if (q + 1 >= n) return fail_at(SyntaxCode::EofWhileParsingString, n);
  char c = src_[q + 1];
  q += 2;
  if (c != 'u') return is_simple_escape(c) || fail_at(SyntaxCode::InvalidEscape, q);
  std::uint32_t cp = 0;
  if (!hex4(q, cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(SyntaxCode::LoneLeadingSurrogateInHexEscape, q);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    for (char want : {'\\', 'u'}) {
      if (q == n) return fail_at(SyntaxCode::EofWhileParsingString, n);
      if (src_[q] != want) return fail_at(SyntaxCode::UnexpectedEndOfHexEscape, q + 1);
      ++q;
    }
    std::uint32_t low = 0;
    if (!hex4(q, low)) return false;
    if (low < 0xDC00 || low > 0xDFFF)
      return fail_at(SyntaxCode::LoneLeadingSurrogateInHexEscape, q);
  }
  return true;
}

namespace {

inline std::uint32_t trusted_hex4(const char* p) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k)
    v = v << 4 |
        static_cast<std::uint32_t>(base::hex_digit_value(static_cast<unsigned char>(p[k])));
  return v;
}

// Writes the UTF-8 form of a valid code point at o; returns the end.
inline char* put_utf8(char* o, std::uint32_t cp) {
  if (cp < 0x80) {
    *o++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<char>(0xC0 | (cp >> 6));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (cp >> 12));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (cp >> 18));
    *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

// Decodes the \\u escape at esc (checked already, a surrogate pair taken
// whole) into o, moving o past what it wrote.
inline void decode_unicode_escape(const char* esc, char*& o) {
  std::uint32_t cp = trusted_hex4(esc + 2);
  if (cp >= 0xD800 && cp <= 0xDBFF)
    cp = 0x10000 + ((cp - 0xD800) << 10) + (trusted_hex4(esc + 8) - 0xDC00);
  o = put_utf8(o, cp);
}

}  // namespace

// The length of the string whose first byte is at `at` when it is at most
// 15 bytes of ASCII without escapes or control bytes and its closing quote
// follows; else -1.
inline int short_plain_length(const char* d, std::size_t at, std::size_t n) {
#if defined(__SSE2__)
  if (n < 16 || at > n - 16) return -1;
  // The first byte that is not plain ASCII must be the closing quote.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
  const unsigned stops =
      detail::string_stops(v) | static_cast<unsigned>(_mm_movemask_epi8(v)) | 0x10000u;
  const auto len = static_cast<unsigned>(__builtin_ctz(stops));
  return len < 16 && d[at + len] == '"' ? static_cast<int>(len) : -1;
#else
  for (std::size_t k = 0; k < 16 && at + k < n; ++k) {
    const auto c = byte_at(d, at + k);
    if (c == '"') return static_cast<int>(k);
    if (c >= 0x80 || kStringStops[c]) return -1;
  }
  return -1;
#endif
}

bool TextReader::peek_short_string(std::string_view& text) const {
  const std::size_t at = pos_ + 1;
  const int len = short_plain_length(src_.data(), at, src_.size());
  if (len < 0) return false;
  text = src_.substr(at, static_cast<std::size_t>(len));
  return true;
}

bool TextReader::read_string_view(std::string_view& out) {
  const char* d = src_.data();
  const std::size_t n = src_.size();
  const std::size_t start = pos_ + 1;
  Utf8Check utf8;
  const std::size_t q = scan_plain(d, start, n, utf8);
  if (q == n) return fail_at(SyntaxCode::EofWhileParsingString, n);
  if (d[q] == '\\') return read_escaped(start, q, utf8, out);
  if (d[q] != '"') return fail_at(SyntaxCode::ControlCharacterWhileParsingString, q + 1);
  out = src_.substr(start, q - start);
  pos_ = q + 1;
  return utf8.ok(out) || fail_at(SyntaxCode::InvalidUnicodeCodePoint, pos_);
}

// The string from `start` whose first escape is at `q`, its first run
// checked by `utf8`: decoded into the scratch buffer, whose whole size is
// room to write (it only grows), a block at a time; every escape and control
// byte is checked in order, as they come.
bool TextReader::read_escaped(std::size_t start, std::size_t q, Utf8Check& utf8,
                              std::string_view& out) {
  const char* d = src_.data();
  const std::size_t n = src_.size();
  // A step writes a whole block; an escape at most four bytes.
  constexpr std::size_t kRoom = kBlock + 4;
  std::size_t len = q - start;
  if (scratch_.size() < len + kRoom) scratch_.resize(std::max(2 * scratch_.size(), len + 64));
  // Held in locals: the stores into the buffer may alias the members.
  Utf8Check check = utf8;
  char* buf = scratch_.data();
  std::size_t room = scratch_.size();
  std::memcpy(buf, d + start, len);
  for (;;) {
    // At an escape.
    const char simple = q + 1 < n ? kSimpleEscapes[byte_at(d, q + 1)] : 0;
    if (simple != 0) {
      buf[len++] = simple;
      q += 2;
    } else {
      std::size_t after = q;
      if (!check_escape(after)) return false;
      char* o = buf + len;
      decode_unicode_escape(d + q, o);
      len = static_cast<std::size_t>(o - buf);
      q = after;
    }
    // The plain run after it.
    std::size_t k;
    do {
      if (room - len < kRoom) {
        scratch_.resize(2 * room);
        buf = scratch_.data();
        room = scratch_.size();
      }
      k = copy_block(d, q, n, buf + len, check);
      q += k;
      len += k;
    } while (k == kBlock);
    if (q >= n) return fail_at(SyntaxCode::EofWhileParsingString, n);
    if (d[q] == '"') break;
    if (d[q] != '\\') return fail_at(SyntaxCode::ControlCharacterWhileParsingString, q + 1);
  }
  out = std::string_view(buf, len);
  pos_ = q + 1;
  return check.ok(out) || fail_at(SyntaxCode::InvalidUnicodeCodePoint, pos_);
}

bool TextReader::read_string(std::string& out) {
  std::string_view text;
  if (!read_string_view(text)) return false;
  out.assign(text);
  return true;
}

bool TextReader::skip_string() {
  const char* d = src_.data();
  const std::size_t n = src_.size();
  std::size_t q = pos_ + 1;
  NoUtf8Check unchecked;
  for (;;) {
    q = scan_plain(d, q, n, unchecked);
    if (q == n) return fail_at(SyntaxCode::EofWhileParsingString, n);
    if (d[q] == '"') break;
    if (d[q] != '\\') return fail_at(SyntaxCode::ControlCharacterWhileParsingString, q + 1);
    if (q + 1 >= n) return fail_at(SyntaxCode::EofWhileParsingString, n);
    char c = d[q + 1];
    q += 2;
    if (c == 'u') {
      std::uint32_t ignored = 0;
      if (!hex4(q, ignored)) return false;
    } else if (!is_simple_escape(c)) {
      return fail_at(SyntaxCode::InvalidEscape, q);
    }
  }
  pos_ = q + 1;
  return true;
}

// --- Numbers and literals.

bool TextReader::scan_number(bool& is_float) {
  const char* d = src_.data();
  const std::size_t n = src_.size();
  std::size_t i = pos_;
  if (d[i] == '-') ++i;
  if (i == n) return fail_at(SyntaxCode::EofWhileParsingValue, n);
  if (d[i] == '0') {
    ++i;
    if (i < n && is_digit(d[i])) return fail_at(SyntaxCode::InvalidNumber, i + 1);
  } else if (is_digit(d[i])) {
    while (i < n && is_digit(d[i])) ++i;
  } else {
    return fail_at(SyntaxCode::InvalidNumber, i + 1);
  }
  is_float = false;
  if (i < n && d[i] == '.') {
    is_float = true;
    ++i;
    if (i == n) return fail_at(SyntaxCode::EofWhileParsingValue, n);
    if (!is_digit(d[i])) return fail_at(SyntaxCode::InvalidNumber, i + 1);
    while (i < n && is_digit(d[i])) ++i;
  }
  if (i < n && (d[i] == 'e' || d[i] == 'E')) {
    is_float = true;
    ++i;
    if (i < n && (d[i] == '+' || d[i] == '-')) ++i;
    if (i == n) return fail_at(SyntaxCode::EofWhileParsingValue, n);
    if (!is_digit(d[i])) return fail_at(SyntaxCode::InvalidNumber, i + 1);
    while (i < n && is_digit(d[i])) ++i;
  }
  pos_ = i;
  return true;
}

bool TextReader::read_number(Number& out) {
  const char* d = src_.data();
  const std::size_t start = pos_;
  bool is_float = false;
  if (!scan_number(is_float)) return false;
  if (!is_float) {
    bool negative = d[start] == '-';
    std::size_t i = start + (negative ? 1 : 0);
    // At most 19 digits always fit; 20 may.
    if (pos_ - i <= 20) {
      std::uint64_t v = 0;
      bool overflow = false;
      for (; i < pos_; ++i) {
        auto digit = static_cast<unsigned>(d[i] - '0');
        overflow |= __builtin_mul_overflow(v, 10, &v);
        overflow |= __builtin_add_overflow(v, digit, &v);
      }
      if (!overflow && !negative) {
        out.kind = Number::Kind::U64;
        out.u = v;
        return true;
      }
      if (!overflow && v != 0 && v <= std::uint64_t{1} << 63) {
        out.kind = Number::Kind::I64;
        out.i = static_cast<std::int64_t>(0 - v);
        return true;
      }
    }
  }
  double v = 0;
  auto res = std::from_chars(d + start, d + pos_, v);
  if (res.ec == std::errc::result_out_of_range) {
    if (too_large(src_.substr(start, pos_ - start)))
      return fail_at(SyntaxCode::NumberOutOfRange, pos_);
    v = d[start] == '-' ? -0.0 : 0.0;
  }
  out.kind = Number::Kind::F64;
  out.f = v;
  return true;
}

bool TextReader::skip_number() {
  bool is_float = false;
  return scan_number(is_float);
}

bool TextReader::read_u128(unsigned __int128& out) {
  const char* d = src_.data();
  const std::size_t n = src_.size();
  if (pos_ == n) return fail_at(SyntaxCode::EofWhileParsingValue, n);
  if (d[pos_] == '-') return fail_syntax_peek(SyntaxCode::NumberOutOfRange);
  if (!is_digit(d[pos_])) return fail_syntax_peek(SyntaxCode::InvalidNumber);
  if (d[pos_] == '0') {
    ++pos_;
    if (pos_ < n && is_digit(d[pos_])) return fail_syntax_peek(SyntaxCode::InvalidNumber);
    out = 0;
    return true;
  }
  unsigned __int128 v = 0;
  bool overflow = false;
  for (; pos_ < n && is_digit(d[pos_]); ++pos_) {
    overflow |= __builtin_mul_overflow(v, 10, &v);
    overflow |= __builtin_add_overflow(v, static_cast<unsigned>(d[pos_] - '0'), &v);
  }
  if (overflow) return fail_at(SyntaxCode::NumberOutOfRange, pos_);
  out = v;
  return true;
}

bool TextReader::read_literal(std::string_view word) {
  const std::size_t n = src_.size();
  ++pos_;
  for (char want : word.substr(1)) {
    if (pos_ == n) return fail_at(SyntaxCode::EofWhileParsingValue, n);
    if (src_[pos_] != want) return fail_at(SyntaxCode::ExpectedIdent, pos_ + 1);
    ++pos_;
  }
  return true;
}

bool TextReader::read_null() { return read_literal("null"); }

bool TextReader::read_bool(bool& out) {
  out = src_[pos_] == 't';
  return read_literal(out ? "true" : "false");
}

}  // namespace norle::json
