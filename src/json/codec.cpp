/*
 * Converts a parsed number to the nearest float, settling doubles beyond the float range by
 * comparison because casting them is undefined in C++.
 */
#include "norle/json/codec.h"

#include <cmath>

namespace norle::json::detail {

float nearest_f32(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64:
      return static_cast<float>(n.u);
    case Number::Kind::I64:
      return static_cast<float>(n.i);
    case Number::Kind::F64:
      break;
  }
  constexpr float kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and 2^128: from here on, infinity.
  constexpr double kToInfinity = 0x1p128 - 0x1p103;
  double a = std::fabs(n.f);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (a >= kToInfinity) return n.f > 0 ? kInf : -kInf;
  // Below the halfway point the nearest float is still the largest one, as for 3.402823567e38.
  if (a > kMax) return n.f > 0 ? kMax : -kMax;
  return static_cast<float>(n.f);
}

}  // namespace norle::json::detail
