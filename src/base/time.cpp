/*
 * Converts between UTC moments, held as Unix seconds plus nanoseconds, and RFC 3339 text, and
 * formats them in local time. Parsing runs Rfc3339Reader over the text to fill Fields, then checks
 * the day against its month, applies the offset and tests the range. Writing splits the seconds
 * into a day and a second of the day and reverses the calendar arithmetic. A leap second is held
 * as second 59 with nanoseconds of 1,000,000,000 or more, a rule that parsing, writing and
 * from_unix share.
 */
#include "norle/base/time.h"

#include <time.h>

#include <charconv>
#include <cstdint>
#include <limits>

#include "norle/base/ascii.h"
#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::base {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kMinYear = -262'143;
constexpr std::int64_t kMaxYear = 262'142;

// Rounds toward minus infinity where `/` rounds toward zero, so moments before 1970 fall in the
// right day: floor_div(-1, 86400) is -1 and floor_mod(-1, 86400) is 86399.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// `month` must be 1 to 12, as it indexes the table; the reader's range check ensures this.
int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
constexpr std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  // The calendar repeats every 400 years, or 146,097 days. Floor division keeps year_of_era in
  // 0..399 for negative years too.
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April
  // (1), 61 for May (2).
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719,468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the era is 4 and
  // the day of the era 135,080, so 584,388 + 135,080 - 719,468 = 0.
  return era * 146'097 + day_of_era - 719'468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

