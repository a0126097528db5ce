// Reporting a mirror's change and running its command: a real shell in a
// temporary checkout, its output as the watcher prints it, and the state
// file it leaves.
#include "norle/watcher/mirror_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "norle/watcher/mirror_state.h"
#include "watcher_test_support.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;

// Both are 64 characters long, as a real head is; the first twelve letters of kHead are what the
// "is at" lines below show.
const std::string kHead(64, 'a');
const std::string kPrevious(64, 'b');

// Each test gets its own temporary checkout. report() makes the call with both output streams
// captured, and last_run() reads the result back from the state file, so the tests check what was
// stored on disk and not only what was printed.
class MirrorRunTest : public ::testing::Test {
 protected:
  fs::path root() const { return tree_.checkout(); }

  // Without a command the settings carry none, and only the "is at" line and the state file
  // result.
  Printed report(std::optional<std::string> command, const MirrorChange& change) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    report_mirror_change(root(), config::MirrorSettings{"main", std::move(command)}, change);
    Printed printed{::testing::internal::GetCapturedStdout(),
                    ::testing::internal::GetCapturedStderr()};
    return printed;
  }

  Ran last_run() const {
    const MirrorState state = load_mirror_state(root());
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one. The fallback to an empty Ran lets the test go on to its own checks.
    EXPECT_TRUE(state.ran.has_value()) << read_text(mirror_state_path(root()));
    return state.ran.value_or(Ran{});
  }

  TempTree tree_;
};

// The text up to the duration of an end line, and the duration itself.
std::string without_duration(const std::string& text, const std::string& line_start) {
  const std::size_t at = text.find(line_start);
  // The unchanged text makes the caller's comparison fail with the full output in the message.
  if (at == std::string::npos) return text;
  const std::size_t end = text.find('\n', at);
  // The last 's' before the line end closes the duration: "finished in 0.1s\n" becomes "finished
  // in <secs>\n", and the text on both sides is kept.
  return text.substr(0, at + line_start.size()) + "<secs>" +
         text.substr(text.rfind('s', end - 1) + 1);
}

TEST_F(MirrorRunTest, TheCommandRunsInTheCheckoutWithTheChangeInItsEnvironment) {
  // Prints the variables and the working directory, then the list. The list is empty here, so cat
  // adds no line after the one from pwd.
  const std::string first =
      R"(echo "ws=$NORLE_WORKSTREAM head=$NORLE_HEAD prev=[$NORLE_PREVIOUS_HEAD])"
      R"( count=$NORLE_CHANGED_COUNT"; echo "list=$NORLE_CHANGED_FILES"; pwd; )"
      R"(cat "$NORLE_CHANGED_FILES")";
  const Printed ran = report(first, MirrorChange{kHead, std::nullopt, {}});
  const std::string finished = "✅ '" + first + "' finished in ";
  EXPECT_EQ(without_duration(ran.out, finished),
            "🪞 'main' is at aaaaaaaaaaaa (0 file(s) changed)\n"
            "▶️  Running: " +
                first +
                "\n"
                "   │ ws=main head=" +
                kHead +
                " prev=[] count=0\n"
                "   │ list=" +
                changed_list_path(root()).string() +
                "\n"
                "   │ " +
                root().string() + "\n" + finished + "<secs>\n");
  EXPECT_EQ(ran.err, "");
  // An empty change still leaves a file, so a command can read the list without testing for it
  // first.
  EXPECT_EQ(read_text(changed_list_path(root())), "");

  const MirrorState state = load_mirror_state(root());
  EXPECT_EQ(state.workstream, "main");
  EXPECT_EQ(state.head, kHead);
  ASSERT_TRUE(state.updated_at && state.ran);
  EXPECT_EQ(state.ran->head, kHead);
  EXPECT_EQ(state.ran->exit_code, 0);
  // The update time is taken before the command starts and the run's time after it has ended.
  EXPECT_LE(*state.updated_at, state.ran->at);
  // The printed duration and the recorded one come from the same measurement; only the printed one
  // is rounded.
  EXPECT_NE(ran.out.find(finished + one_decimal(state.ran->secs.value) + "s\n"), std::string::npos);

  // Quotes and separators reach the shell as they are; the list names each
  // changed path on a line.
  const std::string second =
      R"(cat "$NORLE_CHANGED_FILES"; echo "prev=$NORLE_PREVIOUS_HEAD n=$NORLE_CHANGED_COUNT";)"
      R"( echo 'x|y' "a  b" && echo "it's")";
  // Runs in the same checkout as the first report, so the empty list from before has to be
  // replaced by the two new paths.
  const Printed again = report(second, MirrorChange{kHead, kPrevious, {"a b.txt", "src/b.rs"}});
  EXPECT_EQ(without_duration(again.out, "✅ '" + second + "' finished in "),
            "🪞 'main' is at aaaaaaaaaaaa (2 file(s) changed)\n"
            "▶️  Running: " +
                second +
                "\n"
                "   │ a b.txt\n"
                "   │ src/b.rs\n"
                "   │ prev=" +
                kPrevious +
                " n=2\n"
                "   │ x|y a  b\n"
                "   │ it's\n"
                "✅ '" +
                second + "' finished in <secs>\n");
  EXPECT_EQ(read_text(changed_list_path(root())), "a b.txt\nsrc/b.rs\n");
}

