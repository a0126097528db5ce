// UTC instants with nanosecond resolution, their RFC 3339 text and local
// time formatting.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::base {

// A moment in UTC: whole seconds since the Unix epoch plus nanoseconds.
//
// A leap second is held as second 59 of its minute with nanos() of
// 1000000000 or more; it orders after that second and before the next
// minute, and is written as second 60. Otherwise nanos() is below 1e9.
//
// Instants from parse_rfc3339() lie in the years -262143 to 262142.
class Timestamp {
 public:
  // The Unix epoch, 1970-01-01T00:00:00Z.
  constexpr Timestamp() = default;

  // Requires nanos < 1000000000, or < 2000000000 for a leap second (then
  // seconds must be second 59 of a minute).
  static Timestamp from_unix(std::int64_t seconds, std::uint32_t nanos);

  // The system clock's current time.
  static Timestamp now();

  // Reads an RFC 3339 date and time with any offset and converts it to UTC.
  //
  // Accepted: date "YYYY-MM-DD", then "T", "t" or a blank, time "HH:MM:SS",
  // an optional fraction ("." and digits; digits past the ninth are
  // ignored), then "Z", "z", "UTC" in any case, or "+HH:MM" / "-HH:MM"
  // (also U+2212 as minus) with the colon optional. The year takes up to
  // four digits, or any number after an explicit sign; the other fields
  // take one or two digits. White space is allowed before every number,
  // "-" and ":", before the offset, between the offset's hours and minutes,
  // and after the end. Second 60 is a leap second.
  //
  // On failure the error's message is one of "input contains invalid
  // characters", "premature end of input", "trailing input", "input is out
  // of range" (a field, the date or the offset past its limits) or "no
  // possible date and time matching input" (the UTC moment is past the
  // supported years).
  static Result<Timestamp> parse_rfc3339(std::string_view text);

  std::int64_t unix_seconds() const { return seconds_; }
  std::uint32_t nanos() const { return nanos_; }

  // "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z": the fraction only when
  // the nanoseconds are not zero, with 3 digits for whole milliseconds, 6
  // for whole microseconds, else 9. A year outside 0 to 9999 has a sign and
  // at least four digits.
  std::string to_rfc3339() const;

  // The moment in the machine's local time zone, formatted by strftime
  // with `pattern` (for example "%Y-%m-%d %H:%M:%S").
  std::string format_local(const char* pattern) const;

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;

 private:
  constexpr Timestamp(std::int64_t seconds, std::uint32_t nanos)
      : seconds_(seconds), nanos_(nanos) {}

  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

}  // namespace norle::base
