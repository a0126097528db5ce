/*
 * Checks the environment readers and the configuration paths that depend on the home directory.
 * Each table row gets its own sandbox, and an absent optional means that the variable is left
 * unset, which is kept apart from being set to an empty text. The rows sit on the edges of what is
 * accepted, such as 1023 and 1024 or the largest 64-bit number and the one after it.
 */
#include "norle/config/env.h"

#include <gtest/gtest.h>

#include "norle/config/config_file.h"
#include "norle/test_support/sandbox.h"

namespace norle::config {
namespace {

using test_support::Sandbox;

// Trimming covers Unicode spaces as well as ASCII ones, inner spaces stay, and a value that is not
// valid UTF-8 reads like an unset one.
TEST(EnvValue, CountsOnlyNonBlankUnicodeText) {
  struct Case {
    std::optional<std::string> value;  // none: not set
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\r\n", std::nullopt},
      {"\xC2\xA0\xE3\x80\x80", std::nullopt},  // no-break and ideographic spaces
      {"\xFF", std::nullopt},
      {"  a b  ", "a b"},
      {"\xE3\x80\x80x\xC2\xA0", "x"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    if (c.value) box.set_env("NORLE_X", *c.value);
    EXPECT_EQ(env_value("NORLE_X"), c.want) << c.value.value_or("<unset>");
  }
}

// Unlike env_value, paths are taken as they are: spaces stay and bytes that are not UTF-8 pass
// through. The row with an empty HOME and a usable profile expects none, since only an unset HOME
// falls back.
TEST(HomeDir, HomeThenUserProfileUntrimmed) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> profile;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/h", "/p", "/h"},
      {" /h ", std::nullopt, " /h "},
      {std::nullopt, "/p", "/p"},
      {"", "/p", std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"/caf\xE9", std::nullopt, "/caf\xE9"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    // Removed first so that a row without a home value really runs with HOME unset, whatever the
    // sandbox starts with.
    box.unset_env("HOME");
    if (c.home) box.set_env("HOME", *c.home);
    if (c.profile) box.set_env("USERPROFILE", *c.profile);
    std::optional<std::filesystem::path> home = home_dir();
    EXPECT_EQ(home ? std::optional<std::string>(home->string()) : std::nullopt, c.want);
    // The global configuration path must exist exactly when a home directory does.
    EXPECT_EQ(global_config_path().has_value(), c.want.has_value());
  }
}

TEST(ConfigPaths, UnderNorle) {
  Sandbox box;
  box.set_env("HOME", "/home/u");
  EXPECT_EQ(global_config_dir(), std::filesystem::path("/home/u/.norle"));
  EXPECT_EQ(global_config_path(), std::filesystem::path("/home/u/.norle/config.json"));
  EXPECT_EQ(repo_config_path("/work/co"), std::filesystem::path("/work/co/.norle/config.json"));
}

// A leading plus sign is allowed, but spaces, suffixes and a second sign are not. Values under
// 1024 are treated like malformed ones, and nothing is rounded up to the limit.
TEST(PartSizes, ValidSettingGivesBothElseDefaults) {
  struct Case {
    std::optional<std::string> value;   // none: not set
    std::optional<std::uint64_t> both;  // none: the defaults
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"1024", 1024},
      {"+2048", 2048},
      {"18446744073709551615", 18446744073709551615ull},
      {"1023", std::nullopt},
      {" 2048", std::nullopt},
      {"2048 ", std::nullopt},
      {"-5", std::nullopt},
      {"2k", std::nullopt},
      {"+", std::nullopt},
      {"++2048", std::nullopt},
      {"", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"20\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    Sandbox box;
    if (c.value) box.set_env("NORLE_PART_BYTES", *c.value);
    // The two defaults differ, while a setting makes both sizes equal, so the rows also show that
    // the one variable controls both.
    const PartSizes want = c.both ? PartSizes{*c.both, *c.both} : PartSizes{16777216, 8388608};
    EXPECT_EQ(part_sizes(), want) << c.value.value_or("<unset>");
  }
}

// Zero is a valid setting here, unlike in part_sizes, and must not be mistaken for a missing one.
// Fractions, signs other than a plus and numbers beyond 64 bits give the default of 2000.
TEST(RetryBackoff, ValidMillisecondsElseTwoSeconds) {
  struct Case {
    std::optional<std::string> value;  // none: not set
    std::uint64_t ms;
  };
  const Case cases[] = {
      {std::nullopt, 2000},
      {"250", 250},
      {"+0", 0},
      {"0", 0},
      {"-5", 2000},
      {"2.5", 2000},
      {"", 2000},
      {"abc", 2000},
      {" 250", 2000},
      {"18446744073709551616", 2000},
  };
  for (const Case& c : cases) {
    Sandbox box;
    if (c.value) box.set_env("NORLE_RETRY_BACKOFF_MS", *c.value);
    EXPECT_EQ(retry_backoff_ms(), c.ms) << c.value.value_or("<unset>");
  }
}

}  // namespace
}  // namespace norle::config