TEST_F(MirrorRunTest, AFailingCommandPrintsItsCodeAndItsUnroundedDurationIsKept) {
  // Writes to both streams to show that each line stays on its own stream, and ends with a code
  // other than 0 so that the end line goes to the error stream too.
  const std::string command = "echo out; echo err >&2; sleep 3; exit 2";
  const Printed printed = report(command, MirrorChange{kHead, kPrevious, {"a.txt"}});
  const Ran ran = last_run();
  EXPECT_EQ(ran.exit_code, 2);
  EXPECT_GT(ran.secs.value, 3.0);
  // The upper bound is wide so that a slow machine does not fail the test.
  EXPECT_LT(ran.secs.value, 20.0);
  EXPECT_EQ(printed.out,
            "🪞 'main' is at aaaaaaaaaaaa (1 file(s) changed)\n"
            "▶️  Running: " +
                command +
                "\n"
                "   │ out\n");
  // The end line is printed after the command has ended, so it follows the command's own error
  // output.
  EXPECT_EQ(printed.err, "   │ err\n⚠️  '" + command + "' exited with 2 after " +
                             one_decimal(ran.secs.value) + "s\n");
  // The file holds the duration as measured.
  std::string secs_text = read_text(mirror_state_path(root()));
  // Skips the 8 characters of the key, its quotes, the colon and the space. stod then reads the
  // number and stops at the line end.
  secs_text = secs_text.substr(secs_text.find("\"secs\": ") + 8);
  EXPECT_EQ(std::stod(secs_text), ran.secs.value);
  // rfind with position 0 tests only the start of the text: a stored 3.0123 does not begin with
  // "3.0" and a line end, while a rounded value would.
  EXPECT_NE(secs_text.rfind(one_decimal(ran.secs.value) + "\n", 0), 0u) << "rounded: " << secs_text;
}

