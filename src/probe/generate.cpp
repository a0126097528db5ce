/*
 * Produces the leaf values that the templates in the header put into fields, and free-form JSON
 * trees. Each leaf tosses a coin between a table of awkward values and a random draw, so edge
 * cases turn up often even in short runs. Everything draws from the one engine rng_, so adding,
 * removing or reordering a draw changes all values that follow for the same seed.
 */
#include "generate.h"

#include <iterator>

#include "norle/base/utf8.h"

namespace norle::probe {

namespace {

// Code points that exercise the escapes of JSON and of the diagnostic text.
constexpr char32_t kCodePoints[] = {U'a',  U'Z',  U'0',  U' ',   U'"',   U'\\',   U'/',    U'\'',
                                    U'\t', U'\n', U'\r', 0x08,   0x0B,   0x00,    0x1F,    0x7F,
                                    0xA0,  0xE9,  0x301, 0x2028, 0xFEFF, 0x1F600, 0x10FFFF};

}  // namespace

// Gives 0 to 7 code points, at most 28 bytes of UTF-8. The result may be empty or hold a zero
// byte, so use its size and not a terminator.
std::string Generator::text() {
  std::string out;
  const std::uint64_t n = below(8);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (coin())
      out.push_back(static_cast<char>('a' + below(26)));
    else
      base::append_utf8(out, kCodePoints[below(std::size(kCodePoints))]);
  }
  return out;
}

std::uint64_t Generator::u64() {
  static constexpr std::uint64_t kEdges[] = {
      0, 1, 9, 10, 4294967295u, 4294967296u, 9223372036854775807u, 18446744073709551615u};
  // Shifting by 0 to 63 bits spreads the values over all magnitudes; unshifted, half of them would
  // be 2^63 or more. A shift of 64 would be undefined.
  return coin() ? kEdges[below(std::size(kEdges))] : rng_() >> below(64);
}

float Generator::f32() {
  // All values are finite: JSON has no form for NaN or infinity, and NaN would not compare equal
  // after a round trip.
  static constexpr float kValues[] = {0.0f,  -0.0f,   1.0f,  0.25f,   0.1f,
                                      1e-5f, 3.4e38f, 1e16f, -2.5e-5f};
  return coin() ? kValues[below(std::size(kValues))]
                : std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng_);
}

double Generator::f64() {
  static constexpr double kValues[] = {0.0, 1.0, 0.5, 1e21, 1e-7, 1.8446744073709552e19, -3.25};
  return coin() ? kValues[below(std::size(kValues))]
                : std::uniform_real_distribution<double>(-1e9, 1e9)(rng_);
}

json::Value Generator::value(int depth) {
  // From depth 3 on the two container cases are out of reach, which ends the recursion: starting
  // at 0, containers nest at most three deep.
  switch (below(depth >= 3 ? 6 : 8)) {
    case 0:
      return json::Value();
    case 1:
      return json::Value(coin());
    case 2:
      return json::Value(u64());
    case 3:
      // Ranges from -1 to -1000000; zero and positive integers come from the case above.
      return json::Value(-static_cast<std::int64_t>(below(1000000)) - 1);
    case 4:
      return json::Value(f64());
    case 5:
      return json::Value(text());
    case 6: {
      json::Array a;
      for (std::uint64_t n = below(4); n > 0; --n) a.push_back(value(depth + 1));
      return json::Value(std::move(a));
    }
    default: {
      json::Object o;
      // A repeated key overwrites the earlier value, so the object may end up with fewer than n
      // members.
      for (std::uint64_t n = below(4); n > 0; --n) o.insert_or_assign(text(), value(depth + 1));
      return json::Value(std::move(o));
    }
  }
}

}  // namespace norle::probe
