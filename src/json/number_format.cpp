/*
 * Appends numbers as decimal text to a caller's string. Integers are converted directly. A float
 * first passes append_non_finite, which ends the call for NaN and the infinities; otherwise
 * shortest splits it into digits and an exponent, and append_layout chooses plain or exponent
 * notation from them. The public float functions differ in how they spell non-finite values and in
 * the lowest exponent kept plain.
 */
#include "norle/json/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace norle::json {
namespace {

// Shortest round-trip digits of a finite value: sign, significant digits
// without the point, and the decimal exponent of the first digit.
struct Decimal {
  bool negative = false;
  // Not null-terminated: count gives the length.
  char digits[24];
  int count = 0;
  int exponent = 0;
};

// F selects the precision of the digits: 0.1f gives "1" with exponent -1, where the same value
// widened to double would need many more digits.
template <class F>
Decimal shortest(F v) {
  char buf[48];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  // "-d.ddde-XX" or "de+XX"
  Decimal d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  // "-2.5e+00" leaves digits "25", count 2, exponent 0.
  while (*p != 'e') {
    if (*p != '.') d.digits[d.count++] = *p;
    ++p;
  }
  ++p;
  bool neg_exp = *p == '-';
  ++p;
  int e = 0;
  for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  d.exponent = neg_exp ? -e : e;
  return d;
}

// Lays out `d` in plain notation when lo <= exponent <= hi (or the value is
// zero), else in exponent notation.
void append_layout(std::string& out, const Decimal& d, int lo, int hi) {
  char buf[64];
  char* p = buf;
  if (d.negative) *p++ = '-';
  // Zero has exponent 0, so it takes the first branch and keeps its sign: "-0.0".
  const bool zero = d.count == 1 && d.digits[0] == '0';
  const int e = d.exponent;
  if (zero || (e >= lo && e <= hi)) {
    if (e >= 0) {
      int whole = e + 1;
      // Pads with zeros when the digits run out: 1e15 has one digit and whole = 16, so 15 zeros
      // follow.
      for (int i = 0; i < whole; ++i) *p++ = i < d.count ? d.digits[i] : '0';
      *p++ = '.';
      if (d.count > whole) {
        std::memcpy(p, d.digits + whole, d.count - whole);
        p += d.count - whole;
      } else {
        *p++ = '0';
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      // 0.000012345 has exponent -5, so four zeros precede "12345".
      for (int i = 0; i < -e - 1; ++i) *p++ = '0';
      std::memcpy(p, d.digits, d.count);
      p += d.count;
    }
  } else {
    *p++ = d.digits[0];
    if (d.count > 1) {
      *p++ = '.';
      std::memcpy(p, d.digits + 1, d.count - 1);
      p += d.count - 1;
    }
    *p++ = 'e';
    // Integer to_chars writes no plus sign or padding, hence "1e16" and "1e-6".
    p = std::to_chars(p, buf + sizeof buf, e).ptr;
  }
  out.append(buf, p);
}

// Returns true when it has written the value, so the caller must skip the layout.
template <class F>
bool append_non_finite(std::string& out, F v, bool as_null) {
  if (std::isfinite(v)) return false;
  if (as_null)
    out.append("null", 4);
  else if (std::isnan(v))
    out.append("NaN", 3);
  else
    out.append(v < 0 ? "-inf" : "inf");
  return true;
}

}  // namespace

void append_u64(std::string& out, std::uint64_t v) {
  char buf[20];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void append_i64(std::string& out, std::int64_t v) {
  // The minimum, sign included, fills exactly 20 characters.
  char buf[20];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void append_u128(std::string& out, unsigned __int128 v) {
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = end;
  // Fills the buffer from its end; testing after the first digit makes zero "0".
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  out.append(p, end);
}

void append_float(std::string& out, double v) {
  if (!append_non_finite(out, v, false)) append_layout(out, shortest(v), -5, 15);
}

void append_float(std::string& out, float v) {
  if (!append_non_finite(out, v, false)) append_layout(out, shortest(v), -5, 15);
}

void append_json_float(std::string& out, double v) {
  if (!append_non_finite(out, v, true)) append_layout(out, shortest(v), -5, 15);
}

void append_json_float(std::string& out, float v) {
  if (!append_non_finite(out, v, true)) append_layout(out, shortest(v), -5, 15);
}

// The bound of -4 turns 0.00005f into "5e-5", where append_float writes "0.00005".
void append_diag_f32(std::string& out, float v) {
  if (!append_non_finite(out, v, false)) append_layout(out, shortest(v), -4, 15);
}

}  // namespace norle::json
