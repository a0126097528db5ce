// The context texts that failing store steps lay over their causes, each
// through the operation that adds it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "norle/platform/atomic_file.h"
#include "norle/store/checkout/checkout_writes.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/record_file.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using test_support::write_text;

// The error text of `step` run in a child process whose file-size limit is
// `limit` bytes, with SIGXFSZ ignored so that an over-long write fails.
std::string error_under_size_limit(rlim_t limit, const std::function<base::Status()>& step) {
  // The step runs in a child because a lowered file-size limit would also bind every later test in
  // this process. The error text comes back through the pipe, since a status object made in the
  // child is out of the parent's reach.
  int fds[2];
  if (pipe(fds) != 0) return "(no pipe)";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
    // that the step can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit small{limit, limit};
    setrlimit(RLIMIT_FSIZE, &small);
    const base::Status status = step();
    const std::string text = status.ok() ? "(ok)" : status.error().to_string();
    // The limit covers regular files, not pipes, so the text gets through whole. Leaving by _exit
    // skips the exit handlers and buffered output that the child inherited from the test process.
    _exit(write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  // With the parent's copy of the write end still open, the read loop below would never see the
  // end of the data.
  close(fds[1]);
  std::string text;
  char buffer[512];
  // Reading comes before waiting: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return text;
}

// Whether `text` is `expected`, where "<tmp>" in `expected` stands for the
// name of an atomic write's temporary file.
bool same_text(std::string_view text, std::string_view expected) {
  const std::size_t at = expected.find("<tmp>");
  if (at == std::string_view::npos) return text == expected;
  const std::string_view before = expected.substr(0, at);
  const std::string_view after = expected.substr(at + 5);
  // The length test keeps prefix and suffix from overlapping. With "ab<tmp>bc" expected, the text
  // "abc" starts with "ab" and ends with "bc", but 3 is less than 4, so it is refused before the
  // subtraction below could wrap around.
  if (text.size() < before.size() + after.size() || !text.starts_with(before) ||
      !text.ends_with(after)) {
    return false;
  }
  const std::string_view name = text.substr(at, text.size() - before.size() - after.size());
  return platform::temporary_file_writer(name).has_value();
}

class ErrorContextTest : public test_support::WorkspaceTest {};

TEST_F(ErrorContextTest, EveryFailingStepNamesWhatItWasDoing) {
  WorkspaceImpl ws = open_local();
  const std::string norle = repo_->dir().string();

  const struct {
    // A label for the failure message; it takes no part in the comparison.
    std::string text;
    std::string expected;
    // Sets up its own obstacle and returns the error text. It runs in the loop below, after the
    // whole table is built.
    std::function<std::string()> fail;
  } cases[] = {
      {"parsing <path>",
       "parsing " + norle + "/disk.json: EOF while parsing a value at line 2 column 0",
       [&] {
         write_text(repo_->dir() / "disk.json", "  \n");
         return ws.rendered_marker("main", protocol::WorkstreamState::from_files({}))
             .error()
             .to_string();
       }},
      {"parsing .norle/oplog.jsonl (line <n>)",
       "parsing .norle/oplog.jsonl (line 3): key must be a string at line 1 column 2",
       [&] {
         write_text(repo_->dir() / "oplog.jsonl", "\n\n{x}\n");
         return ws.backend().read_oplog().error().to_string();
       }},
      {"resolving <root>",
       "resolving " + (top_ / "absent").string() + ": No such file or directory (os error 2)",
       [&] {
         return store::write_checkout_file(top_ / "absent", "a.txt", "a").error().to_string();
       }},
      {"creating <parent>", "creating " + norle + "/in-the-way/sub: Not a directory (os error 20)",
       [&] {
         // A regular file stands where a parent directory is needed, so creating "in-the-way/sub"
         // fails before any record is written.
         write_text(repo_->dir() / "in-the-way", "a file");
         return store::write_atomic(repo_->dir() / "in-the-way/sub/record.json", "{}")
             .error()
             .to_string();
       }},
      {"writing <temporary path>",
       "writing " + norle + "/cache/<tmp>: File too large (os error 27)",
       [&] {
         // The directory is made outside the limited child, leaving the write itself as the step
         // that fails: 64 bytes against a limit of 4.
         fs::create_directories(repo_->dir() / "cache");
         return error_under_size_limit(4, [&] {
           return store::write_atomic(repo_->dir() / "cache/record.json", std::string(64, 'x'));
         });
       }},
      {"removing workstream '<ws>'",
       "removing workstream 'never made': No such file or directory (os error 2)",
       [&] { return store::remove_workstream_dir(*repo_, "never made").error().to_string(); }},
  };
  for (const auto& c : cases) {
    const std::string text = c.fail();
    EXPECT_TRUE(same_text(text, c.expected)) << c.text << "\n  got: " << text;
  }
}

}  // namespace
}  // namespace norle::workspace
