/*
 * Runs real programs and shell commands to check how children are started, read, waited for and
 * killed. The run_with_output tests mostly go through run_shell, which gathers the lines of both
 * streams in a Lines. The others use run_capture or ChildProcess directly, for raw output, the
 * limit and the life of the process.
 */
#include "norle/platform/run_child.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "norle/test_support/temp_dir.h"

namespace norle::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The lines of both streams of one run.
struct Lines {
  // Held while a sink adds a line, as the two sinks run on separate threads. The tests read the
  // vectors without it, because run_with_output joins both threads before it returns.
  std::mutex mutex;
  std::vector<std::string> out, err;
};

// Only the directory and the environment of `command` are used; the program and its arguments come
// from shell_command(text).
ChildRun run_shell(const std::string& text, Lines& lines, ChildCommand command = {}) {
  ChildCommand shell = shell_command(text);
  shell.directory = command.directory;
  shell.env = command.env;
  return run_with_output(
      shell,
      [&](std::string_view line) {
        std::lock_guard lock(lines.mutex);
        lines.out.emplace_back(line);
      },
      [&](std::string_view line) {
        std::lock_guard lock(lines.mutex);
        lines.err.emplace_back(line);
      });
}

TEST(RunWithOutputTest, CopiesBothStreamsAndReportsTheExitCode) {
  Lines lines;
  ChildRun run = run_shell("echo out1; echo err1 >&2; echo out2; exit 2", lines);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.status.ok()) << run.status.error().to_string();
  // The exit code comes first and the signal second; 0 as the signal means that none ended the
  // child.
  EXPECT_EQ(*run.status, (ExitStatus{2, 0}));
  EXPECT_FALSE(run.status->success());
  EXPECT_THAT(lines.out, ElementsAre("out1", "out2"));
  EXPECT_THAT(lines.err, ElementsAre("err1"));
}

TEST(RunWithOutputTest, ReportsTheSignalThatEndedTheChild) {
  for (int sig : {SIGKILL, SIGTERM}) {
    Lines lines;
    // $$ is the shell's own id, so it ends itself before the second echo. The line written earlier
    // must still arrive.
    ChildRun run =
        run_shell("echo before; kill -" + std::to_string(sig) + " $$; echo after", lines);
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(*run.status, (ExitStatus{std::nullopt, sig}));
    EXPECT_THAT(lines.out, ElementsAre("before"));
  }
}

TEST(RunWithOutputTest, LinesThatAreNotUtf8AreDecodedAndTheCopyReadsOn) {
  Lines lines;
  // A child that writes more after the bad line would be killed by SIGPIPE
  // if the copy stopped there.
  ChildRun run = run_shell(
      "printf 'ok\\n\\377\\376bad\\nhalf \\342\\202\\n'; seq 1 20000 >/dev/null; "
      "i=0; while [ $i -lt 2000 ]; do echo line$i; i=$((i+1)); done; printf 'last\\r\\n\\r\\nend'",
      lines);
  ASSERT_TRUE(run.status.ok());
  EXPECT_EQ(*run.status, (ExitStatus{0, 0}));
  // Three lines come from the first printf, 2000 from the loop and three from the last printf,
  // whose "end" counts although no newline follows it.
  ASSERT_EQ(lines.out.size(), 3u + 2000u + 3u);
  EXPECT_EQ(lines.out[0], "ok");
  // The bytes \377 and \376 never occur in UTF-8, and each becomes a replacement character of its
  // own.
  EXPECT_EQ(lines.out[1], "\uFFFD\uFFFDbad");
  // \342\202 begins a three-byte character that the newline cuts short; the two bytes together
  // give one replacement character.
  EXPECT_EQ(lines.out[2], "half \uFFFD");
  // line0 is at index 3, after the three lines of the first printf, so line1999 is at 2002.
  EXPECT_EQ(lines.out[2002], "line1999");
  EXPECT_THAT(std::vector(lines.out.end() - 3, lines.out.end()), ElementsAre("last", "", "end"));
}

TEST(RunWithOutputTest, CommandTextReachesTheInterpreterUnchanged) {
  Lines lines;
  // The quotes, the double space and the arithmetic must all be left for the shell to interpret.
  ChildRun run = run_shell(R"(echo "a;b" 'c  d' && echo $((6*7)); echo second)", lines);
  ASSERT_TRUE(run.status.ok());
  EXPECT_THAT(lines.out, ElementsAre("a;b c  d", "42", "second"));
}

TEST(RunWithOutputTest, ChildSeesTheEnvironmentAddedAndItsFolder) {
  TempDir dir;
  // Both are set in this process: the first must pass through to the child, the second must give
  // way to the value in settings.env.
  ASSERT_EQ(setenv("NORLE_PLATFORM_TEST_PARENT", "from parent", 1), 0);
  ASSERT_EQ(setenv("NORLE_PLATFORM_TEST_REPLACED", "old", 1), 0);
  Lines lines;
  ChildCommand settings;
  settings.directory = dir.path();
  settings.env = {{"NORLE_WORKSTREAM", "main"},
                  {"NORLE_PLATFORM_TEST_REPLACED", "new"},
                  {"NORLE_PREVIOUS_HEAD", ""}};
  // ${NAME-unset} prints "unset" only for a name that is not set, so a lone "." shows that the
  // empty value was passed on. The grep counts the replaced name, which must appear once and not
  // beside its old value.
  ChildRun run = run_shell(
      "pwd -P; echo "
      "\"$NORLE_WORKSTREAM|$NORLE_PLATFORM_TEST_PARENT|$NORLE_PLATFORM_TEST_REPLACED\"; "
      "echo \"${NORLE_PREVIOUS_HEAD-unset}.\"; env | grep -c '^NORLE_PLATFORM_TEST_REPLACED='",
      lines, settings);
  // Removed before the assertions below, which could leave the test early and let the names reach
  // later tests.
  unsetenv("NORLE_PLATFORM_TEST_PARENT");
  unsetenv("NORLE_PLATFORM_TEST_REPLACED");
  ASSERT_TRUE(run.status.ok());
  // pwd -P prints the folder with its links resolved, so the expected path is made canonical as
  // well.
  EXPECT_THAT(lines.out,
              ElementsAre(fs::canonical(dir.path()).string(), "main|from parent|new", ".", "1"));
}

