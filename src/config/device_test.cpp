/*
 * Checks how the device name is chosen from the environment variables and, failing those, from the
 * system. The table covers precedence, trimming, length and suffix rules with fixed values; the
 * second test asks the machine for its own host name, since that cannot be written down in
 * advance.
 */
#include "norle/config/device.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "norle/test_support/sandbox.h"

namespace norle::config {
namespace {

using test_support::Sandbox;

TEST(DeviceName, FromTheEnvironment) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> env;
    std::string want;
  };
  const std::string long_name(150, 'd');
  const std::string wide_name = [] {
    std::string s;
    // Each step adds one two-byte character, giving 120 characters in 240 bytes. A limit of 100
    // characters therefore keeps 200 bytes, where a limit in bytes would keep only 100.
    for (int i = 0; i < 120; ++i) s += "\xC3\xA9";
    return s;
  }();
  const Case cases[] = {
      {"device trimmed", {{"NORLE_DEVICE", "  desk  "}, {"COMPUTERNAME", "pc"}}, "desk"},
      {"device cut to 100", {{"NORLE_DEVICE", long_name}}, std::string(100, 'd')},
      {"device cut by characters", {{"NORLE_DEVICE", wide_name}}, wide_name.substr(0, 200)},
      {"device keeps .local", {{"NORLE_DEVICE", "desk.local"}}, "desk.local"},
      {"blank device ignored", {{"NORLE_DEVICE", " \t"}, {"COMPUTERNAME", "pc"}}, "pc"},
      {"non-UTF-8 device ignored", {{"NORLE_DEVICE", "\xFF"}, {"COMPUTERNAME", "pc"}}, "pc"},
      {".local removed repeatedly", {{"COMPUTERNAME", "mac.local.local"}}, "mac"},
      {".LOCAL kept", {{"COMPUTERNAME", "mac.LOCAL"}}, "mac.LOCAL"},
      {"computer name untrimmed", {{"COMPUTERNAME", "pc "}}, "pc "},
      {"computer name before host name", {{"COMPUTERNAME", "pc"}, {"HOSTNAME", "box"}}, "pc"},
      {"host name", {{"HOSTNAME", " box.local"}}, " box"},
      {"non-UTF-8 computer name is not set",
       {{"COMPUTERNAME", "\xFF"}, {"HOSTNAME", "box"}},
       "box"},
      {"computer name cut after suffix",
       {{"COMPUTERNAME", long_name + ".local"}},
       std::string(100, 'd')},
  };
  for (const Case& c : cases) {
    // A new sandbox for each case keeps the variables of one row from reaching the next.
    Sandbox box;
    for (const auto& [name, value] : c.env) box.set_env(name, value);
    EXPECT_EQ(device_name(), c.want) << c.label;
  }
}

// Only an unset COMPUTERNAME leads on to HOSTNAME. A blank one goes straight to the system name,
// so the HOSTNAME value set here must not appear in the result.
TEST(DeviceName, BlankComputerNameSkipsHostNameForTheSystemName) {
  char buf[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(buf, sizeof buf - 1), 0);
  std::string system(buf);
  while (system.ends_with(".local")) system.resize(system.size() - 6);
  if (system.empty()) system = "this device";

  Sandbox box;
  // With none of the variables set, the system name is the expected answer; the same answer must
  // come back once the blank name is added.
  EXPECT_EQ(device_name(), system);
  box.set_env("COMPUTERNAME", "  ");
  box.set_env("HOSTNAME", "never-read");
  EXPECT_EQ(device_name(), system);
}

}  // namespace
}  // namespace norle::config
