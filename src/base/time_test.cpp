/*
 * Checks Timestamp against tables of accepted and refused RFC 3339 texts, by round trips across
 * the supported years, by order around a leap second and in local time. Each accepted row is
 * parsed, compared and written back, which pins both the forms the reader allows and the one form
 * the writer gives. The refused rows pin the message for each kind of fault. The local-time test
 * changes the TZ of the process and restores it through LocalZone.
 */
#include "norle/base/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

namespace norle::base {
namespace {

// Unix seconds of 2024-01-02T03:04:05Z: 19,724 days of 86,400 seconds plus 11,045.
constexpr std::int64_t k20240102T030405 = 1704164645;
constexpr std::int64_t k20161231T235959 = 1483228799;
// Added to the nanoseconds of second 59 to express second 60, so the seconds of a leap second
// equal those of the second before.
constexpr std::uint32_t kLeap = 1'000'000'000;

// `written` is the text to_rfc3339 gives back, which can differ from `input` in letter case,
// offset, spacing and fraction digits.
struct Accepted {
  std::string input;
  std::int64_t seconds;
  std::uint32_t nanos;
  std::string written;
};

TEST(TimestampParse, AcceptedFormsGiveTheUtcMomentAndItsText) {
  const std::string same = "2024-01-02T03:04:05Z";
  const std::vector<Accepted> cases = {
      {"2024-01-02T03:04:05Z", k20240102T030405, 0, same},
      {"2024-01-02t03:04:05z", k20240102T030405, 0, same},
      {"2024-01-02 05:04:05+02:00", k20240102T030405, 0, same},
      {"2024-01-02T05:04:05.000+0200 ", k20240102T030405, 0, same},
      {"2024-01-02T03:04:05UTC", k20240102T030405, 0, same},
      {"2024-01-02T03:04:05 uTc", k20240102T030405, 0, same},
      {"2024-01-01T23:04:05-04:00", k20240102T030405, 0, same},
      {"2024-01-02T01:04:05\u221202:00", k20240102T030405, 0, same},
      {"2024-01-02T05:34:05+02 : 30", k20240102T030405, 0, same},
      {"2024-01-02T03:04:05+00:00", k20240102T030405, 0, same},
      {"2024-01-02T03:04:05-00:00", k20240102T030405, 0, same},
      // Blanks (any white space) before numbers, separators and the offset.
      {" 2024 - 01 -02T 03 : 04 :05 Z\t\n", k20240102T030405, 0, same},
      {"2024-01-02T03:04:05\u3000Z\u00a0", k20240102T030405, 0, same},
      // Short fields.
      {"2024-1-2T3:4:5Z", k20240102T030405, 0, same},
      // Fractions: 1 to 9 digits, more are cut off, not rounded.
      {"2024-01-02T03:04:05.5Z", k20240102T030405, 500'000'000, "2024-01-02T03:04:05.500Z"},
      {"2024-01-02T03:04:05.250000000Z", k20240102T030405, 250'000'000, "2024-01-02T03:04:05.250Z"},
      {"2024-01-02T03:04:05.000001Z", k20240102T030405, 1'000, "2024-01-02T03:04:05.000001Z"},
      {"2024-01-02T03:04:05.0015Z", k20240102T030405, 1'500'000, "2024-01-02T03:04:05.001500Z"},
      {"2024-01-02T03:04:05.123456789Z", k20240102T030405, 123'456'789,
       "2024-01-02T03:04:05.123456789Z"},
      {"2024-01-02T03:04:05.9999999999Z", k20240102T030405, 999'999'999,
       "2024-01-02T03:04:05.999999999Z"},
      {"1969-12-31T23:59:59.999999999Z", -1, 999'999'999, "1969-12-31T23:59:59.999999999Z"},
      // A leap second, also when the offset moves it into another day.
      {"2016-12-31T23:59:60Z", k20161231T235959, kLeap, "2016-12-31T23:59:60Z"},
      {"2017-01-01T00:59:60.5+01:00", k20161231T235959, kLeap + 500'000'000,
       "2016-12-31T23:59:60.500Z"},
      {"2024-02-29T00:00:00Z", 1709164800, 0, "2024-02-29T00:00:00Z"},
      // Years outside 0..9999 take a sign.
      {"0000-01-01T00:00:00Z", -62167219200, 0, "0000-01-01T00:00:00Z"},
      {"-0001-12-31T00:00:00Z", -62167305600, 0, "-0001-12-31T00:00:00Z"},
      {"-0000-01-01T00:00:00Z", -62167219200, 0, "0000-01-01T00:00:00Z"},
      {"+10000-01-01T00:00:00Z", 253402300800, 0, "+10000-01-01T00:00:00Z"},
      {"+262142-12-31T23:59:59Z", 8210266876799, 0, "+262142-12-31T23:59:59Z"},
      {"-262143-01-01T00:00:00Z", -8334601228800, 0, "-262143-01-01T00:00:00Z"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.input);
    Result<Timestamp> t = Timestamp::parse_rfc3339(c.input);
    // Must be fatal, as the checks after it read the value.
    ASSERT_TRUE(t.ok()) << t.error().to_string();
    EXPECT_EQ(t->unix_seconds(), c.seconds);
    EXPECT_EQ(t->nanos(), c.nanos);
    EXPECT_EQ(t->to_rfc3339(), c.written);
  }
}

TEST(TimestampParse, RefusedTextsGiveTheParserMessage) {
  const std::string invalid = "input contains invalid characters";
  const std::string too_short = "premature end of input";
  const std::string trailing = "trailing input";
  const std::string out_of_range = "input is out of range";
  const std::string impossible = "no possible date and time matching input";
  // A text that stops early is too short, while a wrong character where more was due is invalid:
  // "20240-01-02" fails at its fifth digit, since an unsigned year takes at most four.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", too_short},
      {"2024-01-02", too_short},
      {"2024-01-02T03:04", too_short},
      {"2024-01-02T03:04:05", too_short},
      {"2024-01-02T03:04:05.", too_short},
      {"2024-01-02T03:04:05+", too_short},
      {"2024-01-02T03:04:05+02", too_short},
      {"2024-01-02T03:04:05+02:0", too_short},
      {"2024-01-02T03:04:05Z x", trailing},
      {"2024-01-02T03:04:05+02:000", trailing},
      {"2024-01-02T03:04:05ZZ", trailing},
      {"x2024-01-02T03:04:05Z", invalid},
      {"2024/01/02T03:04:05Z", invalid},
      {"20240-01-02T03:04:05Z", invalid},
      {"2024-01-02X03:04:05Z", invalid},
      {"2024-01-02\t03:04:05Z", invalid},
      {"2024-01-02T03-04-05Z", invalid},
      {"2024-01-02T03:04:05.Z", invalid},
      {"2024-01-02T03:04:05 PST", invalid},
      {"2024-01-02T03:04:05+0a:00", invalid},
      {"2024-01-02T03:04:05+02:x0", invalid},
      {"2024-13-02T03:04:05Z", out_of_range},
      {"2024-00-02T03:04:05Z", out_of_range},
      {"2024-01-32T03:04:05Z", out_of_range},
      {"2023-02-29T03:04:05Z", out_of_range},
      {"2024-04-31T03:04:05Z", out_of_range},
      {"2024-01-02T24:00:00Z", out_of_range},
      {"2024-01-02T03:60:05Z", out_of_range},
      {"2024-01-02T03:04:61Z", out_of_range},
      {"2024-01-02T03:04:05+24:00", out_of_range},
      {"2024-01-02T03:04:05+01:60", out_of_range},
      {"+262143-01-01T00:00:00Z", out_of_range},
      {"-262144-12-31T23:59:59Z", out_of_range},
      {"+99999999999-01-01T00:00:00Z", out_of_range},
      {"+99999999999999999999-01-01T00:00:00Z", out_of_range},
      // A field out of range is reported as soon as it is read.
      {"2024-13", out_of_range},
      // Within the years as written, past them in UTC.
      {"+262142-12-31T23:59:59-00:01", impossible},
      {"-262143-01-01T00:00:00+00:01", impossible},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    Result<Timestamp> t = Timestamp::parse_rfc3339(input);
    ASSERT_FALSE(t.ok()) << t->to_rfc3339();
    EXPECT_EQ(t.error().to_string(), message);
  }
}

TEST(Timestamp, WrittenTextReadsBackToTheSameMoment) {
  // Covers each length of the written fraction: none, 3 digits, 6 digits and 9 digits, the last
  // also with the smallest and largest nanoseconds.
  const std::uint32_t fractions[] = {0, 5'000'000, 1'500'000, 1'500, 1, 999'999'999};
  // The edges: both ends of the range, the second before year 0, the second before 1970, 1970
  // itself and a leap day, 2000-02-29.
  std::vector<std::int64_t> seconds = {-8334601228800, -62167219201, -1, 0,
                                       951782400,      8210266876799};
  // A spread of moments across the supported years.
  for (std::int64_t s = -8334601228800; s < 8210266876799; s += 7'777'777'777 + 13) {
    // The step is no whole number of minutes, so the time of day varies along with the date over
    // some 2,100 moments.
    seconds.push_back(s);
  }
  for (std::int64_t s : seconds) {
    for (std::uint32_t nanos : fractions) {
      const Timestamp t = Timestamp::from_unix(s, nanos);
      const std::string text = t.to_rfc3339();
      Result<Timestamp> back = Timestamp::parse_rfc3339(text);
      ASSERT_TRUE(back.ok()) << text << ": " << back.error().to_string();
      ASSERT_EQ(*back, t) << text;
    }
  }
  // None of the fractions above reaches a whole second, so the leap second needs a round trip of
  // its own.
  const Timestamp leap = Timestamp::from_unix(k20161231T235959, kLeap + 1);
  EXPECT_EQ(leap.to_rfc3339(), "2016-12-31T23:59:60.000000001Z");
  EXPECT_EQ(*Timestamp::parse_rfc3339(leap.to_rfc3339()), leap);
}

TEST(Timestamp, LeapSecondOrdersBetweenItsNeighbours) {
  const Timestamp before = *Timestamp::parse_rfc3339("2016-12-31T23:59:59.999Z");
  const Timestamp leap = *Timestamp::parse_rfc3339("2016-12-31T23:59:60.5Z");
  const Timestamp after = *Timestamp::parse_rfc3339("2017-01-01T00:00:00Z");
  // `before` and `leap` have the same seconds and differ in nanoseconds, 999,000,000 against
  // 1,500,000,000; `after` is one second later with none.
  EXPECT_LT(before, leap);
  EXPECT_LT(leap, after);
  // Parsing applies the offset and does not keep it, so one moment written in two zones compares
  // equal.
  EXPECT_EQ(*Timestamp::parse_rfc3339("2017-01-01T01:00:00+01:00"), after);
}

TEST(Timestamp, NowIsAfterTheTimeOfWriting) {
  const Timestamp now = Timestamp::now();
  EXPECT_GT(now, *Timestamp::parse_rfc3339("2024-01-01T00:00:00Z"));
  EXPECT_LT(now.nanos(), kLeap);
}

// Sets the process time zone for one test.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // localtime_r is not required to read TZ itself, so tzset follows each change.
    tzset();
  }
  ~LocalZone() {
    // An unset TZ is restored as unset and not as empty, since the two can select different zones.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(Timestamp, FormatsInTheLocalTimeZone) {
  // POSIX zone strings count hours west of UTC as positive, hence the minus sign.
  LocalZone zone("XST-2:30");  // 2 h 30 min east of UTC
  const Timestamp t = *Timestamp::parse_rfc3339("2024-01-02T23:34:05.9Z");
  // 23:34:05 plus 2 h 30 min passes midnight, so the date must change too.
  EXPECT_EQ(t.format_local("%Y-%m-%d %H:%M:%S"), "2024-01-03 02:04:05");
  EXPECT_EQ(t.format_local("%H:%M"), "02:04");
  EXPECT_EQ(t.format_local(""), "");
  // Too long for the first 64-character buffer: it grows to 128, 256 and then 512 before the 302
  // characters fit.
  const std::string wide(300, 'x');
  EXPECT_EQ(t.format_local((wide + "%H").c_str()), wide + "02");
}

}  // namespace
}  // namespace norle::base
