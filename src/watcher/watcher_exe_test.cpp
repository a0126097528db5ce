// The built norle-watcher, run as a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "norle/watcher/command_line.h"
#include "watcher_test_support.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kNotLoggedIn =
    "⚠️  Not logged in (run 'norle login' or set NORLE_TOKEN): there is nothing to follow.\n";

class WatcherExeTest : public ::testing::Test {
 protected:
  // An environment without a token or any other NORLE_ setting.
  std::map<std::string, std::string> env() const { return {{"HOME", tree_.home().string()}}; }

  ChildRun run(const std::vector<std::string>& args) { return run(args, env()); }
  ChildRun run(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env) {
    return run_watcher(args, env, tree_.checkout(), tree_.root());
  }

  std::string starting_lines() const {
    return "Norle Watcher 0.6.0 starting in " + tree_.checkout().string() +
           "\nFollowing this checkout's workstream on the Norle Server "
           "(https://api.norle.dev)...\n";
  }

  TempTree tree_;
};

TEST_F(WatcherExeTest, VersionAndHelpEndAtOnce) {
  const std::string version = "norle-watcher 0.6.0\n";
  const std::string help =
      "norle-watcher 0.6.0\n"
      "\n"
      "Background daemon for Norle, started by 'norle watcher' or 'norle connect' in a checkout.\n"
      "Keeps files on disk in step with the workstream, renews claim leases and\n"
      "prints messages and notices for you. With 'norle connect' it also carries your\n"
      "draft between your devices, or keeps a read-only mirror of a workstream.\n"
      "\n"
      "Usage: norle-watcher [--dir <CHECKOUT>] [--log <FILE>] | --version | --help\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--version"}, version},
      {{"-V", "--bogus"}, version},
      // The directory is never entered: arguments are read first.
      {{"--dir", "/no/such/folder", "--version"}, version},
      {{"-h"}, help},
      {{"--log", "/no/such/folder/w.log", "--help"}, help},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ChildRun r = run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(WatcherExeTest, UnknownArgumentEndsWithTheHelp) {
  ChildRun r = run({"--dir", tree_.checkout().string(), "--bogus", "--version"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: unknown argument '--bogus'\n\n" + std::string(kHelpText) + "\n");
}

TEST_F(WatcherExeTest, MissingDirectoryEndsWithItsError) {
  const std::string dir = (tree_.root() / "missing").string();
  ChildRun r = run({"--dir", dir});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: cannot open " + dir + ": No such file or directory (os error 2)\n");
}

TEST_F(WatcherExeTest, WithoutTokenPrintsTheStartingLinesAndEnds) {
  ChildRun r = run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, starting_lines());
  EXPECT_EQ(r.err, kNotLoggedIn);

  // From another folder, through --dir.
  ChildRun moved =
      run_watcher({"--dir", tree_.checkout().string()}, env(), tree_.home(), tree_.root());
  EXPECT_EQ(moved.exit_code, 0);
  EXPECT_EQ(moved.out, starting_lines());
}

TEST_F(WatcherExeTest, PlainHttpServerIsWarnedAboutWithoutItsPassword) {
  std::map<std::string, std::string> e = env();
  e["NORLE_SERVER_URL"] = "http://ann:s3cret@norle.example.com/";
  ChildRun r = run({}, e);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("on the Norle Server (http://norle.example.com)...\n"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("s3cret")));
  // The warning once, before the notice.
  EXPECT_EQ(
      r.err,
      "⚠️  Warning: http://norle.example.com uses plain http:// for a non-local host; your "
      "token will be sent unencrypted. Use https://.\n" +
          std::string(kNotLoggedIn));
}

// The records of a log file written by one run without a token.
void expect_start_records(std::string_view log, const fs::path& checkout) {
  const std::vector<LogRecord> records = log_records(log);
  ASSERT_EQ(records.size(), 3u) << log;
  for (const LogRecord& record : records) EXPECT_NE(record.stamp, "") << record.line;
  EXPECT_EQ(records[0].line, "Norle Watcher 0.6.0 starting in " + checkout.string());
  EXPECT_EQ(records[1].line,
            "Following this checkout's workstream on the Norle Server (https://api.norle.dev)...");
  EXPECT_EQ(records[2].line, kNotLoggedIn.substr(0, kNotLoggedIn.size() - 1));
  EXPECT_EQ(log.back(), '\n');
}

TEST_F(WatcherExeTest, LogIsRotatedOnlyWhenLargerThanFiveMebibytes) {
  const fs::path log = tree_.root() / "w.log";
  fs::path rotated = log;
  rotated += ".1";
  for (const std::uintmax_t size : {std::uintmax_t{5242880}, std::uintmax_t{5242881}}) {
    SCOPED_TRACE(size);
    const std::string old_content(size, 'a');
    write_text(log, old_content);
    write_text(rotated, "older rotation\n");
    ChildRun r = run({"--log", log.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string content = read_text(log);
    if (size == 5242880) {
      ASSERT_EQ(content.compare(0, size, old_content), 0);
      expect_start_records(std::string_view(content).substr(size), tree_.checkout());
      EXPECT_EQ(read_text(rotated), "older rotation\n");
    } else {
      EXPECT_EQ(read_text(rotated), old_content);
      expect_start_records(content, tree_.checkout());
    }
  }
}

TEST_F(WatcherExeTest, RelativeLogPathIsTakenFromTheCheckoutAndGetsItsFolders) {
  ChildRun r = run_watcher({"--dir", tree_.checkout().string(), "--log", "logs/deep/w.log"}, env(),
                           tree_.home(), tree_.root());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_start_records(read_text(tree_.checkout() / "logs" / "deep" / "w.log"), tree_.checkout());
}

TEST_F(WatcherExeTest, LogThatCannotBeOpenedEndsBeforeAnyNotice) {
  const fs::path folder = tree_.root() / "a-folder";
  fs::create_directories(folder);
  const fs::path file = tree_.root() / "a-file";
  write_text(file, "");
  const struct {
    fs::path log;
    std::string error;
  } cases[] = {
      {folder, "Error: opening " + folder.string() + ": Is a directory (os error 21)\n"},
      {file / "w.log", "Error: creating " + file.string() + ": Not a directory (os error 20)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    ChildRun r = run({"--log", c.log.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error);
  }
}

}  // namespace
}  // namespace norle::watcher
