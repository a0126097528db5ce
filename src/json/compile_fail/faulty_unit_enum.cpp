// Unit-enum descriptions that must not compile; the build's tests compile
// this file once per case and expect the description check's message.
#include "norle/json/describe.h"

namespace check {

enum class Colour : unsigned char { Red, Green, Blue };

constexpr auto describe(norle::json::Tag<Colour>) {
  using C = Colour;
  return norle::json::schema::unit_enum<C>("Colour", {
    {C::Red, "red", "Red"},
#if defined(CASE_MISSING_MIDDLE)
        {C::Blue, "blue", "Blue"},
#elif defined(CASE_MISSING_LAST)
      {C::Green, "green", "Green"},
#elif defined(CASE_TWICE)
      {C::Green, "green", "Green"},
      {C::Green, "green2", "Green"},
#elif defined(CASE_SAME_WIRE)
      {C::Green, "green", "Green"},
      {C::Blue, "green", "Blue"},
#else
      {C::Blue, "blue", "Blue"},
      {C::Green, "green", "Green"},
#endif
  });
}

constexpr auto& kDescription = norle::json::description<Colour>;
static_assert(kDescription.index_of(Colour::Red) == 0);

}  // namespace check