CivilDate civil_from_days(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = floor_div(days, 146'097);
  const std::int64_t day_of_era = days - era * 146'097;
  // Takes out the leap days before dividing by 365. The last term handles the era's final day,
  // 146,096, which would otherwise come out as year 400 instead of 399.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverse of the month formula in days_from_civil: day 31 gives (155 + 2) / 153 = 1, April, and
  // then day 31 - 31 + 1 = 1.
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The first and last second that from_unix and parse_rfc3339 accept.
constexpr std::int64_t kMinSeconds = days_from_civil(kMinYear, 1, 1) * kSecondsPerDay;
constexpr std::int64_t kMaxSeconds = days_from_civil(kMaxYear, 12, 31) * kSecondsPerDay + 86'399;

enum class Failure {
  kInvalid,
  kTooShort,
  kTooLong,
  kOutOfRange,
  kImpossible,
};

const char* failure_message(Failure failure) {
  switch (failure) {
    case Failure::kInvalid:
      return "input contains invalid characters";
    case Failure::kTooShort:
      return "premature end of input";
    case Failure::kTooLong:
      return "trailing input";
    case Failure::kOutOfRange:
      return "input is out of range";
    case Failure::kImpossible:
      return "no possible date and time matching input";
  }
  return "input contains invalid characters";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The fields of an RFC 3339 text as written, before conversion to UTC.
struct Fields {
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanos = 0;
  std::int32_t offset_seconds = 0;
};

// Reads the fields from left to right; each step either consumes its part
// of the text or records why it cannot.
class Rfc3339Reader {
 public:
  explicit Rfc3339Reader(std::string_view text) : rest_(text) {}

  bool read(Fields& f) {
    // The chain stops at the first step that fails, so failure() describes the leftmost problem:
    // "2024-13" is out of range, not too short.
    return read_year(f.year) && separator('-') && field(1, 12, f.month) && separator('-') &&
           field(1, 31, f.day) && date_time_separator() && field(0, 23, f.hour) && separator(':') &&
           field(0, 59, f.minute) && separator(':') && field(0, 60, f.second) &&
           fraction(f.nanos) && offset(f.offset_seconds) && end();
  }

  Failure failure() const { return failure_; }

 private:
  bool fail(Failure failure) {
    failure_ = failure;
    return false;
  }

  // Length of the white-space character at the front, or 0.
  std::size_t white_space_at_front() const {
    if (rest_.empty()) return 0;
    DecodedChar c = decode_utf8(rest_);
    return c.valid && is_white_space(c.code_point) ? c.length : 0;
  }

  void skip_white_space() {
    while (std::size_t n = white_space_at_front()) rest_.remove_prefix(n);
  }

  // One to `max_digits` decimal digits.
  bool digits(std::size_t max_digits, std::int64_t& value, std::size_t* count = nullptr) {
    if (rest_.empty()) return fail(Failure::kTooShort);
    std::size_t i = 0;
    value = 0;
    while (i < max_digits && i < rest_.size() && is_digit(rest_[i])) {
      // Only a signed year can have enough digits to overflow; the other callers stop at 2, 4 or
      // 9.
      if (__builtin_mul_overflow(value, 10, &value) ||
          __builtin_add_overflow(value, rest_[i] - '0', &value)) {
        return fail(Failure::kOutOfRange);
      }
      ++i;
    }
    if (i == 0) return fail(Failure::kInvalid);
    rest_.remove_prefix(i);
    if (count) *count = i;
    return true;
  }

  // Four digits, or a sign followed by any number of digits.
  bool read_year(std::int64_t& year) {
    skip_white_space();
    if (!rest_.empty() && (rest_[0] == '-' || rest_[0] == '+')) {
      const bool negative = rest_[0] == '-';
      rest_.remove_prefix(1);
      if (!digits(std::numeric_limits<std::size_t>::max(), year)) return false;
      if (negative) year = -year;
    } else if (!digits(4, year)) {
      return false;
    }
    // A first, wide limit that fails at once. The narrower kMinYear and kMaxYear are tested in
    // parse_rfc3339, after the whole text has been read.
    if (year < std::numeric_limits<std::int32_t>::min() ||
        year > std::numeric_limits<std::int32_t>::max()) {
      return fail(Failure::kOutOfRange);
    }
    return true;
  }

  // Takes one or two digits after optional white space; a third digit is left for the next step to
  // refuse.
  bool field(int min, int max, int& out) {
    skip_white_space();
    std::int64_t value;
    if (!digits(2, value)) return false;
    if (value < min || value > max) return fail(Failure::kOutOfRange);
    out = static_cast<int>(value);
    return true;
  }

  bool separator(char c) {
    skip_white_space();
    if (rest_.empty()) return fail(Failure::kTooShort);
    if (rest_[0] != c) return fail(Failure::kInvalid);
    rest_.remove_prefix(1);
    return true;
  }

  // Unlike separator(), this skips no white space, because a space is itself a separator here; a
  // tab is invalid.
  bool date_time_separator() {
    if (rest_.empty()) return fail(Failure::kTooShort);
    if (rest_[0] != 'T' && rest_[0] != 't' && rest_[0] != ' ') return fail(Failure::kInvalid);
    rest_.remove_prefix(1);
    return true;
  }

  // "." and digits; digits past the ninth are dropped.
  bool fraction(std::uint32_t& nanos) {
    if (rest_.empty() || rest_[0] != '.') return true;
    rest_.remove_prefix(1);
    // Indexed by the number of digits read: ".25" gives 25 * 10,000,000 = 250,000,000 nanoseconds.
    // Entry 0 is not reached, as digits() fails when it finds none.
    static constexpr std::int64_t kScale[] = {0,      100'000'000, 10'000'000, 1'000'000, 100'000,
                                              10'000, 1'000,       100,        10,        1};
    std::int64_t value;
    std::size_t count;
    if (!digits(9, value, &count)) return false;
    nanos = static_cast<std::uint32_t>(value * kScale[count]);
    while (!rest_.empty() && is_digit(rest_[0])) rest_.remove_prefix(1);
    return true;
  }

  bool offset(std::int32_t& seconds) {
    skip_white_space();
    if (rest_.size() >= 3 && ascii_lower(rest_[0]) == 'u' && ascii_lower(rest_[1]) == 't' &&
        ascii_lower(rest_[2]) == 'c') {
      rest_.remove_prefix(3);
      seconds = 0;
      return true;
    }
    if (rest_.empty()) return fail(Failure::kTooShort);
    if (rest_[0] == 'Z' || rest_[0] == 'z') {
      rest_.remove_prefix(1);
      seconds = 0;
      return true;
    }
    static constexpr std::string_view kMinusSign = "\u2212";
    bool negative;
    if (rest_[0] == '+' || rest_[0] == '-') {
      negative = rest_[0] == '-';
      rest_.remove_prefix(1);
    } else if (rest_.starts_with(kMinusSign)) {
      negative = true;
      rest_.remove_prefix(kMinusSign.size());
    } else {
      return fail(Failure::kInvalid);
    }

    if (rest_.size() < 2) return fail(Failure::kTooShort);
    if (!is_digit(rest_[0]) || !is_digit(rest_[1])) return fail(Failure::kInvalid);
    // Hours up to 99 pass here; parse_rfc3339 refuses an offset of a day or more.
    const int hours = (rest_[0] - '0') * 10 + (rest_[1] - '0');
    rest_.remove_prefix(2);

    // Colons and white space in any mix, or nothing, may stand between hours and minutes: "+0200",
    // "+02:00", "+02 : 30".
    for (;;) {
      if (!rest_.empty() && rest_[0] == ':') {
        rest_.remove_prefix(1);
      } else if (std::size_t n = white_space_at_front()) {
        rest_.remove_prefix(n);
      } else {
        break;
      }
    }

    if (rest_.size() < 2) return fail(Failure::kTooShort);
    if (!is_digit(rest_[0]) || !is_digit(rest_[1])) return fail(Failure::kInvalid);
    if (rest_[0] > '5') return fail(Failure::kOutOfRange);
    const int minutes = (rest_[0] - '0') * 10 + (rest_[1] - '0');
    rest_.remove_prefix(2);

    seconds = (hours * 3600 + minutes * 60) * (negative ? -1 : 1);
    return true;
  }

  bool end() {
    skip_white_space();
    return rest_.empty() || fail(Failure::kTooLong);
  }

  std::string_view rest_;
  Failure failure_ = Failure::kInvalid;
};

char* put_two_digits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// Fills from the last digit back, so short values get leading zeros: 5 with a count of 3 becomes
// "005". Returns the place after the digits, for the next write.
char* put_digits(char* out, std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + count;
}

}  // namespace

Timestamp Timestamp::from_unix(std::int64_t seconds, std::uint32_t nanos) {
  NORLE_CHECK(seconds >= kMinSeconds && seconds <= kMaxSeconds);
  // Nanoseconds of a second or more are allowed only in the last second of a minute, where they
  // mean a leap second.
  NORLE_CHECK(nanos < kNanosPerSecond ||
              (nanos < 2 * kNanosPerSecond && floor_mod(seconds, 60) == 59));
  return Timestamp(seconds, nanos);
}

Timestamp Timestamp::now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return Timestamp(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

Result<Timestamp> Timestamp::parse_rfc3339(std::string_view text) {
  Fields f;
  Rfc3339Reader reader(text);
  if (!reader.read(f)) return Error(failure_message(reader.failure()));

  if (f.year < kMinYear || f.year > kMaxYear || f.day > days_in_month(f.year, f.month)) {
    return Error(failure_message(Failure::kOutOfRange));
  }
  if (f.offset_seconds <= -kSecondsPerDay || f.offset_seconds >= kSecondsPerDay) {
    return Error(failure_message(Failure::kOutOfRange));
  }
  // Second 60 is held as second 59 plus a whole second of nanoseconds.
  const bool leap = f.second == 60;
  const std::int64_t local = days_from_civil(f.year, f.month, f.day) * kSecondsPerDay +
                             f.hour * 3600 + f.minute * 60 + (leap ? 59 : f.second);
  // Offsets east of UTC are positive and so subtracted: 05:04:05+02:00 is 03:04:05 UTC.
  const std::int64_t utc = local - f.offset_seconds;
  if (utc < kMinSeconds || utc > kMaxSeconds) return Error(failure_message(Failure::kImpossible));
  // Offsets are whole minutes, so a leap second still has second 59 in UTC, as from_unix requires.
  return Timestamp(utc, f.nanos + (leap ? static_cast<std::uint32_t>(kNanosPerSecond) : 0));
}

std::string Timestamp::to_rfc3339() const {
  const CivilDate date = civil_from_days(floor_div(seconds_, kSecondsPerDay));
  const int second_of_day = static_cast<int>(floor_mod(seconds_, kSecondsPerDay));
  std::uint32_t fraction = nanos_;
  int second = second_of_day % 60;
  if (fraction >= kNanosPerSecond) {
    fraction -= kNanosPerSecond;
    ++second;
  }

  // "+262142-12-31T23:59:60.123456789Z" is the longest text.
  char buf[40];
  char* p = buf;
  if (date.year >= 0 && date.year <= 9999) {
    p = put_digits(p, static_cast<std::uint32_t>(date.year), 4);
  } else {
    *p++ = date.year < 0 ? '-' : '+';
    const auto magnitude = static_cast<std::uint32_t>(date.year < 0 ? -date.year : date.year);
    // Pads to four digits, so year -1 is written -0001; to_chars pads nothing and from 10,000 up
    // need not.
    p = magnitude < 10'000 ? put_digits(p, magnitude, 4)
                           : std::to_chars(p, buf + sizeof buf, magnitude).ptr;
  }
  *p++ = '-';
  p = put_two_digits(p, date.month);
  *p++ = '-';
  p = put_two_digits(p, date.day);
  *p++ = 'T';
  p = put_two_digits(p, second_of_day / 3600);
  *p++ = ':';
  p = put_two_digits(p, second_of_day / 60 % 60);
  *p++ = ':';
  p = put_two_digits(p, second);
  if (fraction != 0) {
    *p++ = '.';
    // Picks the shortest of 3, 6 or 9 digits that loses nothing: 1,500,000 is no whole number of
    // milliseconds, so it is written .001500.
    if (fraction % 1'000'000 == 0) {
      p = put_digits(p, fraction / 1'000'000, 3);
    } else if (fraction % 1'000 == 0) {
      p = put_digits(p, fraction / 1'000, 6);
    } else {
      p = put_digits(p, fraction, 9);
    }
  }
  *p++ = 'Z';
  return std::string(buf, p);
}

std::string Timestamp::format_local(const char* pattern) const {
  // The nanoseconds take no part, so a leap second is formatted as the second before it.
  const time_t t = static_cast<time_t>(seconds_);
  tm local;
  NORLE_CHECK(localtime_r(&t, &local) != nullptr);
  std::string out(64, '\0');
  for (;;) {
    // strftime gives 0 both for an empty result and for a buffer too small.
    const std::size_t n = strftime(out.data(), out.size(), pattern, &local);
    // The buffer doubles from 64 up to 4,096 characters; a result that does not fit even then
    // comes back empty. The limit also ends the loop for a pattern that produces nothing.
    if (n > 0 || pattern[0] == '\0' || out.size() >= 4096) {
      out.resize(n);
      return out;
    }
    out.resize(out.size() * 2);
  }
}

}  // namespace norle::base
