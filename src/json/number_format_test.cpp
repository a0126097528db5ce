/*
 * Checks the exact text of integers and floats at the edges where their form changes. Each
 * expectation goes through text(), which calls one append function on an empty string and returns
 * what it wrote. The float tests cover the switch between plain and exponent notation,
 * single-precision digits and the spelling of non-finite values.
 */
#include "norle/json/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace norle::json {
namespace {

// type_identity_t keeps the function argument out of deduction, so V comes from v alone and then
// picks the overload: 0.1f selects the float version of append_float.
template <class V>
std::string text(void (*f)(std::string&, std::type_identity_t<V>), V v) {
  std::string out;
  f(out, v);
  return out;
}

// Zero and the extremes of each width, plus 2^64, the first value that needs more than 64 bits.
TEST(NumberFormat, Integers) {
  EXPECT_EQ(text(append_u64, std::uint64_t{0}), "0");
  EXPECT_EQ(text(append_u64, std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(text(append_i64, std::int64_t{-1}), "-1");
  EXPECT_EQ(text(append_i64, std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(text(append_u128, static_cast<unsigned __int128>(0)), "0");
  EXPECT_EQ(text(append_u128, ~static_cast<unsigned __int128>(0)),
            "340282366920938463463374607431768211455");
  EXPECT_EQ(text(append_u128, static_cast<unsigned __int128>(1) << 64), "18446744073709551616");
}

TEST(NumberFormat, DoubleLayout) {
  struct Case {
    double v;
    const char* out;
  };
  // The edges of plain notation are exponents -5 and 15: 0.00001 and 1e15 stay plain, 0.000001 and
  // 1e16 do not. Negative zero keeps its sign.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {2.0, "2.0"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {0.000012345, "0.000012345"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {1e21, "1e21"},
      {1e100, "1e100"},
      {1.5e-7, "1.5e-7"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {-2.5, "-2.5"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-1e-300, "-1e-300"},
  };
  // Both functions must agree here because they differ only for non-finite values.
  for (const Case& c : cases) {
    EXPECT_EQ(text(append_float, c.v), c.out);
    EXPECT_EQ(text(append_json_float, c.v), c.out);
  }
}

TEST(NumberFormat, FloatUsesSinglePrecisionDigits) {
  EXPECT_EQ(text(append_float, 0.1f), "0.1");
  EXPECT_EQ(text(append_json_float, 0.1f), "0.1");
  // 2^24 has eight significant digits, all of which must survive.
  EXPECT_EQ(text(append_json_float, 16777216.0f), "16777216.0");
  EXPECT_EQ(text(append_json_float, 1e16f), "1e16");
}

TEST(NumberFormat, NonFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(text(append_json_float, inf), "null");
  EXPECT_EQ(text(append_json_float, -inf), "null");
  EXPECT_EQ(text(append_json_float, nan), "null");
  // The cast selects the float overload, which must also write null.
  EXPECT_EQ(text(append_json_float, static_cast<float>(nan)), "null");
  EXPECT_EQ(text(append_float, nan), "NaN");
  EXPECT_EQ(text(append_float, -inf), "-inf");
}

TEST(NumberFormat, DiagnosticF32) {
  struct Case {
    float v;
    const char* out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The lower edge lies one decade higher than in DoubleLayout: 0.0001f stays plain and 0.00005f
  // becomes "5e-5".
  const Case cases[] = {
      {1.0f, "1.0"},
      {0.25f, "0.25"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.0001f, "0.0001"},
      {0.00005f, "5e-5"},
      {0.000025f, "2.5e-5"},
      {1e16f, "1e16"},
      {1e15f, "1000000000000000.0"},
      {-3.5e20f, "-3.5e20"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(append_diag_f32, c.v), c.out) << c.out;
}

}  // namespace
}  // namespace norle::json