TEST_F(MirrorRunTest, ACommandWithoutAnExitCodeIsRecordedWithNone) {
  // In the first case the shell kills itself, so there is a status but no exit code. In the second
  // the command holds a NUL byte; its length of 8 is given because the string would otherwise end
  // at that byte. The output shows the byte as \x00.
  const struct {
    const char* name;
    std::string command;
    std::string shown;          // the command as the lines show it
    std::string first_warning;  // empty: none before the end line
  } cases[] = {
      {"ended by a signal", "echo before; kill -9 $$", "echo before; kill -9 $$", ""},
      {"cannot be started", std::string("echo a\0b", 8), "echo a\\x00b", "⚠️  Could not run '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Printed printed = report(c.command, MirrorChange{kHead, std::nullopt, {}});
    const Ran ran = last_run();
    EXPECT_EQ(ran.exit_code, std::nullopt);
    EXPECT_EQ(ran.head, kHead);
    const std::string end = "⚠️  '" + c.shown + "' did not finish normally after " +
                            one_decimal(ran.secs.value) + "s\n";
    if (c.first_warning.empty()) {
      EXPECT_EQ(printed.err, end);
    } else {
      // Only the start is compared, since the rest is the system's own text.
      EXPECT_EQ(printed.err.rfind(c.first_warning + c.shown + "': ", 0), 0u) << printed.err;
      EXPECT_TRUE(printed.err.ends_with(end)) << printed.err;
      // Exactly two lines: the reason it could not start, then the end line.
      EXPECT_EQ(std::count(printed.err.begin(), printed.err.end(), '\n'), 2);
    }
  }
}

TEST_F(MirrorRunTest, OutputThatIsNotUtf8IsCopiedToTheEnd) {
  // Covers four cases: two bytes that are not UTF-8 each come out as U+FFFD, a carriage return
  // before the line end is dropped, and a last line without a line end is still printed as a line.
  // The numbers from seq make over 100,000 bytes, more than a Linux pipe holds by default, so the
  // run can end only if its output is read while it goes on.
  const std::string command =
      R"(printf 'bad \377\376 bytes\r\nnext\n'; seq 1 20000; printf 'no line end')";
  const Printed printed = report(command, MirrorChange{kHead, std::nullopt, {}});
  EXPECT_EQ(last_run().exit_code, 0) << printed.err;
  EXPECT_NE(printed.out.find("\n   │ bad \uFFFD\uFFFD bytes\n   │ next\n   │ 1\n"),
            std::string::npos)
      << printed.out.substr(0, 400);
  EXPECT_NE(printed.out.find("\n   │ 20000\n   │ no line end\n✅ '"), std::string::npos);
  EXPECT_EQ(printed.err, "");
}

TEST_F(MirrorRunTest, WithoutACommandOnlyTheHeadIsRecorded) {
  // An earlier record with another workstream and head, to tell the fields that are replaced from
  // the run that is kept.
  const Ran before{kPrevious, base::Timestamp::from_unix(1, 0), 0, 1.5};
  ASSERT_TRUE(
      save_mirror_state(root(), MirrorState{"other", kPrevious, std::nullopt, before}).ok());
  const Printed printed = report(std::nullopt, MirrorChange{kHead, kPrevious, {"a.txt"}});
  EXPECT_EQ(printed.out, "🪞 'main' is at aaaaaaaaaaaa (1 file(s) changed)\n");
  EXPECT_EQ(printed.err, "");
  const MirrorState state = load_mirror_state(root());
  EXPECT_EQ(state.workstream, "main");
  EXPECT_EQ(state.head, kHead);
  EXPECT_TRUE(state.updated_at.has_value());
  EXPECT_EQ(state.ran, before);
  // The list is written only when there is a command to read it.
  EXPECT_FALSE(fs::exists(changed_list_path(root())));
}

// A list that cannot be written leaves no older list behind, and the
// command runs with its variables all the same. The write fails in a child
// process whose file size limit is lower than the new list.
TEST_F(MirrorRunTest, AListThatCannotBeWrittenIsGoneAndTheCommandStillRuns) {
  // The older list that must be gone afterwards.
  ASSERT_TRUE(write_changed_list(root(), {"old"}).ok());
  const fs::path marks = tree_.root() / "marks";
  fs::create_directories(marks);
  // The command reports through file names: one carries the count and head it was given, the other
  // appears only if the list does not exist. touch makes empty files, which the size limit the
  // command inherits still allows.
  const std::string command = "touch \"" + marks.string() +
                              "/ran-$NORLE_CHANGED_COUNT-$NORLE_HEAD\"; test -e "
                              "\"$NORLE_CHANGED_FILES\" || touch \"" +
                              marks.string() + "/no-list\"";
  const std::vector<std::string> changed{"a-path-longer-than-the-limit.txt"};

  // The child's error stream is a pipe, which the size limit leaves alone.
  int err_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  // The limit is set in a forked child so that it does not bind the test process itself.
  const pid_t pid = fork();
  if (pid == 0) {
    close(err_pipe[0]);
    dup2(err_pipe[1], STDERR_FILENO);
    // With the signal ignored, a write past the limit fails with an error instead of ending the
    // process.
    signal(SIGXFSZ, SIG_IGN);
    // 16 bytes, while the new list needs 33: a path of 32 characters and its line end. The state
    // file is longer than the limit as well, but its failed save is ignored and the child still
    // exits with 0.
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    report_mirror_change(root(), config::MirrorSettings{"main", command},
                         MirrorChange{kHead, kPrevious, changed});
    // Leaves at once, without the exit handlers and buffered output copied from the test process.
    _exit(0);
  }
  // While the parent held a write end of its own, the read loop would never see the end of the
  // stream.
  close(err_pipe[1]);
  std::string err;
  char buffer[4096];
  // Reads to the end before waiting, so the child cannot block on a full pipe.
  for (ssize_t n; (n = read(err_pipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  close(err_pipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(err.rfind("⚠️  Could not write the list of changed files for '" + command +
                          "'; it runs without one: ",
                      0),
            0u)
      << err;
  EXPECT_FALSE(fs::exists(changed_list_path(root())));
  // A set, because a folder is listed in no fixed order.
  std::set<std::string> made;
  for (const fs::directory_entry& entry : fs::directory_iterator(marks)) {
    made.insert(entry.path().filename().string());
  }
  EXPECT_EQ(made, (std::set<std::string>{"ran-1-" + kHead, "no-list"})) << err;
}

}  // namespace
}  // namespace norle::watcher
