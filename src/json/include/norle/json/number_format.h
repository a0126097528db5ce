// Decimal text of integers and floats, as the JSON writers, the error texts
// and the diagnostic text write them. Everything appends to `out`.
#pragma once

#include <cstdint>
#include <string>

namespace norle::json {

// Decimal digits, '-' for negatives, no leading zeros; 0 is "0".
void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);
void append_u128(std::string& out, unsigned __int128 v);

// The float layout of JSON text and of "floating point `<x>`" error texts:
// the shortest digits that read back to the same value; with e the decimal
// exponent of the first digit, plain notation with at least one digit after
// the point when -5 <= e <= 15 ("1.0", "0.5", "0.00001",
// "1000000000000000.0"), otherwise the first digit, "." and the remaining
// digits if any, "e" and the exponent without '+' ("1e16", "1.5e-7",
// "1.8446744073709552e19"). Negative zero is "-0.0". The float overload
// takes the shortest digits of the single-precision value.
// Not-a-number and the infinities are written "NaN", "inf" and "-inf".
void append_float(std::string& out, double v);
void append_float(std::string& out, float v);

// As append_float, but not-a-number and the infinities are written "null":
// the number of a JSON writer.
void append_json_float(std::string& out, double v);
void append_json_float(std::string& out, float v);

// The diagnostic layout of a single-precision number: as append_float, but
// plain notation for zero and for 1e-4 <= |v| < 1e16 ("1.0", "0.25"), else
// exponent notation ("1e16", "5e-5", "2.5e-5"); "NaN", "inf", "-inf".
void append_diag_f32(std::string& out, float v);

}  // namespace norle::json