TEST(RunWithOutputTest, StartFailuresAreReportedAsNotStarted) {
  TempDir dir;
  struct Case {
    ChildCommand command;
    std::string error;
  };
  ChildCommand missing_folder = shell_command("true");
  missing_folder.directory = dir.path() / "missing";
  ChildCommand bad_name = shell_command("true");
  bad_name.env = {{"A=B", "x"}};
  // The explicit length of 8 keeps the NUL and the "b" after it; without it the text would end at
  // "echo a".
  ChildCommand nul_arg = shell_command(std::string("echo a\0b", 8));
  // The message for a missing folder names that folder after the program, which tells it apart
  // from a missing program.
  const Case cases[] = {
      {{dir.path() / "no-such-program", {}, {}, {}},
       "starting " + (dir.path() / "no-such-program").string() +
           ": No such file or directory (os error 2)"},
      {{"norle-no-such-program-on-path", {}, {}, {}},
       "starting norle-no-such-program-on-path: No such file or directory (os error 2)"},
      {missing_folder, "starting /bin/sh: " + missing_folder.directory.string() +
                           ": No such file or directory (os error 2)"},
      {bad_name, "starting /bin/sh: invalid environment variable name 'A=B'"},
      {nul_arg, "starting /bin/sh: an argument holds a NUL byte"},
  };
  for (const Case& c : cases) {
    ChildRun run = run_with_output(
        c.command, [](std::string_view) {}, [](std::string_view) {});
    EXPECT_FALSE(run.started);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error().to_string(), c.error);
  }
}

TEST(RunWithOutputTest, ElapsedCoversTheWholeRun) {
  Lines lines;
  ChildRun run = run_shell("sleep 0.3", lines);
  ASSERT_TRUE(run.status.ok());
  // A lower bound only, since starting the shell and draining its pipes add to the time.
  EXPECT_GE(run.elapsed, 300ms);
}

TEST(ChildProcessTest, ChildGetsNoInputDefaultSignalsAndNoStrayDescriptors) {
  // A descriptor this process leaves open across exec, and SIGPIPE ignored
  // here, as a network client would have it.
  const int stray = fcntl(0, F_DUPFD, 100);
  // F_DUPFD gives the lowest free descriptor from 100 up and leaves its close-on-exec flag clear.
  ASSERT_GE(stray, 100);
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  auto captured = run_capture(
      shell_command("cat; ls /proc/self/fd | tr '\\n' ' '; yes | head -n 1 >/dev/null"));
  // Restored before the first assertion that could leave the test, so later tests do not run with
  // SIGPIPE ignored.
  sigaction(SIGPIPE, &old, nullptr);
  close(stray);
  ASSERT_TRUE(captured.ok()) << captured.error().to_string();
  // cat read nothing; ls saw 0, 1, 2 and the folder it lists.
  EXPECT_THAT(captured->out, ::testing::StartsWith("0 1 2 "));
  EXPECT_THAT(captured->out, ::testing::Not(HasSubstr(" " + std::to_string(stray) + " ")));
  // With SIGPIPE ignored, yes would complain of a broken pipe.
  EXPECT_EQ(captured->err, "");
}

TEST(ChildProcessTest, DroppedChildIsKilledAndReaped) {
  ProcessId pid = 0;
  {
    auto child = ChildProcess::start(shell_command("sleep 30"));
    ASSERT_TRUE(child.ok());
    pid = child->pid();
  }
  EXPECT_NE(pid, 0u);
  // A killed child that nobody waited for would still count as alive here, so this shows that it
  // was reaped too.
  EXPECT_FALSE(process_alive(pid));
}

TEST(ChildProcessTest, WaitingTwiceFails) {
  auto child = ChildProcess::start(shell_command("exit 3"));
  ASSERT_TRUE(child.ok());
  auto first = child->wait();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->code, 3);
  EXPECT_FALSE(child->wait().ok());
}

TEST(RunCaptureTest, CapturesBothStreamsUpToTheLimit) {
  // Started without a shell: the newline is part of the argument itself, and printf's %s copies it
  // unchanged.
  auto captured = run_capture({"printf", {"%s", "name\n"}, {}, {}});
  ASSERT_TRUE(captured.ok()) << captured.error().to_string();
  EXPECT_EQ(captured->out, "name\n");
  EXPECT_THAT(captured->err, IsEmpty());
  EXPECT_TRUE(captured->status.success());

  // Output past the limit is drained, so the child does not block on it.
  auto limited = run_capture(shell_command("head -c 300000 /dev/zero; echo oops >&2; exit 4"), 10);
  ASSERT_TRUE(limited.ok());
  // The limit holds for each stream by itself: 300000 bytes are cut to 10 here, while the 5 bytes
  // on the other stream fit whole.
  EXPECT_EQ(limited->out, std::string(10, '\0'));
  EXPECT_EQ(limited->err, "oops\n");
  EXPECT_EQ(limited->status.code, 4);
}

}  // namespace
}  // namespace norle::platform
