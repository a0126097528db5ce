/*
 * Checks parse_command_line with two tables: argument lists that must give an exact CommandLine,
 * and lists that must fail with an exact message. Each row is traced with its arguments, so a
 * failure names the row it came from.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norle::watcher {
namespace {

using Action = CommandLine::Action;

// Converts the vector of a table row to the span the parser takes. The views point at string
// literals, so they stay valid throughout.
base::Result<CommandLine> parse(const std::vector<std::string_view>& args) {
  return parse_command_line(args);
}

TEST(CommandLineTest, ReadsArgumentsLeftToRight) {
  // The last two rows show that the first ending option decides: "--help" wins over a later
  // "--version", and the invalid byte after "-h" is not even checked.
  const struct {
    std::vector<std::string_view> args;
    CommandLine expected;
  } cases[] = {
      {{}, {Action::Run, std::nullopt, std::nullopt}},
      {{"--dir", "c", "--log", "w.log"}, {Action::Run, "c", "w.log"}},
      {{"--dir"}, {Action::Run, std::nullopt, std::nullopt}},
      {{"--log", "w.log", "--log"}, {Action::Run, std::nullopt, std::nullopt}},
      {{"--dir", "a", "--dir", "b"}, {Action::Run, "b", std::nullopt}},
      // A value is taken as it stands.
      {{"--dir", "--version", "--log", "-h"}, {Action::Run, "--version", "-h"}},
      {{"--dir", "", "--log", "--bogus"}, {Action::Run, "", "--bogus"}},
      {{"--dir", "c", "--version", "--bogus"}, {Action::ShowVersion, std::nullopt, std::nullopt}},
      {{"-V"}, {Action::ShowVersion, std::nullopt, std::nullopt}},
      {{"--help", "--version"}, {Action::ShowHelp, std::nullopt, std::nullopt}},
      {{"-h", "\xff"}, {Action::ShowHelp, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    base::Result<CommandLine> line = parse(c.args);
    // The assertion ends the test on an error, because *line below needs a value.
    ASSERT_TRUE(line.ok()) << line.error().to_string();
    EXPECT_EQ(*line, c.expected);
  }
}

TEST(CommandLineTest, RejectsUnknownAndNonUtf8Arguments) {
  const std::string help = "\n\n" + std::string(kHelpText);
  // The first row fails although "--version" follows, since reading stops at the unknown argument.
  // In the last two, EF BF BD is the UTF-8 replacement character: the single byte FF becomes one
  // of them, the overlong pair C0 80 becomes two.
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } cases[] = {
      {{"--bogus", "--version"}, "unknown argument '--bogus'" + help},
      {{"--dir", "c", "-v"}, "unknown argument '-v'" + help},
      {{"checkout"}, "unknown argument 'checkout'" + help},
      {{"--version=1"}, "unknown argument '--version=1'" + help},
      {{"a\xff"}, "argument is not valid UTF-8: 'a\xEF\xBF\xBD'"},
      {{"--log", "\xc0\x80.log"}, "argument is not valid UTF-8: '\xEF\xBF\xBD\xEF\xBF\xBD.log'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    base::Result<CommandLine> line = parse(c.args);
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace norle::watcher
